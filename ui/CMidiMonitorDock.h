#pragma once
// The MIDI monitor: a dock that lists every message in and out of the open
// devices, as the traffic tap sees them, with what each means to the
// sampler. Pause, Clear, filters by direction and kind, the whole bytes of
// the selected message in a pane below, and saving the list as text or the
// selected messages as a .syx file. It listens to the tap only while open.

#include <QDockWidget>

class MidiMonitorFilter;
class MidiMonitorModel;
class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QToolButton;

class CMidiMonitorDock : public QDockWidget {
    Q_OBJECT
public:
    // Bytes the detail pane shows of a longer message; a .syx file keeps all.
    static constexpr size_t kDetailBytes = 16384;

    explicit CMidiMonitorDock(QWidget* parent = nullptr);
    ~CMidiMonitorDock() override;

    MidiMonitorModel* Model() const { return m_pModel; }
    MidiMonitorFilter* Filter() const { return m_pFilter; }
    QTableView* Table() const { return m_pTable; }
    QPlainTextEdit* Detail() const { return m_pDetail; }
    QAction* PauseAction() const { return m_pPause; }
    QAction* ClearAction() const { return m_pClear; }
    QComboBox* DirectionBox() const { return m_pDirection; }
    // One checkable action per kestrel::MessageKind, in its order.
    QList<QAction*> KindActions() const { return m_kindActions; }
    QToolButton* KindsButton() const { return m_pKinds; }
    QLabel* StatusLabel() const { return m_pStatus; }

    // The rows shown (under the filters), one line each with every byte.
    bool SaveText(const QString& path, QString* error = nullptr) const;
    // The whole system-exclusive messages of the selected rows, in order.
    bool SaveSelectedSysEx(const QString& path, QString* error = nullptr) const;

    // Asks for a file name and saves; a failure is told in a message box.
    void OnSaveText();
    void OnSaveSelectedSysEx();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnUpdated();
    void ShowDetail(bool force);
    void UpdateStatus();
    void UpdateSaveSelected();

    MidiMonitorModel* m_pModel;
    MidiMonitorFilter* m_pFilter;
    QTableView* m_pTable;
    QPlainTextEdit* m_pDetail;
    QAction* m_pPause;
    QAction* m_pClear;
    QAction* m_pSaveText;
    QAction* m_pSaveSelected;
    QComboBox* m_pDirection;
    QToolButton* m_pKinds;
    QList<QAction*> m_kindActions;
    QLabel* m_pStatus;
    bool m_follow = true; // the table stays at its end while it was there
    // What the detail pane shows: the message's number and its size then.
    uint64_t m_detailNumber = UINT64_MAX;
    size_t m_detailSize = 0;
};
