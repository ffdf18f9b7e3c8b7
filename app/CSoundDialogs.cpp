/*
 * Builds two dialogs whose answers are read back from the positions of their combo boxes, so the
 * order in which entries are added gives the numbers their meaning. The restore dialog refreshes
 * its half entries and its warning whenever either box changes, and it keeps a reference to the
 * caller's image, which must outlive it. The backup dialog reads its image only while it is being
 * built.
 */
#include "app/CSoundDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

using kestrel::DiskImage;
using kestrel::KeyboardHalf;

namespace {

// An entry of a combo box that cannot be chosen.
void Disable(QComboBox* box, int index, bool disabled) {
    // A combo box has a standard item model unless it was given another one; with a different
    // model, or an index that does not exist, nothing happens.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(!disabled);
}

QString SlotText(const DiskImage& image, int s) {
    return QStringLiteral("Sound %1%2").arg(s).arg(image.IsSoundBlank(s) ? QStringLiteral(" (empty)")
                                                                         : QString());
}

} // namespace

// ---- Restore ------------------------------------------------------------------------------

CRestoreDlg::CRestoreDlg(const DiskImage& image, const QString& imageName, int sound, int half,
                         QWidget* parent)
    : QDialog(parent), m_image(image) {
    setObjectName(QStringLiteral("CRestoreDlg"));
    setWindowTitle(QStringLiteral("Send Sound to Sampler"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* name = new QLabel(imageName, this);
    form->addRow(QStringLiteral("Disk image:"), name);
    m_pSound = new QComboBox(this);
    m_pSound->setObjectName(QStringLiteral("soundBox"));
    for (int s = 1; s <= DiskImage::kSoundSlots; ++s) {
        m_pSound->addItem(SlotText(image, s));
        // Blank sounds stay in the list, greyed out, because Sound() takes the position plus one
        // as the slot number.
        Disable(m_pSound, s - 1, image.IsSoundBlank(s));
    }
    form->addRow(QStringLiteral("&Sound:"), m_pSound);
    m_pHalf = new QComboBox(this);
    m_pHalf->setObjectName(QStringLiteral("halfBox"));
    m_pHalf->addItems({QStringLiteral("Both halves"), QStringLiteral("Lower half"),
                       QStringLiteral("Upper half")});
    form->addRow(QStringLiteral("&Halves:"), m_pHalf);
    layout->addLayout(form);
    m_pVerify = new QCheckBox(
        QStringLiteral("&Verify: read the wave memory back and compare it (takes as long again)"),
        this);
    m_pVerify->setObjectName(QStringLiteral("verifyBox"));
    layout->addWidget(m_pVerify);
    m_pWarning = new QLabel(this);
    m_pWarning->setWordWrap(true);
    layout->addWidget(m_pWarning);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Send to Sampler"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after both boxes are filled: the first entry added to an empty box already changes
    // its index, and UpdateHalves needs the warning label, which is made last.
    connect(m_pSound, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { UpdateHalves(); });
    connect(m_pHalf, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { UpdateHalves(); });
    // A requested sound that is out of range or blank gives way to the lowest slot that holds one.
    // The loop runs downwards so that the last hit wins: with slots 2 and 3 filled, first becomes
    // 3 and then 2. If all are blank it stays 1, and the OK button is disabled below.
    int first = sound;
    if (first < 1 || first > DiskImage::kSoundSlots || image.IsSoundBlank(first)) {
        first = 1;
        for (int s = DiskImage::kSoundSlots; s >= 1; --s)
            if (!image.IsSoundBlank(s))
                first = s;
    }
    m_pSound->setCurrentIndex(first - 1);
    // The box is one ahead of the half number: -1 (both) is entry 0, lower is 1 and upper is 2.
    // Half() undoes this.
    m_pHalf->setCurrentIndex(half < 0 ? 0 : half + 1);
    UpdateHalves();
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!image.IsSoundBlank(Sound()));
}

// Entries 1 and 2 of the half box are enabled according to the sound now chosen, and the warning
// names what will be overwritten. A change of half alters just the text, a change of sound the
// entries too.
void CRestoreDlg::UpdateHalves() {
    kestrel::Sound s;
    m_image.GetSound(Sound(), s);
    Disable(m_pHalf, 1, s.Lower().IsBlank());
    Disable(m_pHalf, 2, s.Upper().IsBlank());
    const QString what = Half() < 0 ? QStringLiteral("both halves")
                                    : Half() == 0 ? QStringLiteral("the lower half")
                                                  : QStringLiteral("the upper half");
    m_pWarning->setText(QStringLiteral("What the sampler holds now in %1 is replaced.").arg(what));
}

int CRestoreDlg::Sound() const {
    return m_pSound->currentIndex() + 1;
}

int CRestoreDlg::Half() const {
    return m_pHalf->currentIndex() - 1;
}

bool CRestoreDlg::Verify() const {
    return m_pVerify->isChecked();
}

// ---- Backup -------------------------------------------------------------------------------

CBackupDlg::CBackupDlg(const DiskImage& image, const QString& imageName, bool newImage, int slot,
                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CBackupDlg"));
    setWindowTitle(QStringLiteral("Back Up Sampler"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Disk image:"), new QLabel(imageName, this));
    m_pSlot = new QComboBox(this);
    m_pSlot->setObjectName(QStringLiteral("slotBox"));
    // Zero stands for no empty slot found so far.
    int first = 0;
    for (int s = 1; s <= DiskImage::kSoundSlots; ++s) {
        m_pSlot->addItem(image.IsSoundBlank(s) ? SlotText(image, s)
                                               : QStringLiteral("Sound %1 (replaced)").arg(s));
        if (first == 0 && image.IsSoundBlank(s))
            first = s;
    }
    // The slot asked for, else the first empty one.
    if (slot >= 1 && slot <= DiskImage::kSoundSlots)
        first = slot;
    // With sound 1 filled, sound 2 empty and no slot asked for, first is 2 and entry 1 is
    // selected. With no empty slot the box starts on sound 1, which is labelled as replaced.
    m_pSlot->setCurrentIndex(first > 0 ? first - 1 : 0);
    form->addRow(QStringLiteral("&Into:"), m_pSlot);
    layout->addLayout(form);
    m_pConfiguration = new QCheckBox(
        QStringLiteral("Also store the sampler's &configuration in the image"), this);
    m_pConfiguration->setObjectName(QStringLiteral("configurationBox"));
    // For a new image the box is checked and locked, so StoreConfiguration() returns true; for an
    // existing one it starts unchecked and is left to the user.
    m_pConfiguration->setChecked(newImage);
    m_pConfiguration->setEnabled(!newImage);
    layout->addWidget(m_pConfiguration);
    auto* note = new QLabel(
        QStringLiteral("The sampler's program data and the wave memory of both halves are "
                       "fetched; nothing is written until all of it has come and checked out."),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Back Up"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CBackupDlg::Slot() const {
    return m_pSlot->currentIndex() + 1;
}

bool CBackupDlg::StoreConfiguration() const {
    return m_pConfiguration->isChecked();
}
