/*
 * Shows one disk image in its own window: a tree of sounds, halves and wavesamples beside the
 * image's configuration, with commands to save it, export a wavesample or move sounds. The window
 * keeps its own copy of the image together with a path and a modified flag, and ShowImage rebuilds
 * the display from these after a load, a store or a replacement. Tree items carry the numbers of
 * what they stand for, and the commands read the current item to find their target. Transfers to
 * and from the sampler are left to the hooks given by SetHooks. A close passes through CanClose
 * unless CloseWithoutAsking was used.
 */
#include "app/CSoundLibraryWnd.h"

#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "audio/WaveTableFile.h"
#include "ui/Message.h"
#include "mirage/MirConfigParams.h"
#include "mirage/ParameterTable.h"
#include "sounds/FileBytes.h"
#include "ui/Prompts.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using kestrel::DiskImage;
using kestrel::KeyboardHalf;
using kestrel::Sound;
using kestrel::SoundHalf;

namespace {

// Stored in column 0 of each tree item: the sound counted from 1, the half (-1 for the whole
// sound, 0 lower, 1 upper) and the wavesample counted from 1, with 0 on sound and half items.
constexpr int kSoundRole = Qt::UserRole;
constexpr int kHalfRole = Qt::UserRole + 1;
constexpr int kWavesampleRole = Qt::UserRole + 2;

// The largest wave table the document holds (as a WAV file gives it).
constexpr size_t kMaxTableSamples = 65535;

QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

QString Count(size_t n) {
    return FromStd(kestrel::GroupedNumber(n));
}

// Anything but 1 gives the lower half, so the -1 of a whole-sound item has to be ruled out before
// calling, as SelectedHalfData does.
KeyboardHalf HalfOf(int half) {
    return half == 1 ? KeyboardHalf::Upper : KeyboardHalf::Lower;
}

QString HalfTitle(int half) {
    return half == 1 ? QStringLiteral("Upper half") : QStringLiteral("Lower half");
}

} // namespace

// The order matters: BuildMenus adds actions to the tree that BuildWindow makes, and ShowImage
// ends in UpdateActions, which uses the actions BuildMenus makes.
CSoundLibraryWnd::CSoundLibraryWnd(CKestrelDoc* document, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_pDocument(document) {
    setObjectName(QStringLiteral("CSoundLibraryWnd"));
    // An accepted close deletes the window, so it must be created with new, and a plain pointer to
    // it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildWindow();
    BuildMenus();
    ShowImage();
    resize(980, 640);
}

CSoundLibraryWnd::~CSoundLibraryWnd() = default;

// Both ends are written even for a single page, so page 7 alone gives 7–7. FillSlot tests for that
// case itself in its list of unused pages.
QString CSoundLibraryWnd::PagesText(const kestrel::PageRange& pages) {
    return QStringLiteral("%1\u2013%2").arg(pages.first).arg(pages.last);
}

// Until this is called the commands that depend on a hook are greyed; the update enables those
// whose hook is now set.
void CSoundLibraryWnd::SetHooks(Hooks hooks) {
    m_hooks = std::move(hooks);
    UpdateActions();
}

// ---- Window ----------------------------------------------------------------------------

void CSoundLibraryWnd::BuildWindow() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    m_pSystem = new QLabel(central);
    m_pSystem->setObjectName(QStringLiteral("systemText"));
    m_pSystem->setWordWrap(true);
    layout->addWidget(m_pSystem);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    m_pTree = new QTreeWidget(splitter);
    m_pTree->setObjectName(QStringLiteral("soundTree"));
    m_pTree->setHeaderLabels({QStringLiteral("Sound"), QStringLiteral("Pages"),
                              QStringLiteral("Samples"), QStringLiteral("Loop"),
                              QStringLiteral("Loop Pages"), QStringLiteral("Top Key")});
    m_pTree->setRootIsDecorated(true);
    m_pTree->setUniformRowHeights(true);
    // The tree's context menu is simply its own list of actions, which BuildMenus fills.
    m_pTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pTree->header()->setStretchLastSection(false);
    // What can be sent or exported depends on the current item, so the actions are worked out
    // again at each change of it.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Sound and half items hold 0 here, so a double click on them does not touch the wave
        // table.
        if (item != nullptr && item->data(0, kWavesampleRole).toInt() > 0)
            OpenWavesampleAsWaveTable();
    });

    auto* box = new QGroupBox(QStringLiteral("Configuration"), splitter);
    auto* boxLayout = new QVBoxLayout(box);
    m_pConfiguration = new QTableWidget(box);
    m_pConfiguration->setObjectName(QStringLiteral("configurationTable"));
    m_pConfiguration->setColumnCount(2);
    m_pConfiguration->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    m_pConfiguration->verticalHeader()->hide();
    m_pConfiguration->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pConfiguration->setSelectionMode(QAbstractItemView::NoSelection);
    m_pConfiguration->setWordWrap(false);
    m_pConfiguration->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pConfiguration->horizontalHeader()->setStretchLastSection(true);
    boxLayout->addWidget(m_pConfiguration);
    // Both widgets already have the splitter as parent; adding them again fixes the tree at index
    // 0 and the box at index 1, which the stretch factors below refer to. Extra width is then
    // shared about 3 to 1 in the tree's favour.
    splitter->addWidget(m_pTree);
    splitter->addWidget(box);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
}

