/*
 * Lays out a waveform view with its play, zoom and scroll controls and keeps them in step with one
 * another. The view holds the zoom and position: its viewChanged signal refreshes the scroll bar,
 * and moving the bar scrolls the view. A request to play goes out as playToggled and changes
 * nothing here until the owner calls SetPlayState. The info line is built from the table text and
 * the hovered sample, and ShowNotice overwrites it for a while.
 */
#include "ui/CWaveformPanel.h"

#include "ui/CWaveformView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
QToolButton* SmallButton(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    // A click on a zoom button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    return b;
}
} // namespace

CWaveformPanel::CWaveformPanel(QWidget* parent)
    : QWidget(parent), m_pView(new CWaveformView(this)) {
    setObjectName(QStringLiteral("waveformPanel"));
    auto* play = new QPushButton(QStringLiteral("Play"), this);
    play->setObjectName(QStringLiteral("auditionPlay"));
    m_pPlay = play;
    auto* zoomOut = SmallButton(QStringLiteral("\u2212"), QStringLiteral("Zoom out (-)"), this);
    auto* zoomIn = SmallButton(QStringLiteral("+"), QStringLiteral("Zoom in (+)"), this);
    auto* fit = SmallButton(QStringLiteral("Fit"), QStringLiteral("Show the whole table (0)"), this);
    zoomOut->setObjectName(QStringLiteral("waveformZoomOut"));
    zoomIn->setObjectName(QStringLiteral("waveformZoomIn"));
    fit->setObjectName(QStringLiteral("waveformFit"));
    m_pInfo = new QLabel(this);
    m_pInfo->setObjectName(QStringLiteral("waveformInfo"));
    m_pScroll = new QScrollBar(Qt::Horizontal, this);
    m_pScroll->setObjectName(QStringLiteral("waveformScroll"));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_pPlay);
    top->addSpacing(8);
    top->addWidget(zoomOut);
    top->addWidget(zoomIn);
    top->addWidget(fit);
    top->addSpacing(8);
    top->addWidget(m_pInfo, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(m_pView, 1);
    layout->addWidget(m_pScroll);

    connect(m_pPlay, &QAbstractButton::clicked, this, &CWaveformPanel::playToggled);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Limits the space bar to times when the focus is in this panel or one of its children.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        // The shortcut bypasses the button, so the button's disabled state has to be honoured
        // here.
        if (m_pPlay->isEnabled())
            emit playToggled();
    });
    connect(zoomOut, &QToolButton::clicked, m_pView, &CWaveformView::ZoomOut);
    connect(zoomIn, &QToolButton::clicked, m_pView, &CWaveformView::ZoomIn);
    connect(fit, &QToolButton::clicked, m_pView, &CWaveformView::Fit);
    connect(m_pView, &CWaveformView::viewChanged, this, &CWaveformPanel::SyncScrollBar);
    connect(m_pScroll, &QScrollBar::valueChanged, this,
            [this](int value) { m_pView->ScrollTo(value); });
    // A negative position stands for no hovered sample, and ShowInfo then leaves out the page and
    // sample.
    connect(m_pView, &CWaveformView::hovered, this, [this](qint64 position) {
        m_hover = position;
        ShowInfo();
    });
    // These come last because they write to the button and the label and ask the view for its
    // sample count.
    SetPlayState(false, QString(), false);
    SetTableInfo(0, 0);
}

void CWaveformPanel::SetPlayState(bool available, const QString& whyNot, bool playing) {
    m_bPlaying = playing;
    m_pPlay->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    // While playing, the button stays enabled even if playing is no longer available, so the user
    // can still stop.
    m_pPlay->setEnabled(available || playing);
    m_pPlay->setToolTip(available || playing
                            ? (playing ? QStringLiteral("Stop playing (Space)")
                                       : QStringLiteral("Play the wave table on this computer at "
                                                        "its sample rate (Space)"))
                            : whyNot);
}

void CWaveformPanel::SetTableInfo(uint32_t samples, int rate) {
    const QLocale locale(QLocale::English);
    if (samples == 0) {
        m_tableInfo = QStringLiteral("No wave table");
    } else {
        // A page is 256 samples and a partly filled one counts: 1000 samples make 4 pages, 257
        // make 2.
        m_tableInfo = QStringLiteral("%1 samples, %2 pages")
                          .arg(locale.toString(samples))
                          .arg((samples + 255) / 256);
        // Without a rate there is no duration to give. 44,100 samples at 22,050 Hz read "2.00 s".
        if (rate > 0)
            m_tableInfo += QStringLiteral(", %1 Hz, %2 s")
                               .arg(locale.toString(rate))
                               .arg(locale.toString(static_cast<double>(samples) / rate, 'f', 2));
    }
    ShowInfo();
}

void CWaveformPanel::ShowNotice(const QString& text) {
    // The text is not stored, so the next ShowInfo, even one from moving the mouse over the
    // waveform, replaces it.
    m_pInfo->setText(text);
}

void CWaveformPanel::ShowInfo() {
    QString text = m_tableInfo;
    if (m_hover >= 0 && m_pView->SampleCount() > 0) {
        // Pages are numbered from the table's own first page. With tablePage 8 and position 600,
        // this shows page 10, sample 88.
        const qint64 page = m_pView->Markers().tablePage + m_hover / 256;
        text += QStringLiteral("   |   page %1, sample %2").arg(page).arg(m_hover % 256);
    }
    m_pInfo->setText(text);
}

void CWaveformPanel::SyncScrollBar() {
    // Setting the range or value would otherwise emit valueChanged and call ScrollTo in the middle
    // of the update, moving the view to a whole sample number.
    const QSignalBlocker blocker(m_pScroll);
    const double visible = m_pView->VisibleSamples();
    // The bar's value is the first sample shown, so its maximum is what does not fit: 1000 samples
    // with 250.5 visible gives 750. When the whole table fits, it is 0 and the bar is disabled.
    const int maximum = std::max(
        0, static_cast<int>(std::ceil(static_cast<double>(m_pView->SampleCount()) - visible)));
    m_pScroll->setRange(0, maximum);
    m_pScroll->setPageStep(std::max(1, static_cast<int>(visible)));
    // An arrow click moves by an eighth of the visible part, but at least one sample, so it still
    // works at high zoom.
    m_pScroll->setSingleStep(std::max(1, static_cast<int>(visible / 8)));
    m_pScroll->setValue(static_cast<int>(m_pView->FirstSample()));
    m_pScroll->setEnabled(maximum > 0);
}
