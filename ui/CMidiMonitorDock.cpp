/*
 * Shows logged MIDI messages in a table with a hex pane below, and saves them as text or
 * system-exclusive data. Messages go from the model through the filter into the table, so a table
 * row is a filter row and has to be mapped back to a source row before the model is asked for its
 * message. The model's updated signal refreshes the status and, if the shown message has grown,
 * the pane; selection changes and resets redraw the pane. Showing the dock starts the model
 * listening, and closing or destroying it stops that.
 */
#include "ui/CMidiMonitorDock.h"

#include "mirage/MessageMeaning.h"
#include "mirage/ReplyCheck.h"
#include "sounds/FileBytes.h"
#include "sounds/SysExFile.h"
#include "ui/Message.h"
#include "ui/MidiMonitorModel.h"
#include "ui/Prompts.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using kestrel::MonitorMessage;

namespace {

QString Grouped(uint64_t n) { return QString::fromStdString(kestrel::GroupedNumber(n)); }

// Offsets and sixteen bytes a line, for the detail pane.
QString HexLines(const std::vector<uint8_t>& bytes, size_t limit) {
    static const char digits[] = "0123456789ABCDEF";
    const size_t n = std::min(bytes.size(), limit);
    QString s;
    // A size hint: each byte takes three characters (a space and two digits), each full line eight
    // more (six offset digits, a space and the line break). For 32 bytes that is 96 + 16 = 112,
    // and 111 are written.
    s.reserve(static_cast<int>(n * 3 + n / 16 * 8));
    for (size_t i = 0; i < n; ++i) {
        if (i % 16 == 0) {
            if (i != 0)
                s += QLatin1Char('\n');
            // The offset is padded to six hex digits and raised to capitals to match the byte
            // digits: at i = 160 the line starts with 0000A0.
            s += QStringLiteral("%1 ").arg(i, 6, 16, QLatin1Char('0')).toUpper();
        }
        s += QLatin1Char(' ');
        // High half first: 0xF0 gives digits[15] and digits[0], written as F0.
        s += QLatin1Char(digits[bytes[i] >> 4]);
        s += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return s;
}

} // namespace

CMidiMonitorDock::CMidiMonitorDock(QWidget* parent)
    : QDockWidget(QStringLiteral("MIDI Monitor"), parent), m_pModel(new MidiMonitorModel(this)),
      m_pFilter(new MidiMonitorFilter(this)) {
    // QMainWindow knows a dock by its object name when it saves and restores a layout, so a new
    // name would lose the place saved under this one.
    setObjectName(QStringLiteral("midiMonitorDock"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_pFilter->setSourceModel(m_pModel);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto* bar = new QToolBar(body);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_pPause = bar->addAction(QStringLiteral("Pause"));
    m_pPause->setCheckable(true);
    m_pPause->setToolTip(QStringLiteral("Hold the list still; messages that pass meanwhile are "
                                        "kept and shown when you go on"));
    m_pClear = bar->addAction(QStringLiteral("Clear"));
    m_pClear->setToolTip(QStringLiteral("Forget every message listed"));
    bar->addSeparator();
    m_pDirection = new QComboBox(bar);
    m_pDirection->addItems({QStringLiteral("In and Out"), QStringLiteral("In only"),
                            QStringLiteral("Out only")});
    m_pDirection->setToolTip(QStringLiteral("Which direction's messages to list"));
    bar->addWidget(m_pDirection);
    m_pKinds = new QToolButton(bar);
    m_pKinds->setText(QStringLiteral("Kinds"));
    m_pKinds->setToolTip(QStringLiteral("Which kinds of message to list"));
    m_pKinds->setPopupMode(QToolButton::InstantPopup);
    // The button must be the menu's parent, because setMenu does not take ownership.
    auto* kinds = new QMenu(m_pKinds);
    for (int k = 0; k < kestrel::kMessageKindCount; ++k) {
        QAction* a = kinds->addAction(
            QString::fromLatin1(kestrel::MessageKindName(static_cast<kestrel::MessageKind>(k))));
        a->setCheckable(true);
        // Checked before the signal is connected, so building the menu neither calls the filter
        // nor counts a list of actions that is still incomplete.
        a->setChecked(true);
        connect(a, &QAction::toggled, this, [this, k](bool on) {
            m_pFilter->SetKindShown(k, on);
            // The button says when some kinds are hidden.
            int shown = 0;
            // Counted afresh from the actions at each toggle, so the label cannot drift from the
            // check marks. With two kinds unchecked it reads the total less two, of the total.
            for (const QAction* kind : m_kindActions)
                shown += kind->isChecked() ? 1 : 0;
            m_pKinds->setText(shown == kestrel::kMessageKindCount
                                  ? QStringLiteral("Kinds")
                                  : QStringLiteral("Kinds: %1 of %2")
                                        .arg(shown)
                                        .arg(kestrel::kMessageKindCount));
        });
        m_kindActions.push_back(a);
    }
    m_pKinds->setMenu(kinds);
    bar->addWidget(m_pKinds);
    bar->addSeparator();
    m_pSaveText = bar->addAction(QStringLiteral("Save as Text..."));
    m_pSaveText->setToolTip(QStringLiteral("Write the listed messages into a text file"));
    m_pSaveSelected = bar->addAction(QStringLiteral("Save Selected as .syx..."));
    m_pSaveSelected->setToolTip(
        QStringLiteral("Write the selected system-exclusive messages into a .syx file"));
    m_pSaveSelected->setEnabled(false);
    m_pStatus = new QLabel(body);
    m_pStatus->setContentsMargins(8, 0, 4, 0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(bar, 1);
    top->addWidget(m_pStatus);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical, body);
    m_pTable = new QTableView(split);
    // The model is set before the selection signals are connected further down: setModel gives the
    // view a new selection model, and a later call would leave those connections on the old one.
    m_pTable->setModel(m_pFilter);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setWordWrap(false);
    m_pTable->setTextElideMode(Qt::ElideRight);
    m_pTable->verticalHeader()->hide();
    // Rows of one height: the view never measures 10,000 rows.
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 4);
    QHeaderView* header = m_pTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Column widths are counted in digits of the table's font, so they grow with it: where a digit
    // is 8 pixels wide, the time column gets 14 * 8 = 112.
    const int digit = m_pTable->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_pTable->setColumnWidth(MidiMonitorModel::TimeColumn, digit * 14);
    m_pTable->setColumnWidth(MidiMonitorModel::DirectionColumn, digit * 9);
    m_pTable->setColumnWidth(MidiMonitorModel::DeviceColumn, digit * 22);
    m_pTable->setColumnWidth(MidiMonitorModel::LengthColumn, digit * 9);
    m_pTable->setColumnWidth(MidiMonitorModel::MeaningColumn, digit * 44);
    m_pDetail = new QPlainTextEdit(split);
    m_pDetail->setReadOnly(true);
    m_pDetail->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pDetail->setPlaceholderText(QStringLiteral("Select a message to see all of its bytes."));
    m_pDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    setWidget(body);

    connect(m_pPause, &QAction::toggled, m_pModel, &MidiMonitorModel::SetPaused);
    connect(m_pClear, &QAction::triggered, m_pModel, &MidiMonitorModel::Clear);
    // The first flag is for In, the second for Out. Index 0 gives true and true, index 1 (In only)
    // true and false, index 2 (Out only) false and true, so the order of the box's items must stay
    // as it is.
    connect(m_pDirection, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_pFilter->SetDirections(i != 2, i != 1); });
    connect(m_pSaveText, &QAction::triggered, this, &CMidiMonitorDock::OnSaveText);
    connect(m_pSaveSelected, &QAction::triggered, this, &CMidiMonitorDock::OnSaveSelectedSysEx);
    connect(m_pModel, &MidiMonitorModel::updated, this, &CMidiMonitorDock::OnUpdated);
    // Whether the table stands at its end is noted before the rows go in; afterwards the scroll
    // bar's maximum may have grown and the old end would no longer look like one. A user who has
    // scrolled up is left where they are.
    connect(m_pFilter, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* s = m_pTable->verticalScrollBar();
        m_follow = s->value() >= s->maximum();
    });
    connect(m_pFilter, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_follow)
            m_pTable->scrollToBottom();
    });
    connect(m_pTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowDetail(true); });
    connect(m_pTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMidiMonitorDock::UpdateSaveSelected);
    // A selection model clears itself on a reset without emitting its signals, so the pane and the
    // save action are brought up to date here.
    connect(m_pFilter, &QAbstractItemModel::modelReset, this, [this] {
        ShowDetail(true);
        UpdateSaveSelected();
    });
    // Gives the label its first text, since no update has come from the model yet.
    UpdateStatus();
}

