/*
 * Shows how far a transfer has come, with a bar, byte figures and an estimate of the time left,
 * and passes on the user's wish to interrupt it. The owner feeds it through SetExpected and
 * SetDone, and both redraw through UpdateProgress. SetDone also keeps the times the rate is worked
 * out from. Interrupting sends a message to the notify target, whereas reject closes the window
 * for good and leaves the object to its owner.
 */
#include "ui/CTransferDlg.h"

#include "ui_TransferDlg.h"
#include "ui/WindowPlacement.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

// A time-left figure needs at least this much of the transfer behind it.
constexpr qint64 kMinObservedMs = 1000;
// Bar steps: fine enough for any size without overflowing its int range.
constexpr int kBarSteps = 10000;

QString Bytes(qint64 n) {
    return QLocale().toString(n);
}

QString WaitingText() {
    return QStringLiteral("Waiting for the first bytes...");
}
QString NoSizeText(qint64 done) {
    return QStringLiteral("%1 bytes so far; waiting for the size...").arg(Bytes(done));
}
QString BytesText(qint64 done, qint64 expected) {
    return QStringLiteral("%1 of %2 bytes").arg(Bytes(done), Bytes(expected));
}
QString EstimatingText() {
    return QStringLiteral("Estimating the time left...");
}
QString TimeLeftText(qint64 ms) {
    // Rounds up to whole seconds, so 1 ms still reads 1 s; 61,500 ms becomes 62 s and reads "1 min
    // 2 s".
    const qint64 s = (ms + 999) / 1000;
    QString left;
    if (s < 60)
        left = QStringLiteral("%1 s").arg(s);
    else if (s < 3600)
        left = QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    else
        left = QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
    return QStringLiteral("About %1 left").arg(left);
}

// Starts at first use and is shared by all dialogs. Its starting point does not matter, since just
// differences between readings are used.
QElapsedTimer& SteadyClock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

} // namespace

CTransferDlg::CTransferDlg(kestrel::MessageTarget* notify, QWidget* parent)
    : QDialog(parent), m_pUi(std::make_unique<Ui::TransferDlg>()),
      m_nInterruptMsg(kestrel::RegisterWindowMessage("INTERRUPT TRANSFER")), m_pNotifyWnd(notify) {
    m_pUi->setupUi(this);
    setModal(false);
    // Like a window owned by the main window: it never keeps the program
    // running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(m_pUi->interrupt, &QPushButton::clicked, this, &CTransferDlg::OnInterruptTransfer);

    // Wide enough for the longest figures, so the window never changes size.
    const QFontMetrics fm(m_pUi->bytes->font());
    // Measures with eight-digit counts and, for the time, 3599 s, which reads "59 min 59 s".
    const qint64 big = 99999999;
    const int bytesWidth = std::max({fm.horizontalAdvance(WaitingText()),
                                     fm.horizontalAdvance(NoSizeText(big)),
                                     fm.horizontalAdvance(BytesText(big, big))});
    const int timeWidth = std::max(fm.horizontalAdvance(EstimatingText()),
                                   fm.horizontalAdvance(TimeLeftText(3599 * 1000)));
    m_pUi->bytes->setMinimumWidth(bytesWidth);
    m_pUi->timeLeft->setMinimumWidth(timeWidth);

    // Fills in the labels before sizeHint is taken, since the size is fixed from it.
    UpdateProgress();
    setFixedSize(sizeHint());
    kestrel::CentreWindow(this);
    show();
    kestrel::CentreWindow(this);
}

CTransferDlg::~CTransferDlg() = default;

void CTransferDlg::SetClock(Clock clock) {
    m_clock = std::move(clock);
}

qint64 CTransferDlg::Now() const {
    return m_clock ? m_clock() : SteadyClock().elapsed();
}

