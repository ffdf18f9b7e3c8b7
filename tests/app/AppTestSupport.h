#pragma once
// What the application's tests share: a process set up like the program's
// (the application object on an offscreen screen of 1600 x 1200, settings in
// a private folder), a recorder for message boxes, answers for modal dialogs,
// small WAV files, and lookups of controls and menu entries.

#include "app/CKestrelApp.h"
#include "emulator/MirageModel.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CKestrelFormView;
class CMainFrame;
class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace kestrel::test {

// Before the application object exists: the offscreen screen, the private
// settings folder, the runtime folder.
void PrepareEnvironment();
// After it: no message box and no modal dialog may block a test. An
// unexpected message fails the running test; an unexpected dialog is
// rejected with a warning.
void GuardDialogs();
// The private folder of this test process (settings and scratch files).
QString ScratchDir();
QString ScratchPath(const QString& name);

// Collects every text shown through ShowMessage while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    const std::vector<std::string>& Messages() const { return m_messages; }
    QStringList Texts() const;
    void Clear() { m_messages.clear(); }

private:
    std::vector<std::string> m_messages;
};

// Answers every modal dialog with the given function while it lives; a dialog
// it does not expect fails the test and is rejected.
// The box that asks "Save changes to NAME?" before a document is replaced.
bool IsSaveChangesBox(QDialog& dialog);

class ModalAnswers {
public:
    explicit ModalAnswers(std::function<int(QDialog&)> answer);
    ~ModalAnswers();
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

// A file dialog answer: checks the filter and default extension and picks path.
int AnswerFileDialog(QDialog& dialog, const QString& path, bool expectOpen,
                     QString* proposed = nullptr);

// The same for the dialogs of other kinds of file: checks the default
// extension (e.g. "img", "syx") and the mode.
int AnswerFileDialogWith(QDialog& dialog, const QString& path, const QString& suffix,
                         bool expectOpen, QString* proposed = nullptr);

// An 8-bit mono PCM WAV file.
void WriteWav(const QString& path, const std::vector<uint8_t>& samples, uint32_t rate);
QByteArray ReadFile(const QString& path);
// Bytes with a recognisable pattern, never 0.
std::vector<uint8_t> Pattern(size_t count, uint8_t seed);
// The checksum the wave table shows for samples read from a file.
uint8_t FileChecksum(const std::vector<uint8_t>& samples);
// The samples of the document's wave table; none when it holds no data.
std::vector<uint8_t> TableSamples();

// Starts the program with a command line (program name added) on a fresh
// state: no earlier window, no stored settings, the virtual Mirage as it is
// after power-on (no faults, wire speed off).
bool Start(const QStringList& arguments = {QStringLiteral("--no-splash")});
// The same, keeping the stored settings.
bool Restart(const QStringList& arguments = {QStringLiteral("--no-splash")});
// Whether the device lists hold the system's MIDI ports too; off by default,
// so that the lists are the in-process devices only.
void UseSystemMidiPorts(bool use);
// The process-wide virtual Mirage that the program opens as device 0.
kestrel::MirageModel& VirtualMirage();
CKestrelApp& App();
CMainFrame* Frame();
CKestrelFormView* View();

QWidget* Control(CKestrelFormView* view, int id);
QString Text(CKestrelFormView* view, int id);
bool Checked(CKestrelFormView* view, int id);
// The label whose buddy is the control, or null.
QLabel* LabelOf(QWidget* control);
// The titles of the group boxes around a widget, innermost first.
QStringList GroupsOf(QWidget* widget);

} // namespace kestrel::test

#define KESTREL_APP_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv) {                                                              \
        kestrel::test::PrepareEnvironment();                                                       \
        CKestrelApp app(argc, argv);                                                               \
        kestrel::test::GuardDialogs();                                                             \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