// Makes one action per command from a table, then places the same action objects in the menus, the
// toolbar and the tree's context menu. Enabling or disabling an action in UpdateActions therefore
// shows in each of these places at once.
void CSoundLibraryWnd::BuildMenus() {
    struct Entry {
        Command command;
        const char* text;
        QKeySequence keys;
        const char* tip;
    };
    const Entry entries[] = {
        {NewImage, "&New Image", QKeySequence(), "Open a new, empty disk image in a window of its own"},
        {OpenImage, "&Open Image...", QKeySequence(), "Open another disk image"},
        {Save, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), "Write the image to its file"},
        {SaveAs, "Save &As...", QKeySequence(), "Write the image to a new file"},
        {Close, "&Close", QKeySequence(Qt::CTRL | Qt::Key_W), "Close this window"},
        {ExportWavesample, "&Export Wavesample as WAV...", QKeySequence(),
         "Write the selected wavesample to a WAV file"},
        {OpenWavesampleInForm, "&Open Wavesample in the Form", QKeySequence(),
         "Make the selected wavesample the wave table of the main window"},
        {SendSound, "Send Sound to &Sampler...", QKeySequence(),
         "Load the selected sound, both halves, into the sampler"},
        {SendLowerHalf, "Send &Lower Half...", QKeySequence(),
         "Load the lower half of the selected sound into the sampler"},
        {SendUpperHalf, "Send &Upper Half...", QKeySequence(),
         "Load the upper half of the selected sound into the sampler"},
        {BackUpIntoSlot, "&Back Up Sampler into Slot...", QKeySequence(),
         "Fetch the sound the sampler holds into a slot of this image"},
    };
    for (const Entry& e : entries) {
        auto* action = new QAction(QString::fromUtf8(e.text), this);
        // The name holds the command's number, so reordering the enumeration changes the names by
        // which actions can be looked up.
        action->setObjectName(QStringLiteral("command%1").arg(int(e.command)));
        action->setStatusTip(QString::fromUtf8(e.tip));
        if (!e.keys.isEmpty())
            action->setShortcut(e.keys);
        // Copied for the lambda, because the entry belongs to a local array that is gone when the
        // action is triggered.
        const Command command = e.command;
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
        m_actions[e.command] = action;
    }
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({m_actions[NewImage], m_actions[OpenImage]});
    file->addSeparator();
    file->addActions({m_actions[Save], m_actions[SaveAs]});
    file->addSeparator();
    file->addAction(m_actions[Close]);
    QMenu* sound = menuBar()->addMenu(QStringLiteral("&Sound"));
    sound->addActions({m_actions[SendSound], m_actions[SendLowerHalf], m_actions[SendUpperHalf]});
    sound->addSeparator();
    sound->addAction(m_actions[BackUpIntoSlot]);
    QMenu* wave = menuBar()->addMenu(QStringLiteral("&Wavesample"));
    wave->addActions({m_actions[ExportWavesample], m_actions[OpenWavesampleInForm]});

    QToolBar* tools = addToolBar(QStringLiteral("Sound Library"));
    tools->setObjectName(QStringLiteral("libraryToolBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addActions({m_actions[SendSound], m_actions[BackUpIntoSlot]});
    tools->addSeparator();
    tools->addActions({m_actions[ExportWavesample], m_actions[OpenWavesampleInForm]});

    m_pTree->addActions({m_actions[SendSound], m_actions[SendLowerHalf], m_actions[SendUpperHalf],
                         m_actions[ExportWavesample], m_actions[OpenWavesampleInForm]});
}

// ---- Showing the image ---------------------------------------------------------------

void CSoundLibraryWnd::ShowImage() {
    // Read before the tree is cleared, because clearing deletes the items these numbers come from.
    const int sound = SelectedSound();
    const int half = SelectedHalf();
    const int wavesample = SelectedWavesample();
    m_pSystem->setText(FromStd(m_image.OperatingSystemText()));
    // Said loudly: a disk without a system is fine for MIDI but not for the drive.
    QFont font = m_pSystem->font();
    font.setBold(!m_image.HoldsOperatingSystem());
    m_pSystem->setFont(font);

    m_pTree->clear();
    for (int s = 1; s <= DiskImage::kSoundSlots; ++s) {
        auto* item = new QTreeWidgetItem(m_pTree);
        FillSlot(item, s);
    }
    m_pTree->expandAll();
    for (int c = 0; c < m_pTree->columnCount(); ++c)
        m_pTree->resizeColumnToContents(c);
    FillConfiguration();
    // Falls back to the first sound when nothing was selected or the old place is gone. If an
    // upper-half wavesample was selected and its sound is now blank, the slot has no children,
    // Select fails and Sound 1 becomes current.
    if (sound == 0 || !Select(sound, half, wavesample))
        m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
    UpdateTitle();
    UpdateActions();
}

// Fills one slot's branch. The order of the children is a rule that Select relies on: the lower
// half is child 0, the upper half child 1, and wavesample n is child n - 1 of its half.
void CSoundLibraryWnd::FillSlot(QTreeWidgetItem* item, int s) {
    Sound sound;
    m_image.GetSound(s, sound);
    item->setText(0, QStringLiteral("Sound %1").arg(s));
    item->setData(0, kSoundRole, s);
    item->setData(0, kHalfRole, -1);
    item->setData(0, kWavesampleRole, 0);
    // An empty slot keeps its top-level item but gets no children, so it can still be chosen as a
    // target while selecting a half in it fails.
    if (sound.IsBlank()) {
        item->setText(1, QStringLiteral("empty"));
        return;
    }
    for (int half : {0, 1}) {
        const SoundHalf& h = sound.Half(HalfOf(half));
        auto* halfItem = new QTreeWidgetItem(item);
        halfItem->setText(0, HalfTitle(half));
        halfItem->setData(0, kSoundRole, s);
        halfItem->setData(0, kHalfRole, half);
        halfItem->setData(0, kWavesampleRole, 0);
        // A blank half still has its item, only without wavesamples; leaving it out would move the
        // upper half to index 0.
        if (h.IsBlank()) {
            halfItem->setText(1, QStringLiteral("blank"));
            continue;
        }
        // Ranges no wavesample covers, with a single page written as one number: pages 5 to 5 and
        // 8 to 12 give "unused: 5, 8–12".
        QStringList unused;
        for (const kestrel::PageRange& r : h.UncoveredPages())
            unused << (r.first == r.last ? QString::number(r.first) : PagesText(r));
        halfItem->setText(1, unused.isEmpty() ? QStringLiteral("every page used")
                                              : QStringLiteral("unused: ") + unused.join(", "));
        const std::vector<int> covering = h.CoveringWavesamples();
        for (int n = 1; n <= MirProgramData::kWavesamples; ++n) {
            const kestrel::WavesampleSummary w = h.Wavesample(n);
            auto* ws = new QTreeWidgetItem(halfItem);
            ws->setText(0, QStringLiteral("Wavesample %1").arg(n));
            ws->setData(0, kSoundRole, s);
            ws->setData(0, kHalfRole, half);
            ws->setData(0, kWavesampleRole, n);
            QString pages = PagesText(w.pages);
            // A wavesample that is not among the covering ones is marked with the first covering
            // one that contains its pages. With wavesample 1 covering pages 0 to 31, wavesample 2
            // on pages 0 to 15 reads "0–15 (within 1)".
            if (std::find(covering.begin(), covering.end(), n) == covering.end()) {
                // Within another's pages: the same memory, moved with that one.
                for (int other : covering)
                    if (h.Wavesample(other).pages.Contains(w.pages)) {
                        pages += QStringLiteral(" (within %1)").arg(other);
                        break;
                    }
            }
            ws->setText(1, pages);
            ws->setText(2, Count(w.samples));
            ws->setText(3, w.loop ? QStringLiteral("on") : QStringLiteral("off"));
            ws->setText(4, PagesText(w.loopPages));
            ws->setText(5, QString::number(w.topKey));
            for (int c = 1; c < 6; ++c)
                ws->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

// Writes one row per entry of the configuration layout, then sizes the columns to the text. It can
// be run again for a new image, since the table deletes an item when setItem replaces it.
void CSoundLibraryWnd::FillConfiguration() {
    const auto& layout = DiskImage::ConfigurationLayout();
    // Set before the loop, because setItem needs the row to exist.
    m_pConfiguration->setRowCount(static_cast<int>(layout.size()));
    int row = 0;
    for (const DiskImage::ConfigurationEntry& e : layout) {
        const kestrel::ParameterInfo* p = kestrel::FindParameter(e.parameter);
        const int v = m_image.ConfigurationValue(e.parameter);
        // A parameter missing from the table of parameters still gets a row, under the general
        // name and its number.
        QString name = p != nullptr ? QString::fromLatin1(p->name) : QStringLiteral("Parameter");
        name += QStringLiteral(" (%1)").arg(e.parameter);
        QString value = QString::number(v);
        if (e.parameter == 82)
            value = QString::number(v + 1); // kept 0-based, shown as the sampler counts
        else if (e.parameter == 75)
            value = v != 0 ? QStringLiteral("Mic") : QStringLiteral("Line");
        else if (p != nullptr && p->kind == kestrel::ParamKind::Switch)
            value = v != 0 ? QStringLiteral("on") : QStringLiteral("off");
        auto* nameItem = new QTableWidgetItem(name);
        auto* valueItem = new QTableWidgetItem(value);
        valueItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_pConfiguration->setItem(row, 0, nameItem);
        m_pConfiguration->setItem(row, 1, valueItem);
        ++row;
    }
    m_pConfiguration->resizeRowsToContents();
    // The whole of every name and value, without a horizontal scroll bar.
    const QFontMetrics metrics(m_pConfiguration->font());
    // Starts from the headings so that a column is not narrower than its own title.
    int names = metrics.horizontalAdvance(QStringLiteral("Parameter"));
    int values = metrics.horizontalAdvance(QStringLiteral("Value"));
    for (int r = 0; r < m_pConfiguration->rowCount(); ++r) {
        names = std::max(names, metrics.horizontalAdvance(m_pConfiguration->item(r, 0)->text()));
        values = std::max(values, metrics.horizontalAdvance(m_pConfiguration->item(r, 1)->text()));
    }
    constexpr int kCellPadding = 24;
    m_pConfiguration->setColumnWidth(0, names + kCellPadding);
    m_pConfiguration->setColumnWidth(1, values + kCellPadding);
    // The minimum leaves room for both columns, the vertical scroll bar and the frame on both
    // sides. With texts 120 and 40 wide the columns are 144 and 64, so the minimum is 208 plus the
    // scroll bar and the frame.
    m_pConfiguration->setMinimumWidth(names + values + 2 * kCellPadding +
                                      m_pConfiguration->verticalScrollBar()->sizeHint().width() +
                                      2 * m_pConfiguration->frameWidth());
}

QString CSoundLibraryWnd::GetTitle() const {
    return m_pathName.isEmpty() ? QStringLiteral("New Disk Image") : QFileInfo(m_pathName).fileName();
}

void CSoundLibraryWnd::UpdateTitle() {
    // Qt replaces [*] with its mark for unsaved changes when the window is flagged as modified, so
    // the placeholder has to be in the title before the flag is set.
    setWindowTitle(GetTitle() + QStringLiteral("[*] - Sound Library"));
    setWindowModified(m_bModified);
    // Sent at each refresh, also when only the modified flag changed or the title is the same as
    // before.
    emit titleChanged();
}

void CSoundLibraryWnd::SetModified(bool modified) {
    m_bModified = modified;
    UpdateTitle();
}

// Enables the commands that depend on a hook or on the selection; New, Open and Back Up need just
// their hook, while Save, Save As and Close are left alone. The actions must exist already, so it
// cannot run before BuildMenus.
void CSoundLibraryWnd::UpdateActions() {
    const int sound = SelectedSound();
    Sound s;
    // The sound is fetched only for a valid number. The half checks below read it behind
    // haveSound, so they do not look at a sound that was not filled in.
    const bool haveSound = sound > 0 && m_image.GetSound(sound, s) && !s.IsBlank();
    const bool send = static_cast<bool>(m_hooks.send);
    SoundHalf h;
    // Needs a wavesample item inside a half that has data; a sound or half item is not enough.
    const bool wave = SelectedWavesample() > 0 && SelectedHalfData(h);
    m_actions[NewImage]->setEnabled(static_cast<bool>(m_hooks.newImage));
    m_actions[OpenImage]->setEnabled(static_cast<bool>(m_hooks.openImage));
    m_actions[SendSound]->setEnabled(send && haveSound);
    m_actions[SendLowerHalf]->setEnabled(send && haveSound && !s.Lower().IsBlank());
    m_actions[SendUpperHalf]->setEnabled(send && haveSound && !s.Upper().IsBlank());
    m_actions[BackUpIntoSlot]->setEnabled(static_cast<bool>(m_hooks.backUp));
    m_actions[ExportWavesample]->setEnabled(wave);
    m_actions[OpenWavesampleInForm]->setEnabled(wave);
}

// ---- Loading, storing, saving -----------------------------------------------------------

bool CSoundLibraryWnd::LoadImage(const QString& path) {
    // Loaded into a local image, so that a file that cannot be read leaves the image, the path and
    // the modified flag as they were.
    DiskImage image;
    std::string error;
    if (!image.Load(QFile::encodeName(path).toStdString(), error)) {
        Tell(QStringLiteral("Cannot open %1.\n%2").arg(QFileInfo(path).fileName(), FromStd(error)));
        return false;
    }
    m_image = std::move(image);
    m_pathName = QFileInfo(path).absoluteFilePath();
    m_bModified = false;
    // Drops the selection so that ShowImage starts at the first sound and does not carry the old
    // image's place over.
    m_pTree->setCurrentItem(nullptr);
    ShowImage();
    return true;
}

// Starts an empty image without a path, which makes the next DoSave ask for a file name. Like
// LoadImage, it drops the old image without a question.
void CSoundLibraryWnd::ShowNewImage() {
    m_image = DiskImage();
    m_pathName.clear();
    m_bModified = false;
    m_pTree->setCurrentItem(nullptr);
    ShowImage();
}

// Puts a whole sound into a slot and, if one is given, the configuration with it. When the slot
// refuses the sound, the error is shown and neither the configuration nor the modified flag is
// touched.
bool CSoundLibraryWnd::StoreSound(int slot, const Sound& sound, const uint8_t* configuration,
                                  size_t configurationLength) {
    std::string error;
    if (!m_image.SetSound(slot, sound, error)) {
        Tell(FromStd(error));
        return false;
    }
    // A null pointer or a length of 0 means that the image keeps its own configuration.
    if (configuration != nullptr && configurationLength > 0)
        m_image.SetConfigurationFromReply(configuration, configurationLength);
    m_bModified = true;
    ShowImage();
    // Comes after ShowImage, which has made new items and restored the earlier selection; this
    // moves it to the slot just filled.
    Select(slot);
    return true;
}

// Like StoreSound for one half. The half itself says whether it is the lower or the upper one, and
// the configuration stays as it is.
bool CSoundLibraryWnd::StoreHalf(int slot, const SoundHalf& half) {
    std::string error;
    if (!m_image.SetHalf(slot, half, error)) {
        Tell(FromStd(error));
        return false;
    }
    m_bModified = true;
    ShowImage();
    Select(slot, half.Which() == KeyboardHalf::Upper ? 1 : 0);
    return true;
}

// Swaps the contents but keeps the path, so a later save goes to the same file. The caller decides
// whether the new contents count as unsaved.
void CSoundLibraryWnd::ReplaceImage(const DiskImage& image, bool modified) {
    m_image = image;
    m_bModified = modified;
    ShowImage();
}

// Returns true only when the image was written. On failure the modified flag stays set, so closing
// the window asks again.
bool CSoundLibraryWnd::DoSave() {
    if (m_pathName.isEmpty())
        return DoSaveAs();
    std::string error;
    if (!m_image.Save(QFile::encodeName(m_pathName).toStdString(), error)) {
        Tell(FromStd(error));
        return false;
    }
    SetModified(false);
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(GetTitle()), 5000);
    return true;
}

// A path passed in skips the prompt. False means that the user cancelled or the file could not be
// written.
bool CSoundLibraryWnd::DoSaveAs(const QString& requested) {
    QString path = requested;
    if (path.isEmpty()) {
        const QString proposed =
            m_pathName.isEmpty() ? QStringLiteral("Mirage.img") : m_pathName;
        path = kestrel::PromptFile(this, QStringLiteral("Save Disk Image As"), false, proposed,
                                   {QStringLiteral("Mirage Disk Image (*.img)")},
                                   QStringLiteral("img"));
        if (path.isEmpty())
            return false;
    }
    std::string error;
    if (!m_image.Save(QFile::encodeName(path).toStdString(), error)) {
        Tell(FromStd(error));
        return false;
    }
    // Taken over only after a successful write, so a failed Save As leaves the window tied to its
    // earlier file.
    m_pathName = QFileInfo(path).absoluteFilePath();
    SetModified(false);
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(GetTitle()), 5000);
    return true;
}

// Returns whether the window may go. An unmodified image needs no question, and Discard leaves the
// modified flag set, so a later call asks again.
bool CSoundLibraryWnd::CanClose() {
    if (!m_bModified)
        return true;
    const int answer = kestrel::AskSaveChanges(
        this, QStringLiteral("The disk image %1 has changes that are not saved.\n"
                             "Save them before it is closed?")
                  .arg(GetTitle()));
    // The result of the save decides: cancelling the file prompt of a new image, or a failed
    // write, keeps the window open.
    if (answer == QMessageBox::Save)
        return DoSave();
    return answer == QMessageBox::Discard;
}

// For a caller that has already settled the unsaved changes: the flag makes closeEvent skip its
// question.
void CSoundLibraryWnd::CloseWithoutAsking() {
    m_bAsked = true;
    close();
}

void CSoundLibraryWnd::closeEvent(QCloseEvent* event) {
    if (!m_bAsked && !CanClose()) {
        event->ignore();
        return;
    }
    // Together with WA_DeleteOnClose, accepting the event leads to the window's deletion.
    event->accept();
}

// ---- Selection ---------------------------------------------------------------------------

int CSoundLibraryWnd::SelectedSound() const {
    const QTreeWidgetItem* item = m_pTree->currentItem();
    return item ? item->data(0, kSoundRole).toInt() : 0;
}

// Gives -1 both for a whole-sound item and when nothing is selected, so callers that must tell
// these apart check SelectedSound as well.
int CSoundLibraryWnd::SelectedHalf() const {
    const QTreeWidgetItem* item = m_pTree->currentItem();
    return item ? item->data(0, kHalfRole).toInt() : -1;
}

int CSoundLibraryWnd::SelectedWavesample() const {
    const QTreeWidgetItem* item = m_pTree->currentItem();
    return item ? item->data(0, kWavesampleRole).toInt() : 0;
}

// Walks down by position, relying on the order FillSlot creates: sound 2, half 1, wavesample 3 is
// top-level item 1, its child 1, then child 2. A negative half stops at the sound and a wavesample
// of 0 at the half. If a step finds no item, it returns false and the selection stays as it was.
bool CSoundLibraryWnd::Select(int sound, int half, int wavesample) {
    QTreeWidgetItem* item = m_pTree->topLevelItem(sound - 1);
    if (item == nullptr)
        return false;
    if (half >= 0) {
        item = item->child(half);
        if (item == nullptr)
            return false;
        if (wavesample > 0) {
            item = item->child(wavesample - 1);
            if (item == nullptr)
                return false;
        }
    }
    m_pTree->setCurrentItem(item);
    return true;
}

// The output is meant to be used only on true; a blank half gives false even though it was
// fetched.
bool CSoundLibraryWnd::SelectedHalfData(SoundHalf& half) const {
    const int sound = SelectedSound();
    const int which = SelectedHalf();
    if (sound == 0 || which < 0 || !m_image.GetHalf(sound, HalfOf(which), half))
        return false;
    return !half.IsBlank();
}

// ---- Wavesamples -------------------------------------------------------------------------

uint32_t CSoundLibraryWnd::ImageSampleRate() const {
    const int value = m_image.ConfigurationValue(73);
    // Checked at full width before the cast to eight bits, which would turn 300 into 44 and give a
    // rate for a value the image does not hold.
    if (value >= MirConfigParams::GetSampleTimeAdjustMin() &&
        value <= MirConfigParams::GetSampleTimeAdjustMax())
        return kestrel::SampleTimeToRate(static_cast<uint8_t>(value));
    // An image with no configuration of its own: the sampler's, as last fetched.
    return m_pDocument != nullptr ? m_pDocument->GetConfigParams().SampleTimeToRate()
                                  : kestrel::SampleTimeToRate(0);
}

// Writes the selected wavesample to a WAV file, asking for a name when none is passed in. False
// covers a selection without a wavesample, a cancelled prompt and a failed write.
bool CSoundLibraryWnd::ExportWavesampleAsWav(const QString& requested) {
    SoundHalf half;
    const int n = SelectedWavesample();
    if (n == 0 || !SelectedHalfData(half))
        return false;
    QString path = requested;
    if (path.isEmpty()) {
        const QString base = m_pathName.isEmpty() ? QStringLiteral("Mirage")
                                                  : QFileInfo(m_pathName).completeBaseName();
        const QString proposed = QStringLiteral("%1 sound %2 %3 %4.wav")
                                     .arg(base)
                                     .arg(SelectedSound())
                                     .arg(QLatin1String(kestrel::HalfName(half.Which())))
                                     .arg(n);
        // The prompt proposes the image's own folder; a new image has none, so just the file name
        // is offered.
        path = kestrel::PromptFile(this, QStringLiteral("Export Wavesample as WAV"), false,
                                   m_pathName.isEmpty()
                                       ? proposed
                                       : QFileInfo(m_pathName).absolutePath() + '/' + proposed,
                                   {QStringLiteral("WAV File (*.wav)")}, QStringLiteral("wav"));
        if (path.isEmpty())
            return false;
    }
    const std::vector<uint8_t> bytes = half.WavesampleBytes(n);
    MirWaveTable table;
    // SetSamples takes over the array, so the bytes are copied out of the vector into one it can
    // own.
    auto samples = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), samples.get());
    table.SetSamples(std::move(samples), static_cast<uint32_t>(bytes.size()),
                     static_cast<int32_t>(ImageSampleRate()));
    const kestrel::FileResult result =
        kestrel::SaveWaveTableFile(table, QFile::encodeName(path).toStdString());
    // Shown before the result is tested, so messages that come with a successful save reach the
    // user as well.
    for (const std::string& text : result.Messages())
        kestrel::ShowMessage(text);
    if (!result.Ok())
        return false;
    statusBar()->showMessage(
        QStringLiteral("Wrote %1 samples to %2").arg(Count(bytes.size()), QFileInfo(path).fileName()),
        5000);
    return true;
}