// The model is a child of the dock and is deleted only after this body has run, so the pointer
// still holds here.
CMidiMonitorDock::~CMidiMonitorDock() { m_pModel->SetListening(false); }

void CMidiMonitorDock::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    // Restoring a minimised window comes here too, although its hide left listening on, so the
    // model can be asked for a state it is already in.
    m_pModel->SetListening(true);
}

void CMidiMonitorDock::hideEvent(QHideEvent* event) {
    QDockWidget::hideEvent(event);
    // A minimised window hides its docks too; only closing the dock stops it.
    if (isHidden())
        m_pModel->SetListening(false);
}

void CMidiMonitorDock::OnUpdated() {
    UpdateStatus();
    // Not forced: while traffic runs this is called again and again, and rebuilding the text each
    // time would lose the reader's scroll position and selection.
    ShowDetail(false);
}

void CMidiMonitorDock::UpdateStatus() {
    // Counts the whole log, with the messages that the filters hide. While paused, the waiting
    // ones are put in front, as in "Paused, 3 new; 120 messages".
    const size_t count = m_pModel->Log().Size();
    QString text = count == 1 ? QStringLiteral("1 message")
                              : QStringLiteral("%1 messages").arg(Grouped(count));
    if (m_pModel->IsPaused())
        text = QStringLiteral("Paused, %1 new; %2").arg(Grouped(m_pModel->Waiting())).arg(text);
    m_pStatus->setText(text);
}

