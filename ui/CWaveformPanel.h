#pragma once
// The waveform dock's content: the Play/Stop button, zoom and fit buttons
// and a line about the table above the waveform view, a scroll bar below
// it. The space bar plays and stops while the focus is in the panel. The
// panel only shows; whoever owns the player and the table drives it.

#include <QWidget>

#include <cstdint>

class CWaveformView;
class QAbstractButton;
class QLabel;
class QScrollBar;

class CWaveformPanel : public QWidget {
    Q_OBJECT
public:
    explicit CWaveformPanel(QWidget* parent = nullptr);

    CWaveformView* View() const { return m_pView; }
    QAbstractButton* PlayButton() const { return m_pPlay; }
    QScrollBar* ScrollBar() const { return m_pScroll; }
    QLabel* InfoLabel() const { return m_pInfo; }

    // Play is usable when there is an output and a table; the tooltip says
    // why it is not.
    void SetPlayState(bool available, const QString& whyNot, bool playing);
    // The line about the table: its length, pages and rate.
    void SetTableInfo(uint32_t samples, int rate);
    // A short notice in the panel's line (why playing failed, say) until the
    // next change of what it shows.
    void ShowNotice(const QString& text);

signals:
    // Play or Stop was asked for (the button or the space bar).
    void playToggled();

private:
    void SyncScrollBar();
    void ShowInfo();

    CWaveformView* m_pView;
    QAbstractButton* m_pPlay;
    QLabel* m_pInfo;
    QScrollBar* m_pScroll;
    QString m_tableInfo;
    qint64 m_hover = -1;
    bool m_bPlaying = false;
};
