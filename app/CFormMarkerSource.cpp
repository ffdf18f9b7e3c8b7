#include "app/CFormMarkerSource.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "res/resource.h"

#include <QLineEdit>

using kestrel::MarkerField;

namespace {
int ControlOf(MarkerField field) {
    switch (field) {
    case MarkerField::StartPage:
        return IDC_WAVESAMPLE_START;
    case MarkerField::EndPage:
        return IDC_WAVESAMPLE_END;
    case MarkerField::LoopStartPage:
        return IDC_LOOP_START;
    case MarkerField::LoopEndPage:
        return IDC_LOOP_END;
    case MarkerField::LoopEndFine:
        return IDC_LOOP_END_FINE;
    }
    return 0;
}
} // namespace

CFormMarkerSource::CFormMarkerSource(CKestrelFormView* form)
    : QObject(form), m_pForm(form), m_pDocument(form->GetDocument()) {
    if (m_pDocument)
        m_pDocument->AddChangeListener(this);
    // Another wavesample's values on the form: a selection, or a bank fetched.
    connect(form, &CKestrelFormView::wavesampleShown, this, &CFormMarkerSource::valuesChanged);
}

CFormMarkerSource::~CFormMarkerSource() {
    if (m_pDocument)
        m_pDocument->RemoveChangeListener(this);
}

void CFormMarkerSource::OnDataChanged(const kestrel::ChangeNotice& notice) {
    using What = kestrel::ChangeNotice::What;
    switch (notice.what) {
    case What::WaveTable:
        m_nTablePage = m_pForm->m_nWavesampleStart;
        emit waveTableChanged();
        emit valuesChanged();
        return;
    case What::Wavesample:
        // The markers and the loop switch of the wavesample the form shows.
        if (notice.half == m_pForm->GetSelectedBank() &&
            notice.wavesample == m_pForm->GetSelectedWavesample())
            emit valuesChanged();
        return;
    case What::Configuration:
        // Sample Time Adjust gives the rate a table without its own plays at.
        if (notice.parameter == 0 || notice.parameter == 73)
            emit valuesChanged();
        return;
    case What::Program:
    case What::ProgramBank:
        // A bank's wavesample reaches the form later, shown as a selection is.
        return;
    }
}

const MirWaveTable& CFormMarkerSource::WaveTable() const {
    return m_pForm->GetDocument()->GetWaveTable();
}

int CFormMarkerSource::SelectedWavesample() const {
    return m_pForm->GetSelectedWavesample();
}

int CFormMarkerSource::SampleTimeAdjust() const {
    return m_pForm->m_nSampleTimeAdjust;
}

kestrel::WavesampleMarkers CFormMarkerSource::Markers() const {
    kestrel::WavesampleMarkers m;
    m.known = true;
    m.tablePage = m_nTablePage;
    m.startPage = m_pForm->m_nWavesampleStart;
    m.endPage = m_pForm->m_nWavesampleEnd;
    m.loopStartPage = m_pForm->m_nLoopStart;
    m.loopEndPage = m_pForm->m_nLoopEnd;
    m.loopEndFine = m_pForm->m_nLoopEndFine;
    m.loopOn = m_pForm->m_bLoop != 0;
    return m;
}

void CFormMarkerSource::MoveMarker(kestrel::WaveMarker marker, qint64 position) {
    for (const auto& [field, value] : kestrel::MarkerValuesAt(Markers(), marker, position)) {
        auto* edit = m_pForm->GetDlgItemAs<QLineEdit>(ControlOf(field));
        const QString text = QString::number(value);
        if (edit == nullptr || edit->text() == text)
            continue;
        // As the user would enter it: the whole text replaced at once.
        edit->selectAll();
        edit->insert(text);
    }
    // A drop that changed nothing puts the marker back where it was.
    emit valuesChanged();
}