// Replaces the document's wave table with the selected wavesample, refreshes the views and labels
// the source in the form. It needs a document, unlike the export.
bool CSoundLibraryWnd::OpenWavesampleAsWaveTable() {
    SoundHalf half;
    const int n = SelectedWavesample();
    if (n == 0 || !SelectedHalfData(half) || m_pDocument == nullptr)
        return false;
    std::vector<uint8_t> bytes = half.WavesampleBytes(n);
    // A wavesample of 256 pages has 256 x 256 = 65,536 samples, one more than the table holds, so
    // resizing drops the last one.
    const bool cut = bytes.size() > kMaxTableSamples;
    if (cut)
        bytes.resize(kMaxTableSamples);
    auto samples = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), samples.get());
    m_pDocument->GetWaveTable().SetSamples(std::move(samples), static_cast<uint32_t>(bytes.size()),
                                           static_cast<int32_t>(ImageSampleRate()));
    // Follows SetSamples, so that the views are told once the new samples are in place.
    m_pDocument->UpdateAllViews();
    CKestrelApp* app = GetKestrelApp();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    // The wave table is already replaced by now. Without an application, frame or view just the
    // label and the main window's status text are skipped, and the result is still true.
    if (CKestrelFormView* view = frame ? frame->GetActiveView() : nullptr) {
        view->m_strFrom = QStringLiteral("Disk Image");
        view->UpdateData(false);
    }
    if (frame != nullptr)
        frame->SetStatusText(QStringLiteral("Opened wavesample %1").arg(n));
    statusBar()->showMessage(QStringLiteral("Sound %1, %2 half, wavesample %3 is now the wave table")
                                 .arg(SelectedSound())
                                 .arg(QLatin1String(kestrel::HalfName(half.Which())))
                                 .arg(n),
                             5000);
    // Shortening counts as success: the notice comes last, after the table is in use, and does not
    // change the result.
    if (cut)
        Tell(QStringLiteral("Wavesample %1 covers all 256 pages (65,536 samples), but a wave "
                            "table holds at most 65,535: its last sample was left out.")
                 .arg(n));
    return true;
}

