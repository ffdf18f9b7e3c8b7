/*
 * Lets a test run the whole application in its own process, with its settings in a scratch
 * directory and a virtual sampler to talk to. PrepareEnvironment has to come before the
 * QApplication is constructed, because Qt reads the platform variable there. GuardDialogs then
 * installs the strict defaults for message boxes and modal dialogs, which MessageRecorder and
 * ModalAnswers replace for as long as they live. Start clears the stored settings and goes on
 * through Restart, which keeps them. The helpers at the end reach the form's controls by id.
 */
#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "midi/MidiDeviceLayer.h"
#include "emulator/VirtualMirageDevice.h"
#include "ui/Message.h"
#include "ui/CSplashScreen.h"
#include "ui/Prompts.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>

#include "ui/CMidiSettingsDlg.h"
#include <QTemporaryDir>

namespace kestrel::test {
namespace {
// Created on first use and shared by every path below; QTemporaryDir removes it with its contents
// when the process ends normally.
QTemporaryDir& Scratch() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

QString ScratchDir() {
    return Scratch().path();
}
QString ScratchPath(const QString& name) {
    return Scratch().filePath(name);
}

void PrepareEnvironment() {
    QDir(ScratchDir()).mkpath(QStringLiteral("runtime"));
    // The XDG rules want the runtime directory open to its owner alone, and Qt complains about
    // wider permissions.
    QFile::setPermissions(ScratchPath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", ScratchPath(QStringLiteral("runtime")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", ScratchPath(QStringLiteral("config")).toLocal8Bit());
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A platform the caller chose is kept. A second call changes nothing here either, since the
    // variable then reads "offscreen:configfile=..." and no longer plain "offscreen".
    if (platform.isEmpty() || platform == "offscreen") {
        // A screen large enough for the whole form, as on a desktop.
        const QString config = ScratchPath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens":[{"name":"desk","x":0,"y":0,"width":1600,"height":1200,)"
                       R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    }
    // QSettings::setPath does not affect QSettings objects that already exist, so this must
    // precede the first one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       ScratchPath(QStringLiteral("config")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       ScratchPath(QStringLiteral("config")));
}

// Only the start of the text is compared, so the box is recognised whatever document it names.
bool IsSaveChangesBox(QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    return box != nullptr && box->text().startsWith(QStringLiteral("Save changes to "));
}

namespace {
void FailOnMessage(const std::string& text) {
    // QFAIL marks the test as failed but returns from this handler only; the code that raised the
    // message carries on.
    QFAIL(("unexpected message box: " + text).c_str());
}
int RejectDialog(QDialog& dialog) {
    // Tests that replace one document by the next drop the first, as the
    // program did before it asked; the tests of the question answer it.
    if (IsSaveChangesBox(dialog))
        return QMessageBox::Discard;
    qWarning("unexpected modal dialog %s", dialog.metaObject()->className());
    return QDialog::Rejected;
}
} // namespace

void GuardDialogs() {
    kestrel::SetMessageHandler(FailOnMessage);
    kestrel::SetModalRunner(RejectDialog);
}

MessageRecorder::MessageRecorder() {
    kestrel::SetMessageHandler([this](const std::string& text) { m_messages.push_back(text); });
}

MessageRecorder::~MessageRecorder() {
    // Puts back the failing default, not the handler that was there before, so recorders do not
    // nest.
    kestrel::SetMessageHandler(FailOnMessage);
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const std::string& m : m_messages)
        texts << QString::fromStdString(m);
    return texts;
}

ModalAnswers::ModalAnswers(std::function<int(QDialog&)> answer) {
    // The answer is captured by value because the runner outlives the constructor's argument. The
    // count goes up before the answer runs, so an answer that looks at it finds its own dialog
    // included.
    kestrel::SetModalRunner([this, answer](QDialog& dialog) {
        ++m_count;
        return answer(dialog);
    });
}

ModalAnswers::~ModalAnswers() {
    kestrel::SetModalRunner(RejectDialog);
}

// The dialog is never shown: it is checked, given the path and reported as accepted, so the caller
// reads the selection as if a user had made it. The filters must match in order as well as in
// content.
int AnswerFileDialog(QDialog& dialog, const QString& path, bool expectOpen, QString* proposed) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (files == nullptr) {
        qWarning("expected a file dialog, got %s", dialog.metaObject()->className());
        return QDialog::Rejected;
    }
    const QStringList filters =
        expectOpen ? QStringList{QStringLiteral("WAV File or Disk Image (*.wav *.img)"),
                                 QStringLiteral("WAV File (*.wav)"),
                                 QStringLiteral("Mirage Disk Image (*.img)")}
                   : QStringList{QStringLiteral("WAV File (*.wav)")};
    if (files->nameFilters() != filters || files->defaultSuffix() != QLatin1String("wav") ||
        files->acceptMode() != (expectOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave)) {
        qWarning("file dialog set up wrongly");
        return QDialog::Rejected;
    }
    // Read before selectFile below replaces the name the program proposed.
    if (proposed) {
        const QStringList selected = files->selectedFiles();
        *proposed = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
    }
    files->setDirectory(QFileInfo(path).absolutePath());
    files->selectFile(QFileInfo(path).fileName());
    return QDialog::Accepted;
}

