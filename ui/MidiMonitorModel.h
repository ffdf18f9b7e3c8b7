#pragma once
// The MIDI monitor's table: one row per message of the traffic tap (a run
// of key presses is one row, a long dump one row that grows), newest last,
// at most the log's cap. What the tap hands over goes into the log at once;
// the rows follow at most ten times a second, so that a transfer of many
// small batches costs the view a few updates, never one per batch.
//
// Rows stand for message numbers [shownFirst, shownEnd) of the log. Between
// updates the log may already have forgotten some of them; those rows show
// nothing until the next update removes them.

#include "midi/MidiMonitorLog.h"
#include "midi/MidiTraffic.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <cstdint>

class MidiMonitorModel : public QAbstractTableModel, public kestrel::MidiTrafficListener {
    Q_OBJECT
public:
    enum Column {
        TimeColumn,
        DirectionColumn,
        DeviceColumn,
        LengthColumn,
        MeaningColumn,
        BytesColumn,
        ColumnCount
    };
    enum Role {
        KindRole = Qt::UserRole + 1, // the message's kestrel::MessageKind, as an int
        DirectionRole,               // its kestrel::MidiDirection, as an int
    };
    // The rows follow the log at most this often.
    static constexpr int kUpdateIntervalMs = 100;
    // Bytes the hex column shows of a longer message: its start and its end.
    static constexpr size_t kHexHead = 16;
    static constexpr size_t kHexTail = 2;
    // Bytes a tooltip shows.
    static constexpr size_t kToolTipBytes = 256;

    explicit MidiMonitorModel(QObject* parent = nullptr,
                              size_t maxMessages = kestrel::MidiMonitorLog::kDefaultMessages);
    ~MidiMonitorModel() override;

    // Subscribes to the traffic tap (or leaves it): the monitor costs
    // nothing while it is closed.
    void SetListening(bool listening);
    bool IsListening() const { return m_listening; }
    // Paused, the log goes on taking messages but the rows hold still.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }
    void Clear();
    // Brings the rows up to date with the log now (the timer does it).
    void Update();

    // Messages the log holds that no row shows yet (while paused).
    size_t Waiting() const;
    // Row updates that changed something, since the model was made.
    int UpdateCount() const { return m_updates; }
    const kestrel::MidiMonitorLog& Log() const { return m_log; }
    // Null for a row whose message the log has already forgotten.
    const kestrel::MonitorMessage* MessageAt(int row) const;

    // The time of day a message began, "14:03:27.512".
    QString TimeText(const kestrel::MonitorMessage& m) const;
    // Bytes in hex; with a limit, the start and end of a longer message with
    // "…" between them.
    static QString HexText(const std::vector<uint8_t>& bytes, size_t limit = SIZE_MAX);
    // One line of the text file: the columns with a tab between, all bytes.
    QString LineText(const kestrel::MonitorMessage& m) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void OnMidiTraffic(const std::vector<kestrel::MidiTrafficRecord>& records) override;

signals:
    // After an update that changed rows, after Clear, and while paused
    // when messages came.
    void updated();

private:
    void ScheduleUpdate();

    kestrel::MidiMonitorLog m_log;
    uint64_t m_shownFirst = 0;
    uint64_t m_shownEnd = 0;
    bool m_listening = false;
    bool m_paused = false;
    int m_updates = 0;
    int64_t m_clockOffsetNs = 0; // wall clock minus steady clock
    QTimer m_timer;
    QElapsedTimer m_sinceUpdate;
};

// Which rows the monitor shows: by direction and by kind of message.
class MidiMonitorFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MidiMonitorFilter(QObject* parent = nullptr);

    void SetDirections(bool in, bool out);
    bool ShowsIn() const { return m_in; }
    bool ShowsOut() const { return m_out; }
    void SetKindShown(int kind, bool shown);
    bool IsKindShown(int kind) const { return (m_kinds & (1u << kind)) != 0; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_in = true;
    bool m_out = true;
    unsigned m_kinds = ~0u;
};