void CMidiMonitorDock::UpdateSaveSelected() {
    m_pSaveSelected->setEnabled(m_pTable->selectionModel()->hasSelection());
}

// Fills the pane from the table's current row, which need not be the only one selected. With force
// it redraws even if number and size are the same as last time.
void CMidiMonitorDock::ShowDetail(bool force) {
    const QModelIndex current = m_pTable->selectionModel()->currentIndex();
    const MonitorMessage* m =
        current.isValid() ? m_pModel->MessageAt(m_pFilter->mapToSource(current).row()) : nullptr;
    if (m == nullptr) {
        // UINT64_MAX stands for an empty pane. One that is already empty is not cleared again
        // unless forced.
        if (m_detailNumber != UINT64_MAX || force)
            m_pDetail->clear();
        m_detailNumber = UINT64_MAX;
        return;
    }
    // A message that grows is shown again only when it has grown.
    if (!force && m->number == m_detailNumber && m->bytes.size() == m_detailSize)
        return;
    m_detailNumber = m->number;
    m_detailSize = m->bytes.size();
    const kestrel::MessageMeaning& meaning = m->Meaning();
    QString text = QString::fromStdString(meaning.text) + QLatin1Char('\n');
    if (!meaning.detail.empty())
        text += QString::fromStdString(meaning.detail) + QLatin1Char('\n');
    text += QStringLiteral("%1, %2, %3, %4 %5\n\n")
                .arg(m_pModel->TimeText(*m),
                     m->direction == kestrel::MidiDirection::Out ? QStringLiteral("out to")
                                                                  : QStringLiteral("in from"),
                     QString::fromStdString(m->device), Grouped(m->bytes.size()),
                     m->bytes.size() == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
    // At most kDetailBytes are turned into text, 1024 lines of sixteen. Of a message of 20000
    // bytes the pane shows 16384, and the line below tells of the other 3616.
    text += HexLines(m->bytes, kDetailBytes);
    if (m->bytes.size() > kDetailBytes)
        text += QStringLiteral("\n\u2026 and %1 bytes more (Save Selected as .syx keeps them all)")
                    .arg(Grouped(m->bytes.size() - kDetailBytes));
    m_pDetail->setPlainText(text);
}

bool CMidiMonitorDock::SaveText(const QString& path, QString* error) const {
    QString text = QStringLiteral("Time\tDirection\tDevice\tLength\tMeaning\tBytes\n");
    // Walks the filter's rows, not the model's, so the file has the same messages in the same
    // order as the table.
    for (int row = 0; row < m_pFilter->rowCount(); ++row) {
        const int source = m_pFilter->mapToSource(m_pFilter->index(row, 0)).row();
        if (const MonitorMessage* m = m_pModel->MessageAt(source))
            text += m_pModel->LineText(*m) + QLatin1Char('\n');
    }
    // The whole text is built in memory and written in one call, as UTF-8, so device names outside
    // ASCII are kept.
    const QByteArray utf8 = text.toUtf8();
    std::string why;
    if (!kestrel::WriteFileBytes(path.toStdString(),
                                 std::vector<uint8_t>(utf8.begin(), utf8.end()), why)) {
        if (error != nullptr)
            *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

bool CMidiMonitorDock::SaveSelectedSysEx(const QString& path, QString* error) const {
    QList<int> rows;
    for (const QModelIndex& i : m_pTable->selectionModel()->selectedRows())
        rows.push_back(m_pFilter->mapToSource(i).row());
    // The selection comes in no promised order, so the source rows are sorted: rows 7, 2 and 5 are
    // saved as 2, 5, 7, the order of the log.
    std::sort(rows.begin(), rows.end());
    kestrel::SysExFile file;
    for (int row : rows) {
        const MonitorMessage* m = m_pModel->MessageAt(row);
        if (m == nullptr)
            continue;
        // A run of key presses holds several messages; a message cut off or
        // still arriving holds none that could be sent.
        const kestrel::SysExFile parts = kestrel::SysExFile::Parse(m->bytes.data(), m->bytes.size());
        for (const kestrel::SysExFile::Message& part : parts.Messages())
            file.Add(part);
    }
    // Checked before saving, so a selection without a complete message gives a reason and leaves
    // the file at that path untouched.
    if (file.Messages().empty()) {
        if (error != nullptr)
            *error = QStringLiteral("The selected messages hold no whole system-exclusive "
                                    "message to save.");
        return false;
    }
    std::string why;
    if (!file.Save(path.toStdString(), why)) {
        if (error != nullptr)
            *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

void CMidiMonitorDock::OnSaveText() {
    const QString path = kestrel::PromptFile(
        this, QStringLiteral("Save MIDI Monitor as Text"), false, QStringLiteral("midi-monitor.txt"),
        {QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*)")}, QStringLiteral("txt"));
    // An empty path means that no file was chosen, so it ends quietly without a message.
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveText(path, &error))
        kestrel::ShowMessage(error.toStdString());
}

void CMidiMonitorDock::OnSaveSelectedSysEx() {
    // The action is disabled without a selection, but this method is public and can be called
    // directly, so it checks again before asking for a name.
    if (!m_pTable->selectionModel()->hasSelection())
        return;
    QString error;
    const QString path = kestrel::PromptFile(
        this, QStringLiteral("Save Selected Messages"), false, QStringLiteral("messages.syx"),
        {QStringLiteral("System Exclusive File (*.syx)"), QStringLiteral("All Files (*)")},
        QStringLiteral("syx"));
    if (path.isEmpty())
        return;
    if (!SaveSelectedSysEx(path, &error))
        kestrel::ShowMessage(error.toStdString());
}