// ---- Commands ------------------------------------------------------------------------------

void CSoundLibraryWnd::OnCommand(Command command) {
    switch (command) {
    case NewImage:
        if (m_hooks.newImage)
            m_hooks.newImage();
        return;
    case OpenImage:
        if (m_hooks.openImage)
            m_hooks.openImage();
        return;
    case Save:
        DoSave();
        return;
    case SaveAs:
        DoSaveAs();
        return;
    case Close:
        // Goes through closeEvent, so unsaved changes are asked about just as with the window's
        // own close button.
        close();
        return;
    case ExportWavesample:
        ExportWavesampleAsWav();
        return;
    case OpenWavesampleInForm:
        OpenWavesampleAsWaveTable();
        return;
    case SendSound:
    case SendLowerHalf:
    case SendUpperHalf:
        // The sound comes from whichever level is selected, while the command alone picks the
        // half: -1 for both, 0 lower, 1 upper, the same codes the tree items use.
        if (m_hooks.send && SelectedSound() > 0)
            m_hooks.send(*this, SelectedSound(),
                         command == SendSound ? -1 : command == SendLowerHalf ? 0 : 1);
        return;
    case BackUpIntoSlot:
        // Passes the selected slot as it is, including 0 when nothing is selected, so the hook has
        // to accept 0.
        if (m_hooks.backUp)
            m_hooks.backUp(*this, SelectedSound());
        return;
    // No entry in BuildMenus uses this value; the case is here so that the switch names it without
    // a default.
    case CommandCount:
        return;
    }
}

void CSoundLibraryWnd::Tell(const QString& text) const {
    kestrel::ShowMessage(text.toStdString());
}
