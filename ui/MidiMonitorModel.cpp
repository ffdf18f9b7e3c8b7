/*
 * Traffic batches go into the log at once and arm a single-shot timer, whose timeout runs Update
 * to remove, refresh and append rows. A row is a message number minus m_shownFirst, so the model
 * stores no row data and makes each cell's text from the log when asked. The filter reads
 * direction and kind through the model's own roles, never from displayed text. Nothing here locks,
 * and a QTimer may only be started on its own thread, so traffic must arrive on the model's
 * thread.
 */
#include "ui/MidiMonitorModel.h"

#include "midi/MidiLibrary.h"
#include "mirage/ReplyCheck.h"

#include <QDateTime>
#include <QFontDatabase>

#include <algorithm>
#include <chrono>

using kestrel::MidiDirection;
using kestrel::MonitorMessage;

namespace {

int64_t NowNs(std::chrono::system_clock) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
int64_t NowNs(std::chrono::steady_clock) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Direction(MidiDirection d) {
    return d == MidiDirection::Out ? QStringLiteral("Out") : QStringLiteral("In");
}

} // namespace

MidiMonitorModel::MidiMonitorModel(QObject* parent, size_t maxMessages)
    : QAbstractTableModel(parent), m_log(maxMessages) {
    // Message times are on the steady clock, so this offset turns them into wall time. It is taken
    // once, so a later change of the system clock does not shift the times shown.
    m_clockOffsetNs = NowNs(std::chrono::system_clock{}) - NowNs(std::chrono::steady_clock{});
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MidiMonitorModel::Update);
    m_sinceUpdate.start();
}

// Leaves the tap while the log and the timer still exist, so no batch can reach a half-destroyed
// model.
MidiMonitorModel::~MidiMonitorModel() { SetListening(false); }

void MidiMonitorModel::SetListening(bool listening) {
    if (listening == m_listening)
        return;
    m_listening = listening;
    if (kestrel::MidiLibrary* library = kestrel::GetMidiLibrary()) {
        if (listening)
            library->AddTrafficListener(this);
        else
            library->RemoveTrafficListener(this);
    }
}

void MidiMonitorModel::SetPaused(bool paused) {
    if (paused == m_paused)
        return;
    m_paused = paused;
    // Resuming catches up at once instead of waiting for the next batch.
    if (!paused)
        Update();
    else
        emit updated();
}

void MidiMonitorModel::Clear() {
    beginResetModel();
    m_log.Clear();
    // Equal bounds mean no rows. They must move between the reset calls, since rowCount is
    // computed from them.
    m_shownFirst = m_shownEnd = m_log.EndNumber();
    endResetModel();
    emit updated();
}

size_t MidiMonitorModel::Waiting() const {
    // Messages forgotten before any row showed them do not count: with m_shownEnd at 50 and a log
    // holding 60 up to 90, the answer is 30, not 40.
    return static_cast<size_t>(m_log.EndNumber() - std::max(m_shownEnd, m_log.FirstNumber()));
}

void MidiMonitorModel::OnMidiTraffic(const std::vector<kestrel::MidiTrafficRecord>& records) {
    m_log.Add(records);
    ScheduleUpdate();
}

void MidiMonitorModel::ScheduleUpdate() {
    // A pending timer is left alone, so further batches share its update. Restarting it could put
    // the update off for as long as traffic flows.
    if (m_timer.isActive())
        return;
    const qint64 since = m_sinceUpdate.elapsed();
    // Waits only for what is left of the interval: 30 ms after the last update it starts with 70,
    // after 250 ms with 0, which fires on return to the event loop.
    m_timer.start(static_cast<int>(std::max<qint64>(0, kUpdateIntervalMs - since)));
}

