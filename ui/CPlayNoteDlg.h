#pragma once
// The Play a Note dialog (template 141): a modeless window in which the user
// picks a note name and an octave and sounds that note on the sampler. The
// dialog only works out the note number; it tells the window to notify by
// sending it the registered message "PLAY A NOTE" with
//   (note, 1)  play this note,
//   (note, 0)  stop this note,
//   (0, 0)     the dialog is closing.
// The note travels as the int converted to WPARAM, so a negative number comes
// back with static_cast<int>(static_cast<kestrel::LPARAM>(wParam)).
//
// The window shows, centred, as soon as the object is made. The receiver may
// delete the dialog while it handles (0, 0): that notice is the last thing the
// dialog does.

#include "midi/WindowMessages.h"

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QPushButton;
class QShowEvent;

namespace Ui {
class PlayNoteDlg;
}

class CPlayNoteDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPlayNoteDlg(kestrel::MessageTarget* notify, QWidget* parent = nullptr);
    ~CPlayNoteDlg() override;

    // The note of the last "Play Note" of this dialog (0 before one).
    int GetNote() const { return m_nNote; }

    // The last note played in any dialog since the program started; it
    // preselects the lists of the next dialog.
    static int GetLastNotePlayed();
    static void SetLastNotePlayed(int note);

    // Octave position × 12 + the semitone of the name (C 0 ... B 11; any
    // other name counts as 0). Position -1 (no octave) gives a negative note.
    static int NoteNumber(const QString& noteName, int octavePosition);

public slots:
    // OK: reads the fields, ends the dialog, then sends (0, 0).
    void accept() override;
    // Esc and the close box: ends the dialog, then sends (0, 0).
    void reject() override;

private slots:
    void OnPlayNote();
    void OnStopNote();

private:
    void OnInitDialog();
    // Reads the note name and the octave position from the controls.
    void UpdateData();
    // Sends (0, 0) if the window was open. Must be the caller's last step.
    void NotifyClosing(bool wasOpen);

    std::unique_ptr<Ui::PlayNoteDlg> m_pUi;

    QComboBox* m_ctlOctave = nullptr;
    QComboBox* m_ctlNoteName = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnPlay = nullptr;
    QString m_strNoteName;
    int m_nOctave = -1;
    unsigned m_nPlayMsg;
    int m_nNote = 0;
    kestrel::MessageTarget* m_pNotifyWnd;

    static int s_nLastNote;
};
