#include "ui/CPlayNoteDlg.h"

#include "ui_PlayNoteDlg.h"
#include "ui/WindowPlacement.h"

#include <QComboBox>
#include <QPushButton>
#include <QValidator>

int CPlayNoteDlg::s_nLastNote = 0;

namespace {

// Whatever is typed into the note name shows, and is read, in upper case.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        input = input.toUpper();
        if (pos > input.size())
            pos = static_cast<int>(input.size());
        return Acceptable;
    }
};

// A position of the list, or no selection for one outside it.
void SelectPosition(QComboBox* list, int position) {
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

} // namespace

CPlayNoteDlg::CPlayNoteDlg(kestrel::MessageTarget* notify, QWidget* parent)
    : QDialog(parent), m_pUi(std::make_unique<Ui::PlayNoteDlg>()),
      m_nPlayMsg(kestrel::RegisterWindowMessage("PLAY A NOTE")), m_pNotifyWnd(notify) {
    m_pUi->setupUi(this);
    m_ctlOctave = m_pUi->octave;
    m_ctlNoteName = m_pUi->noteName;
    m_btnStop = m_pUi->stopNote;
    m_btnPlay = m_pUi->playNote;

    setModal(false);
    // Like a window owned by the main window: it never keeps the program
    // running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The edit fields take exactly what is typed: no completion.
    m_ctlNoteName->setCompleter(nullptr);
    m_ctlOctave->setCompleter(nullptr);
    m_ctlNoteName->setValidator(new UpperCaseValidator(m_ctlNoteName));

    connect(m_pUi->ok, &QPushButton::clicked, this, &CPlayNoteDlg::accept);
    connect(m_btnPlay, &QPushButton::clicked, this, &CPlayNoteDlg::OnPlayNote);
    connect(m_btnStop, &QPushButton::clicked, this, &CPlayNoteDlg::OnStopNote);

    OnInitDialog();
    setFixedSize(sizeHint());
    kestrel::CentreWindow(this);
    show();
    kestrel::CentreWindow(this);
}

CPlayNoteDlg::~CPlayNoteDlg() = default;

int CPlayNoteDlg::GetLastNotePlayed() {
    return s_nLastNote;
}

void CPlayNoteDlg::SetLastNotePlayed(int note) {
    s_nLastNote = note;
}

int CPlayNoteDlg::NoteNumber(const QString& noteName, int octavePosition) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    int semitone = 0;
    for (int i = 0; i < 12; ++i)
        if (noteName == QLatin1String(kNames[i]))
            semitone = i;
    return octavePosition * 12 + semitone;
}

void CPlayNoteDlg::OnInitDialog() {
    // The list of names starts at A, three semitones above C.
    const int n = s_nLastNote;
    int octave = 0;
    int name = 0;
    if (n != 0) {
        octave = n / 12;
        name = (n % 12 + 3) % 12;
    }
    SelectPosition(m_ctlOctave, octave);
    SelectPosition(m_ctlNoteName, name);
}

void CPlayNoteDlg::UpdateData() {
    m_strNoteName = m_ctlNoteName->currentText().toUpper();
    // The position of the item the octave field shows; typed text that is no
    // item is no position.
    m_nOctave = m_ctlOctave->findText(m_ctlOctave->currentText(), Qt::MatchExactly);
}

void CPlayNoteDlg::OnPlayNote() {
    UpdateData();
    const bool hadFocus = m_btnPlay->hasFocus();
    m_btnStop->setEnabled(true);
    m_btnPlay->setEnabled(false);
    if (hadFocus)
        m_btnStop->setFocus();
    m_nNote = NoteNumber(m_strNoteName, m_nOctave);
    s_nLastNote = m_nNote;
    kestrel::SendMessage(m_pNotifyWnd, m_nPlayMsg, static_cast<kestrel::WPARAM>(m_nNote), 1);
}

void CPlayNoteDlg::OnStopNote() {
    const bool hadFocus = m_btnStop->hasFocus();
    m_btnStop->setEnabled(false);
    m_btnPlay->setEnabled(true);
    if (hadFocus)
        m_btnPlay->setFocus();
    kestrel::SendMessage(m_pNotifyWnd, m_nPlayMsg, static_cast<kestrel::WPARAM>(m_nNote), 0);
}

void CPlayNoteDlg::accept() {
    const bool wasOpen = isVisible();
    UpdateData();
    QDialog::accept();
    NotifyClosing(wasOpen);
}

void CPlayNoteDlg::reject() {
    const bool wasOpen = isVisible();
    QDialog::reject();
    NotifyClosing(wasOpen);
}

void CPlayNoteDlg::NotifyClosing(bool wasOpen) {
    // The receiver usually deletes this dialog here; nothing may follow.
    if (wasOpen)
        kestrel::SendMessage(m_pNotifyWnd, m_nPlayMsg, 0, 0);
}
