/*
 * Turns the form's values and the document's wave table into markers for a waveform view, and
 * writes a moved marker back into the form's edits. Of the table only its revision and first page
 * are remembered; Markers reads the rest from the form on each call. The form's signals lead to
 * Refresh, which compares revisions and emits what changed.
 */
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

// The current revision counts as already seen, so a table present before construction raises no
// waveTableChanged and keeps table page 0.
CFormMarkerSource::CFormMarkerSource(CKestrelFormView* form)
    : QObject(form), m_pForm(form), m_nRevision(form->GetDocument()->GetWaveTable().GetRevision()) {
    // Whenever the form shows its values afresh: copies from the document,
    // selections, transfers, the document-changed step.
    connect(form, &CKestrelFormView::valuesShown, this, &CFormMarkerSource::Refresh);
    // A user's edit is read by the form's handler after this signal: look
    // once it has run.
    connect(form, &CKestrelFormView::controlEdited, this, [this] {
        if (m_bRefreshQueued)
            return;
        // Several edits before the event loop runs again share one queued Refresh.
        m_bRefreshQueued = true;
        QMetaObject::invokeMethod(this, &CFormMarkerSource::Refresh, Qt::QueuedConnection);
    });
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

void CFormMarkerSource::Refresh() {
    m_bRefreshQueued = false;
    const uint32_t revision = WaveTable().GetRevision();
    if (revision != m_nRevision) {
        m_nRevision = revision;
        // The page is fixed before the signal, so a receiver that calls Markers already gets the
        // new one.
        m_nTablePage = m_pForm->m_nWavesampleStart;
        emit waveTableChanged();
    }
    emit valuesChanged();
}

void CFormMarkerSource::MoveMarker(kestrel::WaveMarker marker, qint64 position) {
    // The values are worked out once, before the first edit changes the form.
    for (const auto& [field, value] : kestrel::MarkerValuesAt(Markers(), marker, position)) {
        auto* edit = m_pForm->GetDlgItemAs<QLineEdit>(ControlOf(field));
        const QString text = QString::number(value);
        if (edit == nullptr || edit->text() == text)
            continue;
        // As the user would enter it: the whole text replaced at once.
        edit->selectAll();
        // Without the selection, 5 typed after 12 would give 125.
        edit->insert(text);
    }
    Refresh();
}