void MidiMonitorModel::Update() {
    // Update is also called directly, and a timer still pending would then run it a second time
    // for nothing.
    m_timer.stop();
    m_sinceUpdate.restart();
    // Returns before TakeChanged, so the log's list of changed messages is still there for the
    // first update after resuming.
    if (m_paused) {
        emit updated(); // the rows hold still; the count of new ones does not
        return;
    }
    const uint64_t first = m_log.FirstNumber();
    const uint64_t end = m_log.EndNumber();
    bool changed = false;

    // Rows whose messages the log has forgotten go first.
    if (m_shownFirst < first) {
        // Only numbers that have a row can be removed. With rows for 10 up to 20 and a log now
        // starting at 13, rows 0 to 2 go; if it starts at 25, all ten go and both bounds then jump
        // to 25.
        const uint64_t goneEnd = std::min(first, m_shownEnd);
        if (goneEnd > m_shownFirst) {
            beginRemoveRows(QModelIndex(), 0, static_cast<int>(goneEnd - m_shownFirst) - 1);
            m_shownFirst = goneEnd;
            endRemoveRows();
            changed = true;
        }
        if (m_shownFirst < first) // every row was gone, and more
            m_shownFirst = m_shownEnd = first;
    }
    // Messages that grew or ended.
    uint64_t low = UINT64_MAX, high = 0;
    for (uint64_t n : m_log.TakeChanged()) {
        // Numbers below the range have no row any more, and those past its end are inserted below
        // with their present contents.
        if (n < m_shownFirst || n >= m_shownEnd)
            continue;
        low = std::min(low, n);
        high = std::max(high, n);
    }
    // Starting from UINT64_MAX and 0, low stays above high when no shown message changed. One
    // signal spans the extremes: with m_shownFirst at 100, changes to 104 and 107 refresh rows 4
    // to 7.
    if (low <= high) {
        emit dataChanged(index(static_cast<int>(low - m_shownFirst), 0),
                         index(static_cast<int>(high - m_shownFirst), ColumnCount - 1));
        changed = true;
    }
    // New messages.
    if (end > m_shownEnd) {
        const int rows = rowCount();
        // Qt needs the announcement before the row count changes, so m_shownEnd moves only between
        // the begin and end calls. The last row is inclusive, hence the minus one.
        beginInsertRows(QModelIndex(), rows, rows + static_cast<int>(end - m_shownEnd) - 1);
        m_shownEnd = end;
        endInsertRows();
        changed = true;
    }
    if (changed) {
        ++m_updates;
        emit updated();
    }
}

const MonitorMessage* MidiMonitorModel::MessageAt(int row) const {
    // The sign is tested before the cast, because a negative row would become a huge unsigned
    // number. An invalid index has row -1 and so ends here too.
    if (row < 0 || static_cast<uint64_t>(row) >= m_shownEnd - m_shownFirst)
        return nullptr;
    return m_log.Find(m_shownFirst + static_cast<uint64_t>(row));
}

QString MidiMonitorModel::TimeText(const MonitorMessage& m) const {
    const qint64 ms = (m.time + m_clockOffsetNs) / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString MidiMonitorModel::HexText(const std::vector<uint8_t>& bytes, size_t limit) {
    static const char digits[] = "0123456789ABCDEF";
    auto put = [](QString& s, uint8_t b) {
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += QLatin1Char(digits[b >> 4]);
        s += QLatin1Char(digits[b & 0x0F]);
    };
    QString s;
    const size_t n = bytes.size();
    // The second test lets a message one byte over the head and tail through whole, as the
    // ellipsis would only replace a single byte: with a limit of 18, 19 bytes show in full and 20
    // show as 16, the ellipsis and 2.
    if (n <= limit || n <= kHexHead + kHexTail + 1) {
        // Three characters per byte, two digits and a space. The cap of 2^28 bytes keeps the
        // product at 805306368, which still fits an int.
        s.reserve(static_cast<int>(std::min<size_t>(n, 1u << 28) * 3));
        for (uint8_t b : bytes)
            put(s, b);
        return s;
    }
    // The tail counts towards the limit, so a limit of 256 gives 254 bytes from the start and 2
    // from the end.
    const size_t head = std::min(limit, n) > kHexTail ? std::min(limit, n) - kHexTail : 0;
    for (size_t i = 0; i < head; ++i)
        put(s, bytes[i]);
    s += QStringLiteral(" \u2026");
    for (size_t i = n - kHexTail; i < n; ++i)
        put(s, bytes[i]);
    return s;
}

QString MidiMonitorModel::LineText(const MonitorMessage& m) const {
    const QChar tab = QLatin1Char('\t');
    // Unlike the table's cells, the length is written without digit grouping and the bytes are
    // never shortened.
    return TimeText(m) + tab + Direction(m.direction) + tab + QString::fromStdString(m.device) +
           tab + QString::number(m.bytes.size()) + tab +
           QString::fromStdString(m.Meaning().text) + tab + HexText(m.bytes);
}

int MidiMonitorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shownEnd - m_shownFirst);
}

int MidiMonitorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MidiMonitorModel::data(const QModelIndex& index, int role) const {
    const MonitorMessage* m = MessageAt(index.row());
    if (m == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return TimeText(*m);
        case DirectionColumn:
            return Direction(m->direction);
        case DeviceColumn:
            return QString::fromStdString(m->device);
        case LengthColumn:
            return QString::fromStdString(kestrel::GroupedNumber(m->bytes.size()));
        case MeaningColumn:
            return QString::fromStdString(m->Meaning().text);
        case BytesColumn:
            return HexText(m->bytes, kHexHead + kHexTail);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == BytesColumn) {
            QString tip = HexText(m->bytes, kToolTipBytes);
            if (m->bytes.size() > kToolTipBytes)
                tip += QStringLiteral("\n(%1 bytes; the detail pane shows more)")
                           .arg(QString::fromStdString(kestrel::GroupedNumber(m->bytes.size())));
            return tip;
        }
        if (index.column() == MeaningColumn && !m->Meaning().detail.empty())
            return QString::fromStdString(m->Meaning().text + "\n" + m->Meaning().detail);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == LengthColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::FontRole:
        if (index.column() == BytesColumn)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case KindRole:
        return static_cast<int>(m->Meaning().kind);
    case DirectionRole:
        return static_cast<int>(m->direction);
    default:
        return {};
    }
}

QVariant MidiMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return QStringLiteral("Time");
    case DirectionColumn:
        return QStringLiteral("Direction");
    case DeviceColumn:
        return QStringLiteral("Device");
    case LengthColumn:
        return QStringLiteral("Length");
    case MeaningColumn:
        return QStringLiteral("Meaning");
    case BytesColumn:
        return QStringLiteral("Bytes");
    default:
        return {};
    }
}

// ---- the filter -----------------------------------------------------------------

MidiMonitorFilter::MidiMonitorFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

void MidiMonitorFilter::SetDirections(bool in, bool out) {
    if (in == m_in && out == m_out)
        return;
    m_in = in;
    m_out = out;
    invalidateRowsFilter();
}

void MidiMonitorFilter::SetKindShown(int kind, bool shown) {
    // The kind is a bit position, so it must lie from 0 to 31; a shift outside the width of
    // unsigned is undefined. Kind 3 is bit value 8.
    const unsigned bit = 1u << kind;
    const unsigned kinds = shown ? (m_kinds | bit) : (m_kinds & ~bit);
    if (kinds == m_kinds)
        return;
    m_kinds = kinds;
    invalidateRowsFilter();
}

bool MidiMonitorFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // Column 0 serves for any row, since the model answers both roles whatever the column.
    const QModelIndex i = sourceModel()->index(sourceRow, 0, sourceParent);
    const QVariant direction = i.data(MidiMonitorModel::DirectionRole);
    if (!direction.isValid())
        return true; // forgotten already; the next update removes it
    const bool out = direction.toInt() == static_cast<int>(MidiDirection::Out);
    if (!(out ? m_out : m_in))
        return false;
    return IsKindShown(i.data(MidiMonitorModel::KindRole).toInt());
}
