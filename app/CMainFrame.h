#pragma once
// The main window: menu 128, its accelerators, the toolbar, the status bar
// with the program's status pane (pane 4), and the form as its view.
//
// Commands from the menu, the toolbar and the accelerators are routed by id:
// the form first, then the document, the frame and the application. Menu
// entries keep the state the program gives them (nothing enables or
// disables them behind its back); a toolbar button is usable exactly when
// some handler exists for its command.

#include "midi/StatusSink.h"
#include "ui/CHelpWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class CAudioFileCommands;
class CKestrelDoc;
class CKestrelFormView;
class CMidiMonitorDock;
class CWaveformDock;
class CRecentFileList;
class QAction;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QToolBar;

class CMainFrame : public QMainWindow, public kestrel::StatusSink {
    Q_OBJECT
public:
    // The status-line prompt and tooltip of a command, "prompt\ntip", or null.
    static const char* CommandString(unsigned id);
    // The texts pane 4 is made wide enough to show whole.
    static const std::vector<const char*>& StatusTexts();

    explicit CMainFrame(CKestrelDoc* document, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the toolbar, the status bar and the view and shows the splash
    // screen; -1 when a part could not be made (the program then does not start).
    int OnCreate();

    CKestrelFormView* GetActiveView() const { return m_pView; }
    // The waveform dock under the form, and Import/Export Audio.
    CWaveformDock* GetWaveformDock() const { return m_pWaveformDock; }
    // The MIDI monitor, made when first asked for: it is closed at start and
    // listens only while open, so the first frame need not wait for it.
    CMidiMonitorDock* GetMidiMonitorDock();
    CAudioFileCommands* GetAudioFileCommands() const { return m_pAudioFiles; }
    CKestrelDoc* GetDocument() const { return m_pDocument; }
    QToolBar* GetToolBar() const { return m_pToolBar; }
    // The "Midi" pop-up, for entries added at run time.
    QMenu* GetMidiMenu() const { return m_pMidiMenu; }

    // Pane 4: a null text leaves it as it is.
    void SetStatusText(const char* text) override;
    void SetStatusText(const QString& text);
    QString GetStatusText() const;
    // The panes in order: message, CAP, NUM, SCRL, pane 4.
    QLabel* GetPane(int index) const;

    // Menu entries by command id (the toolbar's buttons are separate actions).
    QAction* FindMenuAction(unsigned id) const;
    QAction* FindToolBarAction(unsigned id) const;
    void EnableMenuItem(unsigned id, bool enable);

    // Routes a command: form, document, frame, application.
    void OnCommand(unsigned id);
    bool OnCmdMsg(unsigned id);
    static bool HasCommandHandler(unsigned id);
    // Whether any handler along the route exists for the command.
    bool IsCommandHandled(unsigned id) const;

    // The application's part of the route.
    struct AppRoute {
        std::function<bool(unsigned id)> onCommand;
        std::function<bool(unsigned id)> hasHandler;
        // Asked before the window closes; false keeps it open.
        std::function<bool()> canClose;
    };
    void SetAppRoute(AppRoute route);

    void UpdateRecentFileMenu(const CRecentFileList& files);
    void OnUpdateFrameTitle();
    CHelpWindow* GetHelpWindow() const { return m_pHelp; }

signals:
    // Each text pane 4 is given, in order, also when it repeats the one shown.
    void statusTextShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddCommand(QMenu* menu, unsigned id, const QString& text,
                        const QList<QKeySequence>& keys = {}, bool enabled = true);
    QAction* AddFrameShortcut(unsigned id, const QList<QKeySequence>& keys);
    void BuildMenus();
    bool BuildToolBar();
    bool BuildStatusBar();
    void OnHelp();
    void UpdateLockIndicators(const QKeyEvent* event);
    // A drag or drop of one local file over the window: taken, true.
    bool OnFileDrag(QDropEvent* event);

    CKestrelDoc* m_pDocument;
    CKestrelFormView* m_pView = nullptr;
    CWaveformDock* m_pWaveformDock = nullptr;
    CMidiMonitorDock* m_pMidiMonitorDock = nullptr;
    CAudioFileCommands* m_pAudioFiles = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_panes[5] = {};
    QMenu* m_pFileMenu = nullptr;
    QMenu* m_pMidiMenu = nullptr;
    QAction* m_pRecentPlaceholder = nullptr;
    QAction* m_pRecentEntries[4] = {};
    QAction* m_pViewToolBar = nullptr;
    QAction* m_pViewStatusBar = nullptr;
    QAction* m_pViewWaveform = nullptr;
    QAction* m_pViewMidiMonitor = nullptr;
    std::vector<QAction*> m_menuActions;
    std::vector<QAction*> m_toolBarActions;
    QPointer<CHelpWindow> m_pHelp;
    AppRoute m_appRoute;
    bool m_bCapsLock = false;
    bool m_bNumLock = false;
    bool m_bScrollLock = false;
};