// Like AnswerFileDialog, but the caller names the suffix and the filters are not checked.
int AnswerFileDialogWith(QDialog& dialog, const QString& path, const QString& suffix,
                         bool expectOpen, QString* proposed) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (files == nullptr) {
        qWarning("expected a file dialog, got %s", dialog.metaObject()->className());
        return QDialog::Rejected;
    }
    if (files->defaultSuffix() != suffix ||
        files->acceptMode() != (expectOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave)) {
        qWarning("file dialog set up wrongly: suffix %s", qPrintable(files->defaultSuffix()));
        return QDialog::Rejected;
    }
    if (proposed) {
        const QStringList selected = files->selectedFiles();
        *proposed = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
    }
    files->setDirectory(QFileInfo(path).absolutePath());
    files->selectFile(QFileInfo(path).fileName());
    return QDialog::Accepted;
}

// Writes 8-bit mono PCM behind a 44-byte header. With 1,000 samples the RIFF size is 1,036 and the
// file 1,044 bytes long. One byte per frame makes the byte rate equal to the sample rate, hence
// the same value twice.
void WriteWav(const QString& path, const std::vector<uint8_t>& samples, uint32_t rate) {
    QByteArray b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    const uint32_t n = static_cast<uint32_t>(samples.size());
    b.append("RIFF");
    u32(36 + n);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    b.append("data");
    u32(n);
    b.append(reinterpret_cast<const char*>(samples.data()), static_cast<int>(n));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(b), b.size());
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Values run from 1 to 255, never 0. With seed 0 they begin 1, 8, 15; index 36 gives 253 and index
// 37 wraps to 5. As 7 and 255 share no factor, the pattern repeats only after 255 samples.
std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<uint8_t>(1 + (i * 7 + seed) % 255);
    return v;
}

uint8_t FileChecksum(const std::vector<uint8_t>& samples) {
    // Only whole pages of 256 count: 256 and 300 samples both give 1.
    const unsigned p = (samples.size() >> 8) & 0xFF;
    unsigned sum = (p + (p >> 4)) % 128;
    // Masking to 8 bits cannot alter the result, as 256 is a multiple of 128. For the samples 80
    // and 7F (hex) the terms are 136 % 128 = 8 and 134 % 128 = 6, and with no whole page the
    // checksum is 14.
    for (uint8_t d : samples)
        sum = (sum + ((d + (d >> 4)) % 128)) & 0xFF;
    return static_cast<uint8_t>(sum % 128);
}

// Returns a copy, so a test can compare it after the document has changed. Needs a running
// instance with a document.
std::vector<uint8_t> TableSamples() {
    const MirWaveTable& t = App().GetDocument()->GetWaveTable();
    if (t.GetData() == nullptr)
        return {};
    return std::vector<uint8_t>(t.GetData(), t.GetData() + t.GetLength());
}

namespace {
bool g_systemMidiPorts = false;
} // namespace

// Takes effect at the next Start or Restart and stays until changed.
void UseSystemMidiPorts(bool use) {
    g_systemMidiPorts = use;
}

kestrel::MirageModel& VirtualMirage() {
    return kestrel::VirtualMirageDevice::Instance()->Model();
}

bool Start(const QStringList& arguments) {
    App().ExitInstance();
    // Cleared after the old instance has ended, so anything it stored on its way out goes too. The
    // paths set in PrepareEnvironment keep this away from the user's own settings.
    QSettings("Thornfield", "Kestrel").clear();
    // The form's tests check the keys of each edit; reading edits back is
    // switched on by the tests about it.
    kestrel::TransferSettings settings;
    settings.verifyEdits = false;
    // Has to fall between the clearing and Restart, so that the new instance finds it.
    CMidiSettingsDlg::WriteTransferSettings(settings);
    return Restart(arguments);
}

bool Restart(const QStringList& arguments) {
    App().ExitInstance();
    kestrel::MidiDeviceLayer::Instance().SetSystemPortsEnabled(g_systemMidiPorts);
    kestrel::MirageModel& mirage = VirtualMirage();
    // The observer goes first, so that one left by an earlier test is not called during the reset.
    mirage.SetMessageObserver({});
    mirage.SetOptions(kestrel::MirageModel::Options{});
    mirage.Reset();
    CSplashScreen::SetSplashEnabled(false);
    CSplashScreen::SetPicturePath(QStringLiteral(":/images/splash.bmp"));
    // The first entry stands where argv[0] would.
    return App().InitInstance(QStringList{QStringLiteral("kestrel")} + arguments);
}

CKestrelApp& App() {
    return *GetKestrelApp();
}
CMainFrame* Frame() {
    return App().GetMainFrame();
}
CKestrelFormView* View() {
    return Frame() ? Frame()->GetActiveView() : nullptr;
}

QWidget* Control(CKestrelFormView* view, int id) {
    return view ? view->GetDlgItem(id) : nullptr;
}

QString Text(CKestrelFormView* view, int id) {
    auto* edit = qobject_cast<QLineEdit*>(Control(view, id));
    // The placeholder carries the id, so a failed comparison shows which control was missing or
    // not an edit.
    return edit ? edit->text() : QStringLiteral("<no edit %1>").arg(id);
}

// False also means that the control is missing or is not a button.
bool Checked(CKestrelFormView* view, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Control(view, id));
    return button && button->isChecked();
}

QLabel* LabelOf(QWidget* control) {
    if (control == nullptr || control->parentWidget() == nullptr)
        return nullptr;
    // Only labels beside the control, under the same parent, are searched.
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == control)
            return label;
    return nullptr;
}

// Titles come innermost first; the widget itself is not considered.
QStringList GroupsOf(QWidget* widget) {
    QStringList titles;
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* box = qobject_cast<QGroupBox*>(w))
            titles << box->title();
    return titles;
}

} // namespace kestrel::test
