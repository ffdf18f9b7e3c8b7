/*
 * Gives out the sounds and settings held in a disk image, as a text listing or as WAV files with a
 * JSON description. Both image commands load through LoadImage, which prints the reason when it
 * fails, then take a Sound by slot number and walk its lower and upper halves. Configuration
 * values reach them through ImageConfiguration, while ParametersOf reads the exported program and
 * wavesample fields. Results go to s.out and errors to s.err. An export writes sound.json after
 * the last WAV file.
 */
#include "ImageCommands.h"

#include "audio/WaveTableFile.h"
#include "mirage/MirConfigParams.h"
#include "mirage/ParameterTable.h"
#include "sounds/DiskImage.h"
#include "sounds/FileBytes.h"
#include "sounds/SoundTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <ostream>

namespace kestrel::cli {
namespace {

int Fail(const Streams& s, const std::string& reason) {
    s.err << "kestrel-cli: " << reason << "\n";
    return kFailure;
}

bool LoadImage(const QString& path, DiskImage& image, const Streams& s) {
    std::string error;
    if (image.Load(QFile::encodeName(path).toStdString(), error))
        return true;
    Fail(s, "cannot read " + path.toStdString() + ": " + error);
    return false;
}

// The image's configuration values as the form shows them.
struct ShownValue {
    // Never null: ImageConfiguration adds an entry only after FindParameter has found its number.
    const ParameterInfo* parameter;
    uint32_t value;
};
std::vector<ShownValue> ImageConfiguration(const DiskImage& image) {
    std::vector<ShownValue> values;
    // Follows the order of the configuration layout and drops a number the parameter table does
    // not know. The stored byte is not the shown value; DecodeValue makes that step.
    for (const DiskImage::ConfigurationEntry& e : DiskImage::ConfigurationLayout())
        if (const ParameterInfo* p = FindParameter(e.parameter))
            values.push_back(
                {p, DecodeValue(*p, static_cast<uint8_t>(image.ConfigurationValue(e.parameter)))});
    return values;
}

// The rate the wave files play at: the image's Sample Time Adjust.
uint32_t ImageRate(const DiskImage& image, bool& stored) {
    const int v = image.ConfigurationValue(73);
    // A value outside the allowed range counts as not stored. The rate is still worked out from
    // its low eight bits, so the caller gets a number either way and uses `stored` only to tell
    // the user.
    stored = v >= MirConfigParams::GetSampleTimeAdjustMin() &&
             v <= MirConfigParams::GetSampleTimeAdjustMax();
    return SampleTimeToRate(static_cast<uint8_t>(v));
}

// One of the two pointers must be set, and it must match `scope`: a non-null `program` is read,
// otherwise `wave` is, so `wave` cannot be null then.
QJsonArray ParametersOf(ParamScope scope, const MirProgramParamBlock* program,
                        const MirWaveSampleCtrlBlock* wave) {
    QJsonArray list;
    for (const ParameterInfo& p : MirageParameters()) {
        if (p.scope != scope)
            continue;
        QJsonObject o;
        o["parameter"] = p.number;
        o["name"] = QString::fromLatin1(p.name);
        o["value"] = static_cast<qint64>(program ? ReadField(p, *program) : ReadField(p, *wave));
        list.append(o);
    }
    return list;
}

} // namespace

// Lists the values in the order of the parameter table. The array ImageExport writes has the same
// three keys, but its order comes from the image's configuration layout, so match entries by
// number, not position.
QByteArray ConfigurationJson(const MirConfigParams& config) {
    QJsonArray list;
    for (const ParameterInfo& p : MirageParameters()) {
        if (p.scope != ParamScope::Configuration)
            continue;
        QJsonObject o;
        o["parameter"] = p.number;
        o["name"] = QString::fromLatin1(p.name);
        o["value"] = static_cast<qint64>(ReadField(p, config));
        list.append(o);
    }
    QJsonObject root;
    root["configuration"] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

int ImageList(const QString& path, const Streams& s) {
    DiskImage image;
    if (!LoadImage(path, image, s))
        return kFailure;
    s.out << QFileInfo(path).fileName().toStdString() << ": " << image.OperatingSystemText() << "\n";
    for (int n = 1; n <= DiskImage::kSoundSlots; ++n) {
        Sound sound;
        image.GetSound(n, sound);
        if (sound.IsBlank()) {
            s.out << "Sound " << n << ": empty\n";
            continue;
        }
        s.out << "Sound " << n << ":\n";
        for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
            const SoundHalf& half = sound.Half(h);
            s.out << "  " << (h == KeyboardHalf::Upper ? "Upper" : "Lower") << " half";
            if (half.IsBlank()) {
                s.out << ": blank\n";
                continue;
            }
            std::string unused;
            // Joins the ranges with commas; the first gets no separator in front. If the loop adds
            // nothing, the half is reported as fully used.
            for (const PageRange& r : half.UncoveredPages())
                unused += (unused.empty() ? "" : ", ") + PagesText(r);
            s.out << (unused.empty() ? std::string(", every page used") : ", unused pages " + unused)
                  << ":\n";
            for (int w = 1; w <= MirProgramData::kWavesamples; ++w) {
                const WavesampleSummary ws = half.Wavesample(w);
                s.out << "    Wavesample " << w << ": pages " << PagesText(ws.pages) << ", "
                      << GroupedNumber(ws.samples) << " samples, loop "
                      << (ws.loop ? "on" : "off") << " (pages " << PagesText(ws.loopPages)
                      << "), top key " << ws.topKey << "\n";
            }
        }
    }
    s.out << "Configuration:\n";
    for (const ShownValue& v : ImageConfiguration(image))
        s.out << "  " << v.parameter->name << " (" << v.parameter->number << "): " << v.value << "\n";
    return kSuccess;
}

int ImageExport(const QString& path, int soundNumber, const QString& dirPath, const Streams& s) {
    DiskImage image;
    if (!LoadImage(path, image, s))
        return kFailure;
    Sound sound;
    image.GetSound(soundNumber, sound);
    // Checked before the folder is made, so asking for an empty slot leaves nothing on disk.
    if (sound.IsBlank())
        return Fail(s, "sound " + std::to_string(soundNumber) + " of " + path.toStdString() +
                           " is empty; `kestrel-cli image list` shows what it holds");
    QDir dir(dirPath);
    // mkpath also creates missing parent folders and succeeds when the folder is already there, so
    // an export can be repeated into the same place.
    if (!dir.mkpath(QStringLiteral(".")))
        return Fail(s, "cannot make the folder " + dirPath.toStdString());
    bool stored = false;
    const uint32_t rate = ImageRate(image, stored);

    QJsonObject root;
    root["image"] = QFileInfo(path).fileName();
    root["sound"] = soundNumber;
    // QJsonValue has no constructor for uint32_t, and an int could not hold its upper half; qint64
    // holds the full range.
    root["sampleRate"] = static_cast<qint64>(rate);
    QJsonArray configuration;
    for (const ShownValue& v : ImageConfiguration(image)) {
        QJsonObject o;
        o["parameter"] = v.parameter->number;
        o["name"] = QString::fromLatin1(v.parameter->name);
        o["value"] = static_cast<qint64>(v.value);
        configuration.append(o);
    }
    root["configuration"] = configuration;
    QJsonArray halves;
    int files = 0;
    for (KeyboardHalf h : {KeyboardHalf::Lower, KeyboardHalf::Upper}) {
        const SoundHalf& half = sound.Half(h);
        // A blank half gets no entry, so the position in "halves" does not tell which half it is:
        // with only the upper half filled, entry 0 is the upper one. The "half" key tells them
        // apart.
        if (half.IsBlank())
            continue;
        const MirProgramDump decoded = half.Decoded();
        QJsonObject o;
        o["half"] = QString::fromLatin1(HalfName(h));
        QJsonArray raw;
        for (uint8_t v : half.ProgramData().GetValues())
            raw.append(v);
        o["values"] = raw;
        QJsonArray programs;
        for (int n = 1; n <= MirProgramData::kPrograms; ++n) {
            QJsonObject p;
            p["program"] = n;
            p["parameters"] = ParametersOf(ParamScope::Program, &decoded.GetProgram(n), nullptr);
            programs.append(p);
        }
        o["programs"] = programs;
        QJsonArray wavesamples;
        for (int n = 1; n <= MirProgramData::kWavesamples; ++n) {
            const WavesampleSummary ws = half.Wavesample(n);
            const QString name = QStringLiteral("%1-wavesample-%2.wav").arg(QLatin1String(HalfName(h))).arg(n);
            const std::vector<uint8_t> bytes = half.WavesampleBytes(n);
            MirWaveTable table;
            // SetSamples takes over the array, so each table gets its own copy of the bytes.
            auto samples = std::make_unique<uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), samples.get());
            table.SetSamples(std::move(samples), static_cast<uint32_t>(bytes.size()),
                             static_cast<int32_t>(rate));
            const FileResult saved =
                SaveWaveTableFile(table, QFile::encodeName(dir.filePath(name)).toStdString());
            // Messages are printed even when the save succeeded; only Ok decides whether to go on.
            for (const std::string& m : saved.Messages())
                s.err << "kestrel-cli: " << m << "\n";
            // Stops at the first failed file. WAV files saved before it stay in the folder, and
            // sound.json is not written.
            if (!saved.Ok())
                return kFailure;
            ++files;
            QJsonObject w;
            w["wavesample"] = n;
            w["file"] = name;
            w["startPage"] = ws.pages.first;
            w["endPage"] = ws.pages.last;
            w["samples"] = static_cast<qint64>(ws.samples);
            w["loop"] = ws.loop;
            w["loopStartPage"] = ws.loopPages.first;
            w["loopEndPage"] = ws.loopPages.last;
            w["loopEndFine"] = ws.loopEndFine;
            w["topKey"] = ws.topKey;
            w["parameters"] = ParametersOf(ParamScope::Wavesample, nullptr, &decoded.GetWaveSample(n));
            wavesamples.append(w);
        }
        o["wavesamples"] = wavesamples;
        halves.append(o);
    }
    root["halves"] = halves;
    QFile json(dir.filePath(QStringLiteral("sound.json")));
    // write may only fill QFile's buffer, so a full disk can show up as late as flush. Testing it
    // here keeps the success line from being printed for an incomplete file.
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        json.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !json.flush())
        return Fail(s, "cannot write " + json.fileName().toStdString() + ": " +
                           json.errorString().toStdString());
    json.close();
    s.out << "Wrote " << files << " WAV files and sound.json of sound " << soundNumber << " to "
          << dirPath.toStdString() << ", at " << GroupedNumber(rate) << " samples a second.\n";
    if (!stored)
        s.out << "The image stores no Sample Time Adjust value, so the files say "
              << GroupedNumber(rate) << " samples a second.\n";
    return kSuccess;
}

} // namespace kestrel::cli
