/*
 * Offers a choice between exporting the whole wave table and exporting one wavesample's pages. The
 * constructor turns the lengths and page numbers it is given into the texts of two radio buttons,
 * and WavesampleOnly reports the choice once the dialog has been accepted. No audio is written
 * here: the Export... button only accepts the dialog.
 */
#include "ui/CExportAudioDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CExportAudioDlg::CExportAudioDlg(uint32_t tableLength, int wavesample, int startPage, int endPage,
                                 uint32_t wavesampleLength, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("exportAudioDialog"));
    setWindowTitle(QStringLiteral("Export Audio"));
    // A fixed English locale groups digits alike on every system: 65536 shows as 65,536.
    const QLocale numbers(QLocale::English);
    auto* intro = new QLabel(
        QStringLiteral("Writes 16-bit mono WAV at the wave table's sample rate, for other "
                       "audio programs."),
        this);
    intro->setWordWrap(true);
    m_pWhole = new QRadioButton(
        QStringLiteral("The whole wave table (%1 samples)").arg(numbers.toString(tableLength)), this);
    m_pWhole->setObjectName(QStringLiteral("exportWhole"));
    m_pWavesample = new QRadioButton(this);
    m_pWavesample->setObjectName(QStringLiteral("exportWavesample"));
    if (wavesampleLength > 0) {
        m_pWavesample->setText(QStringLiteral("Wavesample %1: pages %2 to %3 (%4 samples)")
                                   .arg(wavesample)
                                   .arg(startPage)
                                   .arg(endPage)
                                   .arg(numbers.toString(wavesampleLength)));
    } else {
        m_pWavesample->setText(
            QStringLiteral("Wavesample %1: its pages are not in this wave table").arg(wavesample));
        // The choice stays visible but disabled, so its text can say why it cannot be picked.
        m_pWavesample->setEnabled(false);
    }
    // The two buttons exclude each other because they share a parent; this one is usable whatever
    // wavesampleLength is.
    m_pWhole->setChecked(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Export..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_pWhole);
    layout->addWidget(m_pWavesample);
    layout->addWidget(buttons);
}

bool CExportAudioDlg::WavesampleOnly() const {
    // The enabled test is needed because setChecked also works on a disabled button, and
    // WavesampleButton hands that button out.
    return m_pWavesample->isEnabled() && m_pWavesample->isChecked();
}
