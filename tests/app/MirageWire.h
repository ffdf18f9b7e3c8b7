#pragma once
// What the tests of the transfers share: the messages the virtual Mirage
// read and sent, the expected key messages written out byte by byte, the
// sampler's values, and pumping the event loop until something has happened.

#include "AppTestSupport.h"

#include "app/CKestrelDoc.h"
#include "app/CKestrelFormView.h"
#include "app/CMainFrame.h"
#include "emulator/MirageModel.h"
#include "emulator/MirageState.h"
#include "mirage/ParameterTable.h"
#include "res/resource.h"

#include "support/EventPump.h"

#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::test {

using Bytes = std::vector<uint8_t>;

// "F0 0F 01 00 F7" -> the bytes.
inline Bytes Hex(const char* text) {
    Bytes bytes;
    const QStringList parts = QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        bytes.push_back(static_cast<uint8_t>(p.toUInt(nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const Bytes& bytes, size_t max = 40) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02X ", bytes[i]);
        s += b;
    }
    if (bytes.size() > max)
        s += "... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

inline std::string ToHex(const std::vector<Bytes>& messages) {
    std::string s;
    for (const Bytes& m : messages)
        s += ToHex(m) + "\n";
    return s;
}

// The selection of a parameter: parameter key, its two digits, value key.
inline Bytes SelectKeys(int parameter) {
    return {0xF0,
            0x0F,
            0x01,
            0x01,
            0x0C,
            static_cast<uint8_t>(parameter / 10),
            static_cast<uint8_t>(parameter % 10),
            0x0D,
            0x7F,
            0xF7};
}

// The selection of a half and a wavesample on the sampler: the bank key
// (14 upper, 15 lower) and the wavesample's digit. An edit of a block sends
// it first when the sampler may have another one selected.
inline Bytes BlockKeys(bool upper, int wavesample) {
    return {0xF0, 0x0F, 0x01, 0x01, static_cast<uint8_t>(upper ? 0x14 : 0x15),
            static_cast<uint8_t>(wavesample >= 2 && wavesample <= 8 ? wavesample : 1), 0x7F,
            0xF7};
}

// count up (0E) or down (0F) keys, five to a message.
inline std::vector<Bytes> StepKeys(bool down, int count) {
    std::vector<Bytes> messages;
    while (count > 0) {
        Bytes m = {0xF0, 0x0F, 0x01, 0x01};
        const int n = count < 5 ? count : 5;
        for (int i = 0; i < n; ++i)
            m.push_back(down ? 0x0F : 0x0E);
        m.push_back(0x7F);
        m.push_back(0xF7);
        messages.push_back(m);
        count -= n;
    }
    return messages;
}

// The messages of one edit from old to new.
inline std::vector<Bytes> EditKeys(int parameter, int oldValue, int newValue) {
    if (oldValue == newValue)
        return {};
    std::vector<Bytes> messages = {SelectKeys(parameter)};
    for (const Bytes& m : StepKeys(newValue < oldValue, std::abs(newValue - oldValue)))
        messages.push_back(m);
    return messages;
}

inline std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records every message the virtual Mirage reads and every reply it queues,
// while it lives.
class MirageWire {
public:
    MirageWire() {
        VirtualMirage().SetMessageObserver(
            [this](MirageModel::Direction d, const uint8_t* bytes, size_t count) {
                (d == MirageModel::Direction::Received ? m_received : m_sent)
                    .emplace_back(bytes, bytes + count);
            });
    }
    ~MirageWire() { VirtualMirage().SetMessageObserver({}); }
    MirageWire(const MirageWire&) = delete;
    MirageWire& operator=(const MirageWire&) = delete;

    const std::vector<Bytes>& Received() const { return m_received; }
    const std::vector<Bytes>& Sent() const { return m_sent; }
    void Clear() {
        m_received.clear();
        m_sent.clear();
    }

private:
    std::vector<Bytes> m_received;
    std::vector<Bytes> m_sent;
};

// Every text the status pane is given while it lives, in order. A text
// given again straight after itself is kept once: the sender shows its count
// again when it resumes at a refused byte, and the pane does not change.
class StatusRecorder {
public:
    StatusRecorder() {
        m_connection = QObject::connect(Frame(), &CMainFrame::statusTextShown,
                                        [this](const QString& text) {
                                            if (m_texts.isEmpty() || m_texts.last() != text)
                                                m_texts << text;
                                        });
    }
    ~StatusRecorder() { QObject::disconnect(m_connection); }
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;

    const QStringList& Texts() const { return m_texts; }

private:
    QMetaObject::Connection m_connection;
    QStringList m_texts;
};

// The byte counts a receiver or sender shows for a message of `length`
// bytes: every multiple of 256 from 256 up to, not including, the length.
inline QStringList ByteCounts(const char* format, size_t length) {
    QStringList texts;
    for (size_t k = 256; k < length; k += 256)
        texts << QString::asprintf(format, static_cast<int>(k));
    return texts;
}

// The form's program buttons 1 to 4 and wavesample buttons 1 to 8.
inline constexpr int kProgramButtons[4] = {IDC_PROGRAM_1, IDC_PROGRAM_2, IDC_PROGRAM_3,
                                           IDC_PROGRAM_4};
inline constexpr int kWavesampleButtons[8] = {IDC_WAVESAMPLE_1, IDC_WAVESAMPLE_2, IDC_WAVESAMPLE_3,
                                              IDC_WAVESAMPLE_4, IDC_WAVESAMPLE_5, IDC_WAVESAMPLE_6,
                                              IDC_WAVESAMPLE_7, IDC_WAVESAMPLE_8};

// The virtual Mirage's raw value of a parameter in a half, program and
// wavesample (all 0-based).
inline uint8_t& MirageValue(int parameter, int half, int program, int wavesample) {
    const ParameterInfo* p = FindParameter(parameter);
    Q_ASSERT(p != nullptr);
    MirageState& state = VirtualMirage().State();
    MirageHalf& h = state.halves[static_cast<size_t>(half)];
    const auto index = static_cast<size_t>(p->valueIndex);
    switch (p->scope) {
    case ParamScope::Program:
        return h.programs[static_cast<size_t>(program)][index];
    case ParamScope::Wavesample:
        return h.wavesamples[static_cast<size_t>(wavesample)][index];
    case ParamScope::Configuration:
        break;
    }
    return state.config[index];
}

// Waits until the form is idle again and at least `boxes` message boxes
// came, then lets what was posted meanwhile run for settleMs.
inline bool WaitForEnd(const MessageRecorder& messages, int boxes = 1, int timeoutMs = 10000,
                       int settleMs = 20) {
    const bool done =
        PumpUntil([&] { return !View()->IsBusy() && messages.Texts().size() >= boxes; }, timeoutMs);
    PumpFor(settleMs);
    return done;
}

// Get Mirage Configuration, to its end.
inline void FetchConfiguration() {
    MessageRecorder messages;
    Frame()->OnCommand(IDC_GET_CONFIGURATION);
    QVERIFY(WaitForEnd(messages));
    QCOMPARE(messages.Texts(), QStringList{"Received Mirage Configuration"});
}

} // namespace kestrel::test
