/*
 * Shows the guide, a page in the program's resources, in a top-level window of its own. The
 * constructor loads the start page and wires the buttons; ShowTopic can then be called again and
 * again to change the place shown and bring the window forward.
 */
#include "ui/CHelpWindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

const char* const CHelpWindow::kGuide = "qrc:/help/guide.html";

CHelpWindow::CHelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("Kestrel Help"));
    setObjectName(QStringLiteral("helpWindow"));
    m_browser->setOpenExternalLinks(false);
    m_browser->setSource(QUrl(QString::fromLatin1(kGuide)));

    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // There is no history yet; backwardAvailable switches the button from here on.
    back->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    // The lambda drops the signal's bool and lets the empty default anchor lead to the start of
    // the guide.
    connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Esc puts the guide away, as it does a dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
    resize(640, 600);
}

void CHelpWindow::ShowTopic(const QString& anchor) {
    QUrl url(QString::fromLatin1(kGuide));
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    m_browser->setSource(url);
    show();
    // show does nothing for a window already visible behind others, so it is also raised and
    // activated.
    raise();
    activateWindow();
}
