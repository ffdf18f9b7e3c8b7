/*
 * Puts the main window together and passes the commands chosen in it to whoever handles them.
 * OnCreate builds the form, the docks, the menus, the toolbar and the status bar, later parts
 * using earlier ones. Menu entries, buttons and accelerators carry a command id and end in
 * OnCommand, which offers it to the form, the document, the frame and last the application's
 * route. The table behind CommandString supplies tips and help texts by the same ids. An
 * application-wide event filter keeps the lock-key panes current and takes over files dragged onto
 * the window. On closing, the document and then the application may refuse.
 */
#include "app/CMainFrame.h"

#include "app/CAudioFileCommands.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CRecentFileList.h"
#include "app/CWaveformDock.h"
#include "ui/CMidiMonitorDock.h"
#include "res/resource.h"
#include "ui/CHelpWindow.h"
#include "ui/CSplashScreen.h"
#include "ui/StartupTrace.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>

#include <algorithm>
#include <map>

namespace {

// A separator row has a null icon, so BuildToolBar must test the id before it touches the icon
// name.
struct ToolButton {
    unsigned id; // 0: separator
    const char* icon;
};

// In the order of the toolbar resource.
const ToolButton kToolBar[] = {
    {ID_FILE_NEW, "new"},
    {ID_FILE_OPEN, "open"},
    {ID_FILE_SAVE, "save"},
    {0, nullptr},
    {ID_EDIT_CUT, "cut"},
    {ID_EDIT_COPY, "copy"},
    {ID_EDIT_PASTE, "paste"},
    {0, nullptr},
    {ID_FILE_PRINT, "print"},
    {ID_APP_ABOUT, "about"},
    {ID_CONTEXT_HELP, "contexthelp"},
    {0, nullptr},
    {IDC_GET_CONFIGURATION, "getconfig"},
    {IDC_GET_WAVE_TABLE, "getwave"},
    {IDC_SEND_WAVE_TABLE, "sendwave"},
};

// The frame's own commands.
const unsigned kFrameCommands[] = {
    ID_HELP_FINDER,       ID_HELP,          ID_DEFAULT_HELP,      ID_CONTEXT_HELP,
    ID_VIEW_TOOLBAR,      ID_VIEW_STATUS_BAR, ID_VIEW_WAVEFORM,   ID_FILE_IMPORT_AUDIO,
    ID_FILE_EXPORT_AUDIO, ID_VIEW_MIDI_MONITOR,
};

// Key state bits of X11 key events: Lock and Mod2 (Num Lock).
constexpr quint32 kX11LockMask = 0x02;
constexpr quint32 kX11NumLockMask = 0x10;

// Part 0 is the sentence for the status bar and What's This, part 1 the short tooltip after the
// newline. A text without a newline has an empty part 1: "Open this document" gives itself for
// part 0 and nothing for part 1. An id missing from the table gives a null string, so the action
// simply has no tip.
QString CommandPart(unsigned id, int part) {
    const char* text = CMainFrame::CommandString(id);
    if (text == nullptr)
        return QString();
    return QString::fromLatin1(text).section(QLatin1Char('\n'), part, part);
}

} // namespace

