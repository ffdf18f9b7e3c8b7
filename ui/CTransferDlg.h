#pragma once
// The transfer progress dialog (template 140): a modeless window shown while
// a wave table travels to or from the sampler. Its "Interrupt Transfer"
// button sends the registered message "INTERRUPT TRANSFER" (0, 0) to the
// window to notify, which may delete the dialog while it handles it.
//
// Esc interrupts, as the button does (just after the key press, so that the
// owner may delete the dialog). The close box closes the window only: the
// transfer goes on, the owner still holds the object and deletes it when the
// transfer ends, and the window does not show again before that.
//
// Under the text a bar shows bytes done of bytes expected, with the time left
// estimated from the rate seen since the first bytes were counted. While no
// byte is counted, or the size is not known, the bar is busy and the text
// says what is awaited.

#include "midi/WindowMessages.h"

#include <QDialog>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace Ui {
class TransferDlg;
}

class CTransferDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTransferDlg(kestrel::MessageTarget* notify, QWidget* parent = nullptr);
    ~CTransferDlg() override;

    // The size of the whole transfer in bytes; 0 or less: not known.
    void SetExpected(qint64 bytes);
    // Bytes transferred so far (negative counts as 0). A count below the
    // previous one starts the rate estimate again.
    void SetDone(qint64 bytes);
    // The step the transfer is at, under the figures; empty hides the line.
    void SetStep(const QString& step);
    QString GetStep() const;
    qint64 GetExpected() const { return m_nExpected; }
    qint64 GetDone() const { return m_nDone; }

    // Whether the user closed the window (Esc or the close box).
    bool IsWindowClosed() const { return m_bWindowClosed; }

    // Milliseconds on a steady clock; tests give their own.
    using Clock = std::function<qint64()>;
    void SetClock(Clock clock);

    // Once the user has closed it, the window stays closed.
    void setVisible(bool visible) override;

public slots:
    // The close box: closes the window only; nothing is sent.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnInterruptTransfer();

private:
    void UpdateProgress();
    qint64 Now() const;

    std::unique_ptr<Ui::TransferDlg> m_pUi;
    unsigned m_nInterruptMsg;
    kestrel::MessageTarget* m_pNotifyWnd;

    bool m_bWindowClosed = false;
    qint64 m_nExpected = 0;
    qint64 m_nDone = 0;
    // Where the rate estimate starts: the first count above 0 and its time.
    bool m_bCounting = false;
    qint64 m_nFirstBytes = 0;
    qint64 m_nFirstTime = 0;
    qint64 m_nLastTime = 0;
    Clock m_clock;
};
