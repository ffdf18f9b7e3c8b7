/*
 * Lists the messages of a system-exclusive file that was parsed beforehand and passes chosen ones
 * on. The constructor takes the file over into m_file, and the summary, the list, the button
 * states and both loads read from there. A load finds the first message of a kind through First,
 * decodes it, and writes it either to the document's parameters, followed by a change notice, or
 * to one half of a Sound Library slot. Sending is left to a hook set from outside, which gets the
 * whole file.
 */
#include "app/CSysExImportDlg.h"

#include "app/CKestrelApp.h"
#include "app/CKestrelDoc.h"
#include "app/CMainFrame.h"
#include "app/CSoundLibraryWnd.h"
#include "app/SoundCommands.h"
#include "ui/Message.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

using kestrel::SysExKind;

namespace {

// Joins a count and its noun; zero takes the plural too. A final y becomes ies unless the word
// ends in ay, so 2 with "configuration reply" gives "2 configuration replies", while 1 leaves the
// word alone.
QString Plural(size_t n, const char* one) {
    QString word = QString::fromLatin1(one);
    if (n != 1)
        word = word.endsWith(QLatin1Char('y')) && !word.endsWith(QLatin1String("ay"))
                   ? word.left(word.size() - 1) + QStringLiteral("ies")
                   : word + QLatin1Char('s');
    return QStringLiteral("%1 %2").arg(n).arg(word);
}

} // namespace

QString CSysExImportDlg::SummaryText(const kestrel::SysExFile& file) {
    // The order here is the order of the parts in the summary. A kind left out of this array would
    // still count in the total but go unnamed.
    const SysExKind kinds[] = {SysExKind::ConfigurationReply, SysExKind::LowerProgramDump,
                               SysExKind::UpperProgramDump, SysExKind::WaveTableDump,
                               SysExKind::ParameterReport, SysExKind::Other};
    QStringList parts;
    for (SysExKind kind : kinds) {
        const size_t n = file.Count(kind);
        if (n == 0)
            continue;
        parts << (kind == SysExKind::Other ? Plural(n, "other message")
                                           : Plural(n, kestrel::SysExKindName(kind)));
    }
    QString text = Plural(file.Messages().size(), "message");
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    return text + QLatin1Char('.');
}

CSysExImportDlg::CSysExImportDlg(kestrel::SysExFile file, const QString& fileName,
                                 CSoundCommands& commands, QWidget* parent)
    : QDialog(parent), m_file(std::move(file)), m_commands(commands) {
    setObjectName(QStringLiteral("CSysExImportDlg"));
    setWindowTitle(QStringLiteral("Import System Exclusive"));
    auto* layout = new QVBoxLayout(this);

    // Both texts go in with one arg call, so a file name that itself contains %2 is not mistaken
    // for a place marker.
    QString summary = QStringLiteral("%1 holds %2").arg(fileName, SummaryText(m_file));
    const std::string note = m_file.ReadingNote();
    if (!note.empty())
        summary += QLatin1Char('\n') + QString::fromStdString(note);
    m_pSummary = new QLabel(summary, this);
    m_pSummary->setWordWrap(true);
    layout->addWidget(m_pSummary);

    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Kind"), QStringLiteral("What it holds")});
    for (size_t i = 0; i < m_file.Messages().size(); ++i) {
        const auto& m = m_file.Messages()[i];
        auto* item = new QTreeWidgetItem(m_pList);
        item->setText(0, QString::number(i + 1));
        item->setText(1, QString::fromLatin1(kestrel::SysExKindName(m_file.KindOf(i))));
        item->setText(2, QString::fromStdString(kestrel::DescribeSysEx(m.data(), m.size())));
    }
    m_pList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_pList, 1);

    // These two flags mirror the checks the load methods make themselves, so a load button is
    // enabled only when there is a message for it to work on.
    const bool programs = m_file.Count(SysExKind::LowerProgramDump) > 0 ||
                          m_file.Count(SysExKind::UpperProgramDump) > 0;
    const bool configuration = m_file.Count(SysExKind::ConfigurationReply) > 0;

    auto* row = new QHBoxLayout;
    m_pLoadDocument = new QPushButton(QStringLiteral("Load into &Form"), this);
    m_pLoadDocument->setToolTip(
        QStringLiteral("The configuration and the program data become the main window's values"));
    m_pLoadDocument->setEnabled(programs || configuration);
    connect(m_pLoadDocument, &QPushButton::clicked, this, [this] { LoadIntoDocument(); });
    row->addWidget(m_pLoadDocument);
    m_pLoadLibrary = new QPushButton(QStringLiteral("Load Program Data into Sound &Library"), this);
    m_pLoadLibrary->setToolTip(QStringLiteral(
        "The program data go into the chosen sound of the Sound Library; its wave memory stays"));
    m_pLoadLibrary->setEnabled(programs);
    m_pSlot = new QComboBox(this);
    m_pSlot->addItems({QStringLiteral("Sound 1"), QStringLiteral("Sound 2"), QStringLiteral("Sound 3")});
    m_pSlot->setEnabled(programs);
    // The box counts from 0 and the slots from 1, so the first entry, index 0, becomes slot 1.
    connect(m_pLoadLibrary, &QPushButton::clicked, this,
            [this] { LoadIntoSoundLibrary(m_pSlot->currentIndex() + 1); });
    row->addWidget(m_pLoadLibrary);
    row->addWidget(m_pSlot);
    row->addStretch(1);
    m_pSend = new QPushButton(QStringLiteral("&Send to Sampler"), this);
    m_pSend->setToolTip(QStringLiteral("Send every message of the file, in order, paced as the "
                                       "MIDI settings say"));
    m_pSend->setVisible(false);
    connect(m_pSend, &QPushButton::clicked, this, [this] {
        if (m_send)
            m_send(m_file);
    });
    row->addWidget(m_pSend);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 380);
}