void CTransferDlg::setVisible(bool visible) {
    // reject sets the flag before it hides the window. Hiding passes this test, while a later
    // show() by the owner does nothing.
    if (visible && m_bWindowClosed)
        return;
    QDialog::setVisible(visible);
}

void CTransferDlg::reject() {
    m_bWindowClosed = true;
    QDialog::reject();
}

void CTransferDlg::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        // Not from inside the key's delivery: the owner deletes the dialog
        // when it interrupts. A dialog deleted before then sends nothing.
        event->accept();
        QMetaObject::invokeMethod(this, &CTransferDlg::OnInterruptTransfer, Qt::QueuedConnection);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTransferDlg::OnInterruptTransfer() {
    // The receiver usually deletes this dialog here; nothing may follow.
    kestrel::SendMessage(m_pNotifyWnd, m_nInterruptMsg, 0, 0);
}

void CTransferDlg::SetStep(const QString& step) {
    m_pUi->step->setText(step);
    m_pUi->step->setVisible(!step.isEmpty());
}

QString CTransferDlg::GetStep() const {
    return m_pUi->step->text();
}

void CTransferDlg::SetExpected(qint64 bytes) {
    m_nExpected = std::max<qint64>(bytes, 0);
    UpdateProgress();
}

void CTransferDlg::SetDone(qint64 bytes) {
    bytes = std::max<qint64>(bytes, 0);
    const qint64 now = Now();
    if (bytes < m_nFirstBytes || (bytes > 0 && !m_bCounting)) {
        // The first count above 0 is the baseline of the rate. Its own bytes are not counted as
        // gained, because nobody knows how long they took. A fall back to 0 clears the flag, so
        // the next count above 0 sets a new baseline.
        m_bCounting = bytes > 0;
        m_nFirstBytes = bytes;
        m_nFirstTime = now;
    }
    m_nDone = bytes;
    // Kept with the count it belongs to, so a redraw from SetExpected does not stretch the elapsed
    // time.
    m_nLastTime = now;
    UpdateProgress();
}

void CTransferDlg::UpdateProgress() {
    QProgressBar* bar = m_pUi->progress;
    // Also keeps the division by m_nExpected below from dividing by zero. A range of 0 to 0 is how
    // QProgressBar shows a busy bar.
    if (m_nDone == 0 || m_nExpected == 0) {
        // Busy: nothing to measure against yet.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        m_pUi->bytes->setText(m_nDone == 0 ? WaitingText() : NoSizeText(m_nDone));
        m_pUi->timeLeft->clear();
        return;
    }
    // If more bytes arrive than expected, the bar stays full while the text shows the real count.
    const qint64 shown = std::min(m_nDone, m_nExpected);
    bar->setRange(0, kBarSteps);
    // Worked out in double so that a large count times the steps cannot overflow. 250 of 1000
    // bytes gives 2500 steps, a quarter of the bar.
    bar->setValue(static_cast<int>(static_cast<double>(shown) * kBarSteps / m_nExpected));
    bar->setTextVisible(true);
    m_pUi->bytes->setText(BytesText(m_nDone, m_nExpected));

    // The time left is remaining × elapsed / gained. With 10,000 bytes expected, a first count of
    // 1,000 and 4,000 done 3,000 ms later, 6,000 × 3,000 / 3,000 gives 6,000 ms, "About 6 s left".
    // The test on gained keeps the division from having a zero divisor.
    const qint64 remaining = m_nExpected - m_nDone;
    const qint64 elapsed = m_nLastTime - m_nFirstTime;
    const qint64 gained = m_nDone - m_nFirstBytes;
    if (remaining <= 0)
        m_pUi->timeLeft->clear();
    else if (elapsed < kMinObservedMs || gained <= 0)
        m_pUi->timeLeft->setText(EstimatingText());
    else
        m_pUi->timeLeft->setText(TimeLeftText(static_cast<qint64>(
            std::ceil(static_cast<double>(remaining) * static_cast<double>(elapsed) /
                      static_cast<double>(gained)))));
}
