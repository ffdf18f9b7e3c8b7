#include "app/DeviceChoice.h"

#include "emulator/VirtualMirageDevice.h"

#include <QSettings>
#include <QString>

#include <algorithm>

namespace kestrel {

DeviceChoice ChooseStoredDevice(const std::vector<std::string>& listed,
                                const StoredDevice& stored) {
    const long long count = static_cast<long long>(listed.size());
    const bool positionListed = stored.position >= 0 && stored.position < count;
    DeviceChoice choice;
    if (stored.name.empty()) {
        choice.index = positionListed ? static_cast<int>(stored.position) : 0;
        return choice;
    }
    if (positionListed && listed[static_cast<size_t>(stored.position)] == stored.name) {
        choice.index = static_cast<int>(stored.position);
        return choice;
    }
    const auto found = std::find(listed.begin(), listed.end(), stored.name);
    if (found != listed.end()) {
        choice.index = static_cast<int>(found - listed.begin());
        return choice;
    }
    // An ALSA port's name ends in its sequencer address ("UM-ONE:UM-ONE MIDI 1
    // 20:0"), and a client gets another number when it starts again: the
    // same name at another address is the same port.
    const std::string bare = WithoutSequencerAddress(stored.name);
    if (bare != stored.name) {
        if (positionListed &&
            WithoutSequencerAddress(listed[static_cast<size_t>(stored.position)]) == bare) {
            choice.index = static_cast<int>(stored.position);
            return choice;
        }
        for (size_t i = 0; i < listed.size(); ++i) {
            if (WithoutSequencerAddress(listed[i]) == bare) {
                choice.index = static_cast<int>(i);
                return choice;
            }
        }
    }
    choice.missing = stored.name;
    return choice;
}

std::string WithoutSequencerAddress(const std::string& name) {
    // " client:port" at the end, both numbers.
    size_t colon = name.rfind(':');
    const size_t space = name.rfind(' ');
    if (colon == std::string::npos || space == std::string::npos || space > colon)
        return name;
    auto digits = [&](size_t from, size_t to) {
        if (from >= to)
            return false;
        for (size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9')
                return false;
        return true;
    };
    if (!digits(space + 1, colon) || !digits(colon + 1, name.size()))
        return name;
    return name.substr(0, space);
}

std::string MissingDevicesText(const std::string& missingIn, const std::string& missingOut,
                               const std::string& fallback) {
    if (missingIn.empty() && missingOut.empty())
        return std::string();
    auto quoted = [](const std::string& name) { return "\u201C" + name + "\u201D"; };
    std::string text;
    if (missingOut.empty())
        text = "MIDI In device " + quoted(missingIn) + " is not connected";
    else if (missingIn.empty())
        text = "MIDI Out device " + quoted(missingOut) + " is not connected";
    else if (missingIn == missingOut)
        text = "MIDI In and Out device " + quoted(missingIn) + " is not connected";
    else
        text = "MIDI In device " + quoted(missingIn) + " and MIDI Out device " +
               quoted(missingOut) + " are not connected";
    if (fallback == VirtualMirageDevice::kName)
        text += "; using the Kestrel Virtual Mirage";
    else if (!fallback.empty())
        text += "; using " + quoted(fallback);
    return text;
}

} // namespace kestrel

namespace {

const char* const kSettingsKey = "Thornfield";
const char* const kSettingsSection = "Kestrel";

} // namespace

const CStoredDeviceChoice& CStoredDeviceChoice::Input() {
    static const CStoredDeviceChoice input("MIDI In Device", "MIDI In Device Name");
    return input;
}

const CStoredDeviceChoice& CStoredDeviceChoice::Output() {
    static const CStoredDeviceChoice output("MIDI Out Device", "MIDI Out Device Name");
    return output;
}

kestrel::StoredDevice CStoredDeviceChoice::Read() const {
    QSettings settings(QString::fromLatin1(kSettingsKey), QString::fromLatin1(kSettingsSection));
    settings.beginGroup(QString::fromLatin1(kSettingsSection));
    kestrel::StoredDevice stored;
    const QString text = settings.value(QString::fromLatin1(m_positionValue)).toString().trimmed();
    bool ok = false;
    const qlonglong position = text.toLongLong(&ok);
    // Read as an unsigned number: a negative one is as far out of range as a
    // position past the last device.
    stored.position = ok && position >= 0 ? position : -1;
    stored.name = settings.value(QString::fromLatin1(m_nameValue)).toString().toStdString();
    return stored;
}

bool CStoredDeviceChoice::Write(int position, const std::string* name) const {
    QSettings settings(QString::fromLatin1(kSettingsKey), QString::fromLatin1(kSettingsSection));
    settings.beginGroup(QString::fromLatin1(kSettingsSection));
    // Already stored as it would be written, in a file that takes writes:
    // nothing to do. This spares every ordinary start a rewrite of the
    // settings file (a lock file and two syncs to disk); a file that cannot
    // be written is still tried, so its failure is still reported.
    const bool positionKept = settings.value(QString::fromLatin1(m_positionValue)).toString() ==
                              QString::number(position);
    const bool nameKept =
        name == nullptr || settings.value(QString::fromLatin1(m_nameValue)).toString() ==
                               QString::fromStdString(*name);
    if (positionKept && nameKept && settings.isWritable())
        return true;
    settings.setValue(QString::fromLatin1(m_positionValue), position);
    if (name != nullptr)
        settings.setValue(QString::fromLatin1(m_nameValue), QString::fromStdString(*name));
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}
