#pragma once
// The "MIDI Settings..." dialog: how fast bytes go out to the system's MIDI
// ports, for interfaces and samplers that drop bytes at full speed. The
// output rate is either each port's own rate (0) or at most a rate the user
// picks; a pause may follow each message. The settings are stored in
// QSettings("Thornfield", "Kestrel"), group "Kestrel", values "MIDI Out Rate"
// (bytes per second, 0 = the port's own rate) and "MIDI Out Pause"
// (milliseconds), and the device layer uses them from the next message on.
// It also sets how Get Wave Table and Send Wave Table select the wavesample
// on the sampler: value "Select Wavesamples By", 0 bank keys (the default),
// 1 parameter 26; the next transfer uses it.
//
// The dialog also holds how transfers end (TransferSettings below), stored
// beside them; the form reads those when the dialog has been accepted and at
// start-up.

#include "midi/MidiDeviceLayer.h"
#include "mirage/KeySequences.h"

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class MidiSettingsDlg;
}

namespace kestrel {

// How transfers end. Stored as "Confirm Successful Transfers" (1 or 0) and
// "Reply Timeout" (seconds).
struct TransferSettings {
    static constexpr uint32_t kMaxReplyTimeoutSeconds = 600;
    // A message box for each transfer that worked; otherwise the status pane
    // says so, with the time it took. Failures always get their box.
    bool confirmSuccess = true;
    // A wait for a reply ends after this long without a byte from the
    // sampler; 0 waits until Interrupt.
    uint32_t replyTimeoutSeconds = 10;
    // Every edit is read back from the sampler's value reports and
    // corrected; a report is waited for this long.
    static constexpr uint32_t kMinReportTimeoutMs = 50;
    static constexpr uint32_t kMaxReportTimeoutMs = 10000;
    bool verifyEdits = true;
    uint32_t reportTimeoutMs = 500;
};

} // namespace kestrel

class CMidiSettingsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t kMinRate = 100;       // bytes per second
    static constexpr uint32_t kMaxRate = 1000000;   // bytes per second
    static constexpr uint32_t kMaxPauseMs = 1000;

    // Shows the stored settings. OK stores what is shown and applies it to
    // the layer (the program's layer when none is given).
    explicit CMidiSettingsDlg(QWidget* parent = nullptr, kestrel::MidiDeviceLayer* layer = nullptr);
    ~CMidiSettingsDlg() override;

    // What the controls show; a rate outside its range is shown at the
    // nearest end of it.
    kestrel::OutputSettings GetSettings() const;
    void SetSettings(const kestrel::OutputSettings& settings);
    kestrel::WavesampleSelection GetWavesampleSelection() const;
    void SetWavesampleSelection(kestrel::WavesampleSelection by);
    kestrel::TransferSettings GetTransferSettings() const;
    void SetTransferSettings(const kestrel::TransferSettings& settings);

    // Runs the dialog modally (through kestrel::RunModal); returns its result.
    static int Run(QWidget* parent, kestrel::MidiDeviceLayer* layer = nullptr);

    // The stored settings. A value that is missing, negative, not a number
    // or out of range reads as 0.
    static kestrel::OutputSettings ReadSettings();
    static void WriteSettings(const kestrel::OutputSettings& settings);
    // Missing or anything but 1 reads as bank keys.
    static kestrel::WavesampleSelection ReadWavesampleSelection();
    static void WriteWavesampleSelection(kestrel::WavesampleSelection by);
    // Missing or unreadable values read as the defaults.
    static kestrel::TransferSettings ReadTransferSettings();
    static void WriteTransferSettings(const kestrel::TransferSettings& settings);
    // At program start: reads the stored settings, hands them to the layer
    // and returns them.
    static kestrel::OutputSettings ApplyStoredSettings(kestrel::MidiDeviceLayer* layer = nullptr);

public slots:
    // OK: stores the settings and applies them.
    void accept() override;

private:
    std::unique_ptr<Ui::MidiSettingsDlg> m_pUi;
    kestrel::MidiDeviceLayer* m_pLayer;
};
