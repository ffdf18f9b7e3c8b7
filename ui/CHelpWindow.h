#pragma once
// The built-in user guide, shown for Help Topics and F1; Esc closes it.

#include <QWidget>

class QTextBrowser;

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    static const char* const kGuide; // "qrc:/help/guide.html"

    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows the guide at its start (or at an anchor of it) and raises it.
    void ShowTopic(const QString& anchor = QString());

    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};
