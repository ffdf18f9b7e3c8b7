#pragma once
// The two questions asked before a whole sound moves: which sound of an
// image goes to the sampler (both halves or one, verified or not), and
// which slot of an image the sampler's sound goes into (and whether the
// sampler's configuration goes with it). Each is also the confirmation:
// nothing moves unless the user says so here.

#include "sounds/DiskImage.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;

class CRestoreDlg : public QDialog {
    Q_OBJECT
public:
    // sound 1-3 and half (-1 both, 0 lower, 1 upper) chosen at first.
    CRestoreDlg(const kestrel::DiskImage& image, const QString& imageName, int sound, int half,
                QWidget* parent = nullptr);

    int Sound() const;
    int Half() const;
    bool Verify() const;

    QComboBox* GetSoundBox() const { return m_pSound; }
    QComboBox* GetHalfBox() const { return m_pHalf; }
    QCheckBox* GetVerifyBox() const { return m_pVerify; }

private:
    void UpdateHalves();

    const kestrel::DiskImage& m_image;
    QComboBox* m_pSound = nullptr;
    QComboBox* m_pHalf = nullptr;
    QCheckBox* m_pVerify = nullptr;
    QLabel* m_pWarning = nullptr;
};

class CBackupDlg : public QDialog {
    Q_OBJECT
public:
    // A new image always takes the sampler's configuration; an existing one
    // keeps its own unless the box is checked.
    CBackupDlg(const kestrel::DiskImage& image, const QString& imageName, bool newImage, int slot,
               QWidget* parent = nullptr);

    int Slot() const;
    bool StoreConfiguration() const;

    QComboBox* GetSlotBox() const { return m_pSlot; }
    QCheckBox* GetConfigurationBox() const { return m_pConfiguration; }

private:
    QComboBox* m_pSlot = nullptr;
    QCheckBox* m_pConfiguration = nullptr;
};
