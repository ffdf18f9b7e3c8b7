/*
 * Shows what an audio file would become as a wave table before anything is converted. The
 * constructor fills in the file's details from the AudioFileInfo, and a change of the Sample Time
 * Adjust box runs UpdateResult, which asks Plan for the new rate, length and cut and rewrites the
 * labels. Plan is worked out afresh from the stored info and the box at each call, so a caller
 * gets the same figures as the dialog shows. Normalise plays no part in the plan.
 */
#include "ui/CImportAudioDlg.h"

#include "mirage/MirConfigParams.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QLocale& Numbers() {
    static const QLocale locale(QLocale::English);
    return locale;
}

// The cast picks the qlonglong overload of toString, whatever type int64_t is on the platform.
QString Count(int64_t n) {
    return Numbers().toString(static_cast<qlonglong>(n));
}

// Two decimals, so 1.5 becomes "1.50 s".
QString Seconds(double s) {
    return Numbers().toString(s, 'f', 2) + QStringLiteral(" s");
}

QString Channels(int n) {
    if (n == 1)
        return QStringLiteral("mono");
    if (n == 2)
        return QStringLiteral("stereo");
    return QStringLiteral("%1 channels").arg(n);
}

} // namespace

CImportAudioDlg::CImportAudioDlg(const QString& fileName, const kestrel::AudioFileInfo& info,
                                 int sampleTimeAdjust, QWidget* parent)
    : QDialog(parent), m_info(info) {
    setObjectName(QStringLiteral("importAudioDialog"));
    setWindowTitle(QStringLiteral("Import Audio"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("File:"), new QLabel(QFileInfo(fileName).fileName(), this));
    form->addRow(QStringLiteral("Format:"),
                 new QLabel(QString::fromStdString(info.format) + QStringLiteral(", ") +
                                Channels(info.channels),
                            this));
    // The cast keeps the fraction: 66150 frames at 44100 Hz give 1.50 s, where whole numbers would
    // give 1. The rate must not be 0.
    form->addRow(QStringLiteral("Length:"),
                 new QLabel(QStringLiteral("%1, %2 samples at %3 Hz")
                                .arg(Seconds(static_cast<double>(info.frames) / info.rate),
                                     Count(info.frames), Count(info.rate)),
                            this));

    m_pSampleTime = new QSpinBox(this);
    m_pSampleTime->setObjectName(QStringLiteral("importSampleTime"));
    // The range has to be set before the value: the clamp below reads it back, and a new spin box
    // stops at 99.
    m_pSampleTime->setRange(MirConfigParams::GetSampleTimeAdjustMin(),
                            MirConfigParams::GetSampleTimeAdjustMax());
    m_pSampleTime->setValue(std::clamp<int>(sampleTimeAdjust, m_pSampleTime->minimum(),
                                            m_pSampleTime->maximum()));
    m_pRate = new QLabel(this);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(m_pSampleTime);
    rateRow->addWidget(m_pRate, 1);
    form->addRow(QStringLiteral("Sample Time Adjust:"), rateRow);

    m_pNormalise = new QCheckBox(QStringLiteral("Normalise: the loudest sample at full scale"), this);
    m_pNormalise->setObjectName(QStringLiteral("importNormalise"));
    m_pNormalise->setChecked(true);
    form->addRow(QString(), m_pNormalise);

    m_pResult = new QLabel(this);
    m_pResult->setObjectName(QStringLiteral("importResult"));
    form->addRow(QStringLiteral("Result:"), m_pResult);
    m_pCut = new QLabel(this);
    m_pCut->setObjectName(QStringLiteral("importCut"));
    m_pCut->setWordWrap(true);
    // The colour sets the warning about lost sound apart from the plain result above it.
    m_pCut->setStyleSheet(QStringLiteral("color: #a03000"));
    form->addRow(QString(), m_pCut);
    m_pSendNote = new QLabel(this);
    m_pSendNote->setWordWrap(true);
    form->addRow(QString(), m_pSendNote);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Connected only now, so that setValue above could not run UpdateResult before the labels it
    // writes to existed. The direct call then fills them for the starting value.
    connect(m_pSampleTime, &QSpinBox::valueChanged, this, [this] { UpdateResult(); });
    UpdateResult();
    setMinimumWidth(460);
}

uint8_t CImportAudioDlg::SampleTimeAdjust() const {
    // The box's range comes from MirConfigParams, and its limits must fit in 0 to 255 for this
    // cast to keep the value.
    return static_cast<uint8_t>(m_pSampleTime->value());
}

bool CImportAudioDlg::Normalise() const {
    return m_pNormalise->isChecked();
}

kestrel::ImportPlan CImportAudioDlg::Plan() const {
    return kestrel::PlanImport(m_info.frames, m_info.rate, SampleTimeAdjust());
}

QString CImportAudioDlg::ResultText() const {
    return m_pResult->text();
}

QString CImportAudioDlg::CutText() const {
    return m_pCut->text();
}

// Runs once at construction and again at each change of the box. It must set every label that
// depends on the value, as no other method refreshes them.
void CImportAudioDlg::UpdateResult() {
    const kestrel::ImportPlan plan = Plan();
    m_pRate->setText(QStringLiteral("%1 Hz").arg(Count(plan.rate)));
    // Pages hold 256 samples and a part page counts as a whole one: 256 samples are 1 page, 257
    // are (257 + 255) / 256 = 2.
    m_pResult->setText(QStringLiteral("8-bit mono, %1 samples (%2 pages) at %3 Hz, %4")
                           .arg(Count(plan.length))
                           .arg((plan.length + 255) / 256)
                           .arg(Count(plan.rate))
                           .arg(Seconds(static_cast<double>(plan.length) / plan.rate)));
    if (plan.cut > 0) {
        // The lost time is measured at the new rate, not the file's: 3000 samples cut at 30000 Hz
        // show as 0.10 s.
        m_pCut->setText(QStringLiteral("A wave table holds at most %1 samples: the last %2 "
                                       "(%3 samples) of the sound will be left off. A higher "
                                       "Sample Time Adjust value keeps more of it.")
                            .arg(Count(kestrel::kMaxImportSamples))
                            .arg(Seconds(static_cast<double>(plan.cut) / plan.rate))
                            .arg(Count(plan.cut)));
        m_pCut->show();
    } else {
        // Hiding alone would leave the old warning for CutText to return, which must be empty when
        // everything fits.
        m_pCut->clear();
        m_pCut->hide();
    }
    m_pSendNote->setText(QStringLiteral("Your file is not changed. Send Wave Table puts the "
                                        "result into the Mirage and sets its Sample Time Adjust "
                                        "to %1.")
                             .arg(SampleTimeAdjust()));
}
