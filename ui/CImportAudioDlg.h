#pragma once
// Import Audio: what the file is and what the wave table will be. The user
// chooses the Sample Time Adjust value to convert to (the form's current one
// at first) and whether to normalise; the dialog shows the resulting rate
// and length and, before anything is imported, what does not fit.

#include "ui/AudioImport.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QSpinBox;

class CImportAudioDlg : public QDialog {
    Q_OBJECT
public:
    CImportAudioDlg(const QString& fileName, const kestrel::AudioFileInfo& info,
                    int sampleTimeAdjust, QWidget* parent = nullptr);

    uint8_t SampleTimeAdjust() const;
    bool Normalise() const;
    kestrel::ImportPlan Plan() const;

    QSpinBox* SampleTimeBox() const { return m_pSampleTime; }
    QCheckBox* NormaliseBox() const { return m_pNormalise; }
    // The texts shown about the result: rate and length, and what is cut
    // (empty when it all fits).
    QString ResultText() const;
    QString CutText() const;

private:
    void UpdateResult();

    kestrel::AudioFileInfo m_info;
    QSpinBox* m_pSampleTime;
    QLabel* m_pRate;
    QCheckBox* m_pNormalise;
    QLabel* m_pResult;
    QLabel* m_pCut;
    QLabel* m_pSendNote;
};
