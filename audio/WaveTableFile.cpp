#include "WaveTableFile.h"

#include "audio/SoundFormat.h"
#include "audio/WavWriter.h"
#include "mirage/FileReplacement.h"
#include "mirage/Numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

FileResult Failed(ErrorCode code, std::string text) {
    return FileResult::Failure(Error(code, std::move(text)));
}

// Runs `body` and turns whatever it throws into the message for its kind;
// the operation then counts as failed. `cleanup` runs first in that case.
template <typename Body, typename Cleanup> FileResult Guarded(Body body, Cleanup cleanup) {
    const char* text = nullptr;
    try {
        return body();
    } catch (const ArchiveException&) {
        text = "Got a CArchive exception";
    } catch (const std::bad_alloc&) {
        text = "Got a CMemory exception";
    } catch (const std::ios_base::failure&) {
        text = "Got a CFile exception";
    } catch (...) {
        text = "Got a C exception";
    }
    cleanup();
    return Failed(ErrorCode::Exception, text);
}

// What the user is told about a file whose bytes were taken unchanged but
// are not what the sampler plays (8-bit mono); empty when they are.
std::string SoundWarning(const WavFormat& f) {
    std::string encoding;
    switch (f.tag) {
    case 1:
        encoding = f.bits <= 8 ? "8-bit" : "16-bit";
        break;
    case 6:
        encoding = "A-law";
        break;
    case 7:
        encoding = "\u00b5-law";
        break;
    case 0x11:
        encoding = "IMA ADPCM";
        break;
    default:
        encoding = "encoded";
        break;
    }
    if (encoding == "8-bit" && f.channels == 1)
        return {};
    const std::string channels = f.channels == 1   ? "mono"
                                 : f.channels == 2 ? "stereo"
                                                   : std::to_string(f.channels) + "-channel";
    return "The file holds " + encoding + " " + channels +
           " sound, but the Mirage plays 8-bit mono: its bytes were loaded unchanged and the "
           "sampler will play them as noise. To convert the sound, use \"Import Audio...\" in "
           "the File menu.";
}

// The system's words for the last failed call, or a plain text when it left none.
std::string SystemReason(int error) {
    return error != 0 ? std::strerror(error) : "the file could not be written";
}

FileResult SaveToTemporary(const MirWaveTable& table, const std::string& shownPath,
                           FileReplacement& replacement) {
    std::error_code ec;
    // A file that could not be written in place is not replaced either.
    if (fs::exists(replacement.Target(), ec)) {
        std::FILE* f = std::fopen(replacement.Target().string().c_str(), "r+b");
        if (f == nullptr)
            return Failed(ErrorCode::CannotWrite, "Failed to open output file");
        std::fclose(f);
    }
    int code = 0;
    if (!replacement.Create(code))
        return Failed(ErrorCode::CannotWrite, "Failed to open output file");

    FileResult result;
    WavWriter writer;
    if (writer.Create(replacement.TemporaryPath().c_str(),
                      static_cast<uint32_t>(table.GetSampleRate()), 8, 1) != WVR_SUCCESS)
        return Failed(ErrorCode::CannotWrite, "Failed to open output file");
    // The first failed write says why; the ones after it only repeat it.
    int failure = -1;
    auto check = [&failure](WVRRET rc) {
        if (rc != WVR_SUCCESS && failure < 0)
            failure = errno;
    };
    errno = 0;
    const uint8_t* data = table.GetData();
    if (data != nullptr && table.GetLength() != 0) {
        for (uint32_t i = 0; i < table.GetLength() && failure < 0; ++i)
            check(writer.AppendBytes(&data[i], 1));
    } else {
        result.notes.push_back("No data found to save!");
    }
    if (failure < 0)
        check(writer.Finish());
    check(writer.CloseFile());
    if (failure >= 0)
        result.error = Error(ErrorCode::CannotWrite, CannotSaveText(shownPath, SystemReason(failure)));
    return result;
}

FileResult LoadFromStream(MirWaveTable& table, std::istream& stream) {
    std::string unrecognised;
    std::unique_ptr<WavReader> reader = OpenSoundReader(stream, &unrecognised);
    if (!reader)
        return FileResult::Failure(
            Error(ErrorCode::NotRecognised, "Input file is not a valid WAV file"), {unrecognised});
    if (reader->Failed())
        return Failed(ErrorCode::Refused, reader->GetErrorMessage());

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWaveTableFileBytes]);
    if (!buffer)
        return FileResult::Failure(Error(ErrorCode::Exception, std::string()));
    uint32_t total = 0;
    while (total < kWaveTableFileBytes) {
        const int32_t got = reader->ReadRaw(buffer.get() + total,
                                            static_cast<int32_t>(kWaveTableFileBytes - total));
        if (got <= 0)
            break;
        total += static_cast<uint32_t>(got);
    }
    std::memset(buffer.get() + total, 0, kWaveTableFileBytes - total);
    // What a full buffer left behind, so the user can be told how much was cut.
    const uint64_t cut = total == kWaveTableFileBytes ? reader->SkipRemainingData() : 0;
    if (reader->Failed())
        return Failed(ErrorCode::Refused, reader->GetErrorMessage());
    if (total == 0)
        return Failed(ErrorCode::NoData, "Failed to get data in WAV file");

    // Asking for the rate reads and checks the `fmt ` chunk.
    const int32_t rate = reader->GetRate();
    if (reader->Failed())
        return Failed(ErrorCode::Refused, reader->GetErrorMessage());
    table.SetSamples(std::move(buffer), total, rate);

    FileResult result;
    std::string notice = SoundWarning(reader->GetFormat());
    if (cut > 0) {
        if (!notice.empty())
            notice += "\n\n";
        notice += "The file holds " + GroupedNumber(total + cut) +
                  " bytes of sample data, more than the " + GroupedNumber(kWaveTableFileBytes) +
                  " a wave table takes: the last " + GroupedNumber(cut) + " were cut.";
    }
    if (!notice.empty())
        result.notes.push_back(notice);
    return result;
}

} // namespace

std::string CannotSaveText(const std::string& file, const std::string& reason) {
    return "Cannot save " + file + ": " + reason + ".";
}

FileResult SaveWaveTableFile(const MirWaveTable& table, const std::string& path) {
    // The replacement removes its temporary file unless it was committed,
    // also when something is thrown.
    return Guarded(
        [&] {
            FileReplacement replacement(path);
            FileResult result = SaveToTemporary(table, path, replacement);
            if (!result.Ok())
                return result;
            std::error_code ec;
            if (!replacement.Commit(ec))
                return Failed(ErrorCode::CannotWrite, CannotSaveText(path, ec.message()));
            return result;
        },
        [] {});
}

FileResult LoadWaveTableFile(MirWaveTable& table, const std::string& path) {
    return Guarded(
        [&] {
            std::ifstream stream(path, std::ios::binary);
            if (!stream.is_open())
                return Failed(ErrorCode::CannotOpen, "Failed to open wave file");
            return LoadFromStream(table, stream);
        },
        [] {});
}

FileResult LoadWaveTable(MirWaveTable& table, std::istream& stream) {
    return Guarded([&] { return LoadFromStream(table, stream); }, [] {});
}

} // namespace kestrel
