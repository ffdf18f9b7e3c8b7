#pragma once
// Export Audio: the whole wave table, or only the selected wavesample's
// pages when they lie in it, as a 16-bit WAV file for other programs.

#include <QDialog>

#include <cstdint>

class QRadioButton;

class CExportAudioDlg : public QDialog {
    Q_OBJECT
public:
    // `wavesampleLength` 0: the wavesample's pages are not in the table.
    CExportAudioDlg(uint32_t tableLength, int wavesample, int startPage, int endPage,
                    uint32_t wavesampleLength, QWidget* parent = nullptr);

    bool WavesampleOnly() const;
    QRadioButton* WholeButton() const { return m_pWhole; }
    QRadioButton* WavesampleButton() const { return m_pWavesample; }

private:
    QRadioButton* m_pWhole;
    QRadioButton* m_pWavesample;
};