// The map is built at the first call and holds string literals, so a returned pointer stays valid
// for the whole run. An id without an entry gives null, which callers have to check.
const char* CMainFrame::CommandString(unsigned id) {
    static const std::map<unsigned, const char*> strings = {
        {ID_FILE_NEW, "Create a new document\nNew"},
        {ID_FILE_OPEN, "Open an existing document\nOpen"},
        {ID_FILE_SAVE, "Save the active document\nSave"},
        {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
        {ID_FILE_NEW_IMAGE, "Open a new, empty Mirage disk image in a Sound Library window\nNew Disk Image"},
        {ID_FILE_IMPORT_SYSEX, "Show what a system-exclusive file holds, load it or send it\nImport System Exclusive"},
        {ID_MIDI_BACKUP, "Fetch the sound the sampler holds, both halves, into a disk image\nBack Up Sampler"},
        {ID_MIDI_RESTORE, "Send a sound of a disk image to the sampler\nRestore Sound"},
        {ID_FILE_EXPORT_SYSEX, "Write the replies fetched from the sampler into a system-exclusive file\nExport System Exclusive"},
        {ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup"},
        {ID_FILE_PRINT, "Print the active document\nPrint"},
        {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
        {ID_FILE_MRU_FILE1, "Open this document"},
        {ID_FILE_MRU_FILE1 + 1, "Open this document"},
        {ID_FILE_MRU_FILE1 + 2, "Open this document"},
        {ID_FILE_MRU_FILE1 + 3, "Open this document"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
        {ID_EDIT_UNDO, "Undo the last edit on the form\nUndo"},
        {ID_EDIT_REDO, "Redo the edit undone last\nRedo"},
        {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
        {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
        {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
        {ID_VIEW_WAVEFORM, "Show or hide the waveform of the wave table\nWaveform"},
        {ID_VIEW_MIDI_MONITOR, "Show or hide every MIDI message in and out, with what it means\nMIDI Monitor"},
        {ID_FILE_IMPORT_AUDIO,
         "Make any audio file the wave table: converted to 8-bit mono at a chosen rate\nImport "
         "Audio"},
        {ID_FILE_EXPORT_AUDIO, "Write the wave table as a 16-bit WAV file\nExport Audio"},
        {ID_HELP_FINDER, "List Help topics\nHelp Topics"},
        {ID_HELP, "Display help for current task or command\nHelp"},
        {ID_CONTEXT_HELP, "Display help for clicked on buttons, menus and windows\nHelp"},
        {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
        {IDC_GET_CONFIGURATION, "Get Configuration Parameters from the Mirage\nConfig Params"},
        {IDC_GET_WAVE_TABLE, "Get a Wave Table from the Mirage\nGet Wave Table"},
        {IDC_SEND_WAVE_TABLE, "Send a Wave Table to the Mirage\nSend Wave Table"},
        {ID_MIDI_INTERRUPT_RECEIVING, "Stop Receiving MIDI Input; Interrupt Current Transfer"},
        {IDS_MIDI_NOT_READY, "MIDI not ready"},
    };
    const auto it = strings.find(id);
    return it == strings.end() ? nullptr : it->second;
}

// Sample texts for measuring: BuildStatusBar fixes the width of the status pane to fit the widest
// of them. A new status text that is longer than these belongs in the list too, or the pane cuts
// it off. The byte counts stand for texts whose number varies.
const std::vector<const char*>& CMainFrame::StatusTexts() {
    static const std::vector<const char*> texts = {
        "MIDI not ready",
        "MIDI initialized",
        "Sending Config Request",
        "Getting Lower Program Bank",
        "Getting Upper Program Bank",
        "Got Mirage Configuration",
        "Selecting Wave Table",
        "Getting Wave Table",
        "Got Wavetable",
        "Sending Wave Table",
        "Got 131072 bytes",
        "Sent 131072 bytes",
        // A success told in the pane, with its time.
        "Received Mirage Configuration in 59.9 s",
    };
    return texts;
}

// Sets only the name, icons and title. The parts of the window wait for OnCreate, which can report
// failure through its return value as a constructor cannot.
CMainFrame::CMainFrame(CKestrelDoc* document, QWidget* parent)
    : QMainWindow(parent), m_pDocument(document) {
    setObjectName(QStringLiteral("CMainFrame"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/kestrel16.png"));
    icon.addFile(QStringLiteral(":/images/kestrel32.png"));
    icon.addFile(QStringLiteral(":/images/kestrel48.png"));
    setWindowIcon(icon);
    setWindowTitle(QStringLiteral("Kestrel"));
}

// The filter goes before the members do, so no event reaches eventFilter in a half-destroyed
// frame. If OnCreate gave up before installing it, this call does nothing.
CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
}

// Returns 0 on success and -1 when the toolbar or status bar cannot be built. Widgets made before
// a failure are children of the frame and are deleted with it. The menus must exist before the
// signal below is connected, because its handler looks up a menu entry.
int CMainFrame::OnCreate() {
    // The view first: the toolbar asks it which commands it handles.
    m_pView = new CKestrelFormView(m_pDocument, this);
    setCentralWidget(m_pView);
    kestrel::StartupMark("form");
    // The waveform under the form, and the audio file commands.
    m_pWaveformDock = new CWaveformDock(m_pView, this);
    addDockWidget(Qt::BottomDockWidgetArea, m_pWaveformDock);
    kestrel::StartupMark("waveform dock");
    m_pAudioFiles = new CAudioFileCommands(this);
    setAcceptDrops(true);
    BuildMenus();
    // BuildMenus gave Export Audio its first state from the document; from here on the dock's
    // signal keeps the entry in step with the wave table.
    connect(m_pWaveformDock, &CWaveformDock::waveTableChanged, this,
            [this](bool hasData) { EnableMenuItem(ID_FILE_EXPORT_AUDIO, hasData); });
    if (!BuildToolBar())
        return -1;
    if (!BuildStatusBar())
        return -1;
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    // Installed on the application rather than the frame, because key and drag events go to the
    // child widget concerned and the frame would miss those a child consumes. It therefore sees
    // the events of other windows as well, and eventFilter has to sort them out.
    qApp->installEventFilter(this);
    OnUpdateFrameTitle();
    kestrel::StartupMark("menus, toolbar, status bar");
    CSplashScreen::ShowSplash(this);
    kestrel::StartupMark("splash shown");
    return 0;
}

// Creates the monitor at the first request and returns the same dock afterwards. Code that merely
// wants to know whether it is open, such as the View menu, reads m_pMidiMonitorDock and tests it
// for null, so that asking does not create it.
CMidiMonitorDock* CMainFrame::GetMidiMonitorDock() {
    if (m_pMidiMonitorDock == nullptr) {
        // It shares the waveform's place under the form, as a tab, while the
        // waveform is docked there; otherwise it takes that place alone.
        m_pMidiMonitorDock = new CMidiMonitorDock(this);
        if (m_pWaveformDock && !m_pWaveformDock->isFloating() &&
            dockWidgetArea(m_pWaveformDock) == Qt::BottomDockWidgetArea)
            tabifyDockWidget(m_pWaveformDock, m_pMidiMonitorDock);
        else
            addDockWidget(Qt::BottomDockWidgetArea, m_pMidiMonitorDock);
        // The dock starts hidden because the View command toggles it: on first use the toggle
        // finds it hidden and shows it.
        m_pMidiMonitorDock->hide();
    }
    return m_pMidiMonitorDock;
}

// ---- Menu -------------------------------------------------------------------------

QAction* CMainFrame::AddCommand(QMenu* menu, unsigned id, const QString& text,
                                const QList<QKeySequence>& keys, bool enabled) {
    // The frame owns the action; QMenu::addAction does not take ownership. The id is stored as the
    // action's data, where FindMenuAction looks for it, so an entry can later be enabled or
    // disabled by id alone.
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setStatusTip(CommandPart(id, 0));
    action->setWhatsThis(CommandPart(id, 0));
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
        // An entry whose text carries its key after a tab shows that text;
        // the menu adds the key to the others.
        action->setShortcutVisibleInContextMenu(!text.contains(QLatin1Char('\t')));
    }
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    menu->addAction(action);
    m_menuActions.push_back(action);
    return action;
}

// Makes a key work that no menu shows. Qt honours an action's shortcut only when the action
// belongs to a widget, hence addAction on the frame. These actions are not entered in
// m_menuActions, so FindMenuAction and EnableMenuItem do not reach them.
QAction* CMainFrame::AddFrameShortcut(unsigned id, const QList<QKeySequence>& keys) {
    auto* action = new QAction(this);
    action->setData(id);
    action->setShortcuts(keys);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    addAction(action);
    return action;
}

void CMainFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menu128"));

    m_pFileMenu = bar->addMenu(QStringLiteral("&File"));
    AddCommand(m_pFileMenu, ID_FILE_NEW, QStringLiteral("&New\tCtrl+N"),
               {QKeySequence(Qt::CTRL | Qt::Key_N)});
    AddCommand(m_pFileMenu, ID_FILE_NEW_IMAGE, QStringLiteral("New &Disk Image"));
    AddCommand(m_pFileMenu, ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"),
               {QKeySequence(Qt::CTRL | Qt::Key_O)});
    // The last argument starts Save disabled, as it does Save As below; they stay grey until
    // something enables them by id.
    AddCommand(m_pFileMenu, ID_FILE_SAVE, QStringLiteral("&Save\tCtrl+S"),
               {QKeySequence(Qt::CTRL | Qt::Key_S)}, false);
    AddCommand(m_pFileMenu, ID_FILE_SAVE_AS, QStringLiteral("Save &As..."), {}, false);
    m_pFileMenu->addSeparator();
    AddCommand(m_pFileMenu, ID_FILE_IMPORT_AUDIO, QStringLiteral("&Import Audio..."));
    // A document that already holds samples when the menu is built gets the entry enabled at once,
    // without waiting for a change signal.
    AddCommand(m_pFileMenu, ID_FILE_EXPORT_AUDIO, QStringLiteral("&Export Audio..."), {},
               m_pDocument != nullptr && m_pDocument->GetWaveTable().GetData() != nullptr);
    m_pFileMenu->addSeparator();
    AddCommand(m_pFileMenu, ID_FILE_IMPORT_SYSEX, QStringLiteral("I&mport System Exclusive..."));
    AddCommand(m_pFileMenu, ID_FILE_EXPORT_SYSEX, QStringLiteral("Expor&t System Exclusive..."));
    m_pFileMenu->addSeparator();
    AddCommand(m_pFileMenu, ID_FILE_PRINT, QStringLiteral("&Print...\tCtrl+P"),
               {QKeySequence(Qt::CTRL | Qt::Key_P)});
    AddCommand(m_pFileMenu, ID_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"));
    AddCommand(m_pFileMenu, ID_FILE_PRINT_SETUP, QStringLiteral("P&rint Setup..."));
    m_pFileMenu->addSeparator();
    // Shown while there are no recent files. It shares its id with the first real entry but is the
    // one listed in m_menuActions, so FindMenuAction(ID_FILE_MRU_FILE1) finds this placeholder;
    // the real entries are reached through m_pRecentEntries.
    m_pRecentPlaceholder =
        AddCommand(m_pFileMenu, ID_FILE_MRU_FILE1, QStringLiteral("Recent File"), {}, false);
    // The ids are consecutive: entry i sends ID_FILE_MRU_FILE1 + i, so a handler gets the index
    // back by subtraction. The entries stay hidden until UpdateRecentFileMenu gives them names.
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) {
        const unsigned id = ID_FILE_MRU_FILE1 + i;
        auto* entry = new QAction(this);
        entry->setData(id);
        entry->setStatusTip(CommandPart(id, 0));
        entry->setVisible(false);
        connect(entry, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_pFileMenu->addAction(entry);
        m_pRecentEntries[i] = entry;
    }
    m_pFileMenu->addSeparator();
    AddCommand(m_pFileMenu, ID_APP_EXIT, QStringLiteral("E&xit"),
               {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    // Undo and Redo take back the form's edits (the form enables them); the
    // other Edit entries have no handler: they stay enabled and do nothing.
    // Their keys reach an edit with the focus first, which copies, pastes and
    // undoes its own typing as usual.
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    AddCommand(edit, ID_EDIT_UNDO, QStringLiteral("&Undo\tCtrl+Z"),
               {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)},
               false);
    AddCommand(edit, ID_EDIT_REDO, QStringLiteral("&Redo\tCtrl+Shift+Z"),
               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, false);
    edit->addSeparator();
    AddCommand(edit, ID_EDIT_CUT, QStringLiteral("Cu&t\tCtrl+X"),
               {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    AddCommand(edit, ID_EDIT_COPY, QStringLiteral("&Copy\tCtrl+C"),
               {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    AddCommand(edit, ID_EDIT_PASTE, QStringLiteral("&Paste\tCtrl+V"),
               {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    m_pViewToolBar = AddCommand(view, ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"));
    m_pViewStatusBar = AddCommand(view, ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
    m_pViewWaveform = AddCommand(view, ID_VIEW_WAVEFORM, QStringLiteral("&Waveform"));
    m_pViewToolBar->setCheckable(true);
    m_pViewStatusBar->setCheckable(true);
    m_pViewWaveform->setCheckable(true);
    m_pViewMidiMonitor = AddCommand(view, ID_VIEW_MIDI_MONITOR, QStringLiteral("&MIDI Monitor"));
    m_pViewMidiMonitor->setCheckable(true);
    // The bars and docks can be shown or hidden without this menu, for instance by a dock's close
    // button, so the check marks are read afresh whenever it opens. The monitor is asked with
    // isHidden, which looks at its own flag alone, while isVisible also depends on the windows
    // around it.
    connect(view, &QMenu::aboutToShow, this, [this] {
        m_pViewToolBar->setChecked(m_pToolBar && m_pToolBar->isVisible());
        m_pViewStatusBar->setChecked(statusBar()->isVisible());
        m_pViewWaveform->setChecked(m_pWaveformDock && m_pWaveformDock->isVisible());
        m_pViewMidiMonitor->setChecked(m_pMidiMonitorDock && !m_pMidiMonitorDock->isHidden());
    });

    // The keys of the sampler commands. Sending overwrites the sampler's
    // memory, so it takes Shift as well and sits away from the fetch's key.
    m_pMidiMenu = bar->addMenu(QStringLiteral("&Midi"));
    QAction* interrupt =
        AddCommand(m_pMidiMenu, ID_MIDI_INTERRUPT_RECEIVING, QStringLiteral("&Interrupt Receiving"),
                   {QKeySequence(Qt::CTRL | Qt::Key_I)}, false);
    // Also from the progress and Play a Note windows, which have the focus
    // during a transfer.
    interrupt->setShortcutContext(Qt::ApplicationShortcut);
    m_pMidiMenu->addSeparator();
    AddCommand(m_pMidiMenu, ID_MIDI_PLAY_NOTE, QStringLiteral("&Play a Note"));
    m_pMidiMenu->addSeparator();
    AddCommand(m_pMidiMenu, IDC_GET_CONFIGURATION, QStringLiteral("Get Mirage &Configuration"),
               {QKeySequence(Qt::CTRL | Qt::Key_G)});
    AddCommand(m_pMidiMenu, IDC_GET_WAVE_TABLE, QStringLiteral("Get &Wave Table"),
               {QKeySequence(Qt::CTRL | Qt::Key_R)});
    AddCommand(m_pMidiMenu, IDC_SEND_WAVE_TABLE, QStringLiteral("Se&nd Wave Table"),
               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}, false);
    m_pMidiMenu->addSeparator();
    AddCommand(m_pMidiMenu, ID_MIDI_BACKUP, QStringLiteral("&Back Up Sampler..."));
    AddCommand(m_pMidiMenu, ID_MIDI_RESTORE, QStringLiteral("&Restore Sound..."));
    connect(m_pMidiMenu, &QMenu::aboutToShow, this, [this] {
        if (m_pView)
            m_pView->OnUpdateInterruptReceiving(FindMenuAction(ID_MIDI_INTERRUPT_RECEIVING));
    });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    AddCommand(help, ID_HELP_FINDER, QStringLiteral("&Help Topics"));
    help->addSeparator();
    AddCommand(help, ID_APP_ABOUT, QStringLiteral("&About Kestrel..."));

    // Accelerators without a menu entry.
    AddFrameShortcut(ID_HELP, {QKeySequence(Qt::Key_F1)});
    AddFrameShortcut(ID_CONTEXT_HELP, {QKeySequence(Qt::SHIFT | Qt::Key_F1)});
    AddFrameShortcut(ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)});
    AddFrameShortcut(ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
}

// ---- Toolbar and status bar ---------------------------------------------------------

bool CMainFrame::BuildToolBar() {
    // Each button gets an action of its own, apart from the menu entry with the same id. It
    // carries no shortcut, since Qt treats one key on two active actions as ambiguous and triggers
    // neither. Enabling or disabling the menu entry leaves the button as it is.
    m_pToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_pToolBar->setObjectName(QStringLiteral("toolbar128"));
    m_pToolBar->setProperty("controlBarId", AFX_IDW_TOOLBAR);
    m_pToolBar->setIconSize(QSize(16, 15));
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    for (const ToolButton& button : kToolBar) {
        if (button.id == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        const QIcon icon(QStringLiteral(":/images/toolbar/%1.png").arg(QLatin1String(button.icon)));
        // An icon made from a file name is not null even when the file does not exist; the empty
        // size list is what reveals a missing picture. The first one missing makes OnCreate fail.
        if (icon.isNull() || icon.availableSizes().isEmpty())
            return false; // the toolbar's pictures are missing
        auto* action = new QAction(icon, CommandPart(button.id, 1), this);
        action->setData(button.id);
        action->setToolTip(CommandPart(button.id, 1));
        action->setStatusTip(CommandPart(button.id, 0));
        action->setWhatsThis(CommandPart(button.id, 0));
        // Commands that only the application handles are still grey here if no route has been set;
        // SetAppRoute goes through the buttons again.
        action->setEnabled(IsCommandHandled(button.id));
        const unsigned id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_pToolBar->addAction(action);
        m_toolBarActions.push_back(action);
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    return true;
}

bool CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setProperty("controlBarId", AFX_IDW_STATUS_BAR);
    bar->setSizeGripEnabled(true);

    // Panes are numbered 0 for the message, 1 to 3 for the lock keys and 4 for the status text;
    // GetPane and the code below rely on these numbers. The message pane takes the spare width. As
    // an ordinary widget it is covered while a status tip shows, whereas the permanent ones stay
    // visible.
    m_panes[0] = new QLabel(QStringLiteral("Ready"), bar);
    m_panes[0]->setProperty("paneId", ID_SEPARATOR);
    m_panes[0]->setObjectName(QStringLiteral("paneMessage"));
    m_panes[0]->setIndent(2);
    bar->addWidget(m_panes[0], 1);

    // The order must match the array of states in UpdateLockIndicators, which fills panes 1 to 3
    // by position.
    const struct {
        int id;
        const char* text;
        const char* name;
    } indicators[] = {{ID_INDICATOR_CAPS, "CAP", "paneCaps"},
                      {ID_INDICATOR_NUM, "NUM", "paneNum"},
                      {ID_INDICATOR_SCRL, "SCRL", "paneScroll"}};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel(bar);
        pane->setObjectName(QLatin1String(indicators[i].name));
        pane->setProperty("paneId", indicators[i].id);
        // The label starts empty and its text waits in this property; UpdateLockIndicators shows
        // it while the key is on.
        pane->setProperty("indicatorText", QLatin1String(indicators[i].text));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        // Sized for the text although the label is empty, so the bar does not shift when an
        // indicator goes on or off.
        pane->setFixedWidth(
            pane->fontMetrics().horizontalAdvance(QLatin1String(indicators[i].text)) + 12);
        bar->addPermanentWidget(pane);
        m_panes[1 + i] = pane;
    }

    // Pane 4: where every status text of the program goes.
    auto* status = new QLabel(QString::fromLatin1(CommandString(IDS_MIDI_NOT_READY)), bar);
    status->setObjectName(QStringLiteral("paneStatus"));
    status->setProperty("paneId", ID_INDICATOR_MIDI);
    status->setFrameStyle(QFrame::Panel | QFrame::Raised);
    status->setIndent(3);
    // At least 120 pixels, else the widest sample text plus 12 for frame and indent. If the widest
    // measures 150, the pane becomes 162 wide; if it measures 90, the sum is 102 and 120 stays.
    int width = 120;
    for (const char* text : StatusTexts())
        width = std::max(width, status->fontMetrics().horizontalAdvance(QLatin1String(text)) + 12);
    status->setFixedWidth(width);
    bar->addPermanentWidget(status);
    m_panes[4] = status;
    return true;
}

// Gives null for an index outside 0 to 4.
QLabel* CMainFrame::GetPane(int index) const {
    return index >= 0 && index < 5 ? m_panes[index] : nullptr;
}

// Takes text in the local 8-bit encoding. A null pointer leaves the pane unchanged.
void CMainFrame::SetStatusText(const char* text) {
    if (text == nullptr)
        return;
    SetStatusText(QString::fromLocal8Bit(text));
}

// A null string is ignored, but an empty one that is not null clears the pane. Before
// BuildStatusBar has run there is no pane, and the text is dropped without a signal.
void CMainFrame::SetStatusText(const QString& text) {
    if (text.isNull() || m_panes[4] == nullptr)
        return;
    m_panes[4]->setText(text);
    // Paints at once instead of waiting for the event loop, so the text appears even when the
    // caller goes on to keep the thread busy.
    m_panes[4]->repaint();
    emit statusTextShown(text);
}

QString CMainFrame::GetStatusText() const {
    return m_panes[4] ? m_panes[4]->text() : QString();
}

// On X11 a key event carries the lock state, so a change made while another program had the focus
// is picked up with the next key. With modifiers 0x12 both Caps Lock and Num Lock are on. An event
// with neither modifiers nor scan code was not filled in by X11 and says nothing about the locks,
// so the stored states stand.
void CMainFrame::UpdateLockIndicators(const QKeyEvent* event) {
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        (event->nativeModifiers() != 0 || event->nativeScanCode() != 0)) {
        m_bCapsLock = (event->nativeModifiers() & kX11LockMask) != 0;
        m_bNumLock = (event->nativeModifiers() & kX11NumLockMask) != 0;
    }
    // Pressing Caps Lock while it is off arrives without bit 0x02: the step above sets the flag to
    // false, and the flip here makes it true, so CAP appears. Auto-repeat is left out because
    // holding the key down would flip the flag back and forth.
    if (event->type() == QEvent::KeyPress && !event->isAutoRepeat()) {
        // The key state of a press is the one before it: follow the toggle.
        if (event->key() == Qt::Key_CapsLock)
            m_bCapsLock = !m_bCapsLock;
        else if (event->key() == Qt::Key_NumLock)
            m_bNumLock = !m_bNumLock;
        else if (event->key() == Qt::Key_ScrollLock)
            m_bScrollLock = !m_bScrollLock;
    }
    const bool on[3] = {m_bCapsLock, m_bNumLock, m_bScrollLock};
    for (int i = 0; i < 3; ++i)
        if (QLabel* pane = m_panes[1 + i])
            pane->setText(on[i] ? pane->property("indicatorText").toString() : QString());
}

// Qt delivers a key event to the window object before the widget, and this filter sees both; the
// isWidgetType test leaves out the first. Key events are merely observed and travel on. A drag
// event is consumed when it is over this window and OnFileDrag takes it; drags over other windows
// keep their normal handling.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        watched->isWidgetType())
        UpdateLockIndicators(static_cast<QKeyEvent*>(event));
    // A file dragged anywhere over the window is the window's, not an edit's
    // to paste as text.
    if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
        OnFileDrag(static_cast<QDropEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// ---- Commands --------------------------------------------------------------------------

QAction* CMainFrame::FindMenuAction(unsigned id) const {
    for (QAction* a : m_menuActions)
        if (a->data().toUInt() == id)
            return a;
    return nullptr;
}

QAction* CMainFrame::FindToolBarAction(unsigned id) const {
    for (QAction* a : m_toolBarActions)
        if (a->data().toUInt() == id)
            return a;
    return nullptr;
}

// An id without a menu entry is ignored. The toolbar button with the same id is not touched;
// FindToolBarAction reaches that one.
void CMainFrame::EnableMenuItem(unsigned id, bool enable) {
    if (QAction* a = FindMenuAction(id))
        a->setEnabled(enable);
}

// The new route may handle commands that nobody took before, so every button is judged again. This
// overwrites any enabled state a button was given separately.
void CMainFrame::SetAppRoute(AppRoute route) {
    m_appRoute = std::move(route);
    for (QAction* a : m_toolBarActions)
        a->setEnabled(IsCommandHandled(a->data().toUInt()));
}

// kFrameCommands has to list the same ids as the switch in OnCmdMsg. A case added to the switch
// alone would run from a menu, but its toolbar button would stay grey.
bool CMainFrame::HasCommandHandler(unsigned id) {
    return std::find(std::begin(kFrameCommands), std::end(kFrameCommands), id) !=
           std::end(kFrameCommands);
}

// Asks the same four parties as OnCommand without running anything. It tells whether a handler
// exists, not whether the command makes sense at the moment.
bool CMainFrame::IsCommandHandled(unsigned id) const {
    return CKestrelFormView::HasCommandHandler(id) || CKestrelDoc::HasCommandHandler(id) ||
           HasCommandHandler(id) || (m_appRoute.hasHandler && m_appRoute.hasHandler(id));
}

// The first to return true ends the search, so the form can take a command before the document or
// the frame sees it. An id that nobody takes has no effect.
void CMainFrame::OnCommand(unsigned id) {
    if (m_pView && m_pView->OnCmdMsg(id))
        return;
    if (m_pDocument && m_pDocument->OnCmdMsg(id))
        return;
    if (OnCmdMsg(id))
        return;
    if (m_appRoute.onCommand)
        m_appRoute.onCommand(id);
}

// Returns true for the frame's own commands even when the dock or bar concerned does not exist,
// which keeps them from reaching the application's route.
bool CMainFrame::OnCmdMsg(unsigned id) {
    switch (id) {
    case ID_HELP_FINDER:
    case ID_HELP:
    case ID_DEFAULT_HELP:
        OnHelp();
        return true;
    case ID_CONTEXT_HELP:
        // The next click shows the What's This text of the item clicked; for menu entries and
        // buttons that is the sentence set from CommandPart.
        QWhatsThis::enterWhatsThisMode();
        return true;
    case ID_VIEW_TOOLBAR:
        if (m_pToolBar)
            m_pToolBar->setVisible(!m_pToolBar->isVisible());
        return true;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        return true;
    case ID_VIEW_WAVEFORM:
        if (m_pWaveformDock)
            m_pWaveformDock->setVisible(!m_pWaveformDock->isVisible());
        return true;
    case ID_VIEW_MIDI_MONITOR:
        if (CMidiMonitorDock* monitor = GetMidiMonitorDock()) {
            monitor->setVisible(monitor->isHidden());
            // The monitor may share a tab with the waveform, where showing it does not bring it to
            // the front.
            if (!monitor->isHidden())
                monitor->raise();
        }
        return true;
    case ID_FILE_IMPORT_AUDIO:
        if (m_pAudioFiles)
            m_pAudioFiles->OnImportAudio();
        return true;
    case ID_FILE_EXPORT_AUDIO:
        if (m_pAudioFiles)
            m_pAudioFiles->OnExportAudio();
        return true;
    default:
        return false;
    }
}

// The help window is made at the first request and kept in m_pHelp for later ones.
void CMainFrame::OnHelp() {
    if (!m_pHelp)
        m_pHelp = new CHelpWindow(this);
    m_pHelp->ShowTopic();
}

// Needs the actions from BuildMenus. With two files the placeholder disappears, entries 0 and 1
// get their names and the rest are hidden; with none, just the placeholder remains. Files beyond
// ID_FILE_MRU_COUNT are not shown.
void CMainFrame::UpdateRecentFileMenu(const CRecentFileList& files) {
    const int count = std::min(files.GetCount(), ID_FILE_MRU_COUNT);
    m_pRecentPlaceholder->setVisible(count == 0);
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) {
        m_pRecentEntries[i]->setVisible(i < count);
        if (i < count)
            m_pRecentEntries[i]->setText(files.GetDisplayName(i));
    }
}

// Reads the document's state at the moment of the call, so it has to run again whenever the name
// or the modified state changes. A modified document titled Bass gives "*Bass - " followed by the
// application's name; without a document the name stands alone.
void CMainFrame::OnUpdateFrameTitle() {
    const QString app = CKestrelDoc::GetDocString(CKestrelDoc::windowTitle);
    // A star before the name: something would be lost on closing.
    const QString star = m_pDocument && m_pDocument->IsModified() ? QStringLiteral("*") : QString();
    setWindowTitle(m_pDocument ? star + m_pDocument->GetTitle() + QStringLiteral(" - ") + app : app);
}

// Serves drag enter, move and drop alike. Enter and move have to be accepted as well, since Qt
// delivers no drop where the drag was refused. False means the drag carries no file for us, and
// the widget under the pointer handles it as usual.
bool CMainFrame::OnFileDrag(QDropEvent* event) {
    QString path;
    if (m_pAudioFiles == nullptr || !CAudioFileCommands::DroppedFile(event->mimeData(), &path))
        return false;
    // Copy is forced because a source that is told its file was moved may delete the original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The path is captured by value, as the event and its data are gone when the timer fires. With
    // m_pAudioFiles as the context object, the call is dropped if that object is destroyed first.
    if (event->type() == QEvent::Drop) {
        // Once the drop has ended: opening may run a dialog.
        QTimer::singleShot(0, m_pAudioFiles, [files = m_pAudioFiles, path] { files->OpenDropped(path); });
    }
    return true;
}

// Either question can be answered with a refusal, which ignores the event and keeps the window
// open. Nothing is closed until both have agreed, so a cancelled close leaves the help window open
// as well.
void CMainFrame::closeEvent(QCloseEvent* event) {
    // The document first, then the other windows.
    if (m_pDocument && !m_pDocument->SaveModified()) {
        event->ignore();
        return;
    }
    if (m_appRoute.canClose && !m_appRoute.canClose()) {
        event->ignore();
        return;
    }
    if (m_pHelp)
        m_pHelp->close();
    QMainWindow::closeEvent(event);
}