// An empty function takes the button away again. With a hook set but no messages in the file the
// button shows, yet stays disabled.
void CSysExImportDlg::SetSendHook(std::function<void(const kestrel::SysExFile&)> send) {
    m_send = std::move(send);
    m_pSend->setVisible(static_cast<bool>(m_send));
    m_pSend->setEnabled(static_cast<bool>(m_send) && !m_file.Messages().empty());
}

// Scans in file order, so the earliest message wins when a kind occurs more than once. The pointer
// leads into m_file and must not outlive the dialog.
const kestrel::SysExFile::Message* CSysExImportDlg::First(SysExKind kind) const {
    for (size_t i = 0; i < m_file.Messages().size(); ++i)
        if (m_file.KindOf(i) == kind)
            return &m_file.Messages()[i];
    return nullptr;
}

bool CSysExImportDlg::LoadIntoDocument() {
    CKestrelApp* app = GetKestrelApp();
    CKestrelDoc* doc = app ? app->GetDocument() : nullptr;
    if (doc == nullptr)
        return false;
    CMainFrame* frame = app->GetMainFrame();
    const auto* configuration = First(SysExKind::ConfigurationReply);
    const auto* lower = First(SysExKind::LowerProgramDump);
    const auto* upper = First(SysExKind::UpperProgramDump);
    if (configuration == nullptr && lower == nullptr && upper == nullptr)
        return false;
    // Decoded as replies from the sampler are, so the form shows what a
    // fetch of the same data would have shown.
    if (configuration != nullptr) {
        doc->GetConfigParams().FromSysEx(configuration->data(),
                                         static_cast<uint32_t>(configuration->size()));
        doc->NotifyChanged(kestrel::ChangeNotice::WholeConfiguration());
    }
    // Bank 0 is the lower half and 1 the upper. A half without a dump is skipped here, and its
    // bank is left alone.
    for (int bank : {0, 1}) {
        const auto* dump = bank == 0 ? lower : upper;
        if (dump == nullptr)
            continue;
        doc->GetProgramBank(bank).FromSysEx(dump->data(), static_cast<uint32_t>(dump->size()));
        doc->NotifyChanged(kestrel::ChangeNotice::Bank(bank));
    }
    if (frame != nullptr)
        frame->SetStatusText(QStringLiteral("Loaded System Exclusive"));
    return true;
}

bool CSysExImportDlg::LoadIntoSoundLibrary(int slot) {
    const auto* lower = First(SysExKind::LowerProgramDump);
    const auto* upper = First(SysExKind::UpperProgramDump);
    if (lower == nullptr && upper == nullptr)
        return false;
    // The dumps are looked up before this, so a file without program data never causes a new image
    // to be made.
    CSoundLibraryWnd* window = m_commands.ActiveWindow();
    if (window == nullptr)
        window = m_commands.NewImage();
    if (window == nullptr)
        return false;
    bool stored = false;
    for (const auto* message : {lower, upper}) {
        if (message == nullptr)
            continue;
        MirProgramData data;
        bool isUpper = false;
        // Which half is written comes from the message through isUpper, not from its place in the
        // loop. A dump that cannot be decoded is passed over and the other one is still tried.
        if (!data.FromMessage(message->data(), message->size(), isUpper))
            continue;
        const kestrel::KeyboardHalf which =
            isUpper ? kestrel::KeyboardHalf::Upper : kestrel::KeyboardHalf::Lower;
        // StoreHalf takes a whole half, so the slot's present one is read first and only its
        // program data replaced; storing a fresh half would lose the wave memory.
        kestrel::SoundHalf half(which);
        window->GetImage().GetHalf(slot, which, half); // its wave memory stays
        half.SetWhich(which);
        half.SetProgramData(data);
        // One stored half is enough for the method to report success, even if the other was
        // missing or refused.
        if (window->StoreHalf(slot, half))
            stored = true;
    }
    window->show();
    window->raise();
    return stored;
}
