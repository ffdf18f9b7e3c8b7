#include "WaveTableFile.h"

#include "audio/SoundFormat.h"
#include "audio/WavWriter.h"
#include "mirage/Message.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Runs `body` and turns whatever it throws into the message for its kind;
// the operation then counts as failed. `cleanup` runs first in that case.
template <typename Body, typename Cleanup> bool Guarded(Body body, Cleanup cleanup) {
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
    ShowMessage(text);
    return false;
}

// The file a save replaces. A symbolic link is followed, so that the link
// stays a link and the file it names gets the new content.
fs::path SaveTarget(const std::string& path) {
    const fs::path p(path);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)))
        return p;
    fs::path real = fs::canonical(p, ec);
    if (!ec)
        return real;
    fs::path named = fs::read_symlink(p, ec); // a dangling link: the file it would create
    if (ec)
        return p;
    return named.is_absolute() ? named : p.parent_path() / named;
}

// Creates an empty file of a new name in the target's folder, so that the
// finished file can be renamed over the target in one step.
bool CreateTemporaryBeside(const fs::path& target, fs::path& temporary) {
    static unsigned counter = 0;
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            ".kestrel-save-" + std::to_string(stamp) + "-" + std::to_string(++counter) + ".tmp";
        temporary = folder.empty() ? fs::path(name) : folder / name;
        // "x": never take over a file that already exists.
        if (std::FILE* f = std::fopen(temporary.string().c_str(), "wbx")) {
            std::fclose(f);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool SaveToTemporary(const MirWaveTable& table, const fs::path& target, fs::path& temporary,
                     bool& created) {
    std::error_code ec;
    // A file that could not be written in place is not replaced either.
    if (fs::exists(target, ec)) {
        std::FILE* f = std::fopen(target.string().c_str(), "r+b");
        if (f == nullptr) {
            ShowMessage("Failed to open output file");
            return false;
        }
        std::fclose(f);
    }
    if (!CreateTemporaryBeside(target, temporary)) {
        ShowMessage("Failed to open output file");
        return false;
    }
    created = true;
    if (fs::exists(target, ec))
        fs::permissions(temporary, fs::status(target, ec).permissions(), ec);

    WavWriter writer;
    if (writer.Create(temporary.string().c_str(), static_cast<uint32_t>(table.GetSampleRate()), 8,
                      1) != WVR_SUCCESS) {
        ShowMessage("Failed to open output file");
        return false;
    }
    bool complete = true;
    const uint8_t* data = table.GetData();
    if (data != nullptr && table.GetLength() != 0) {
        for (uint32_t i = 0; i < table.GetLength(); ++i) {
            if (writer.AppendBytes(&data[i], 1) != WVR_SUCCESS)
                complete = false;
        }
    } else {
        ShowMessage("No data found to save!");
    }
    if (writer.Finish() != WVR_SUCCESS)
        complete = false;
    writer.CloseFile();
    return complete;
}

bool LoadFromStream(MirWaveTable& table, std::istream& stream) {
    std::unique_ptr<WavReader> reader = OpenSoundReader(stream);
    if (!reader) {
        ShowMessage("Input file is not a valid WAV file");
        return false;
    }
    if (reader->Failed()) {
        ShowMessage(reader->GetErrorMessage());
        return false;
    }

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWaveTableFileBytes]);
    if (!buffer)
        return false;
    uint32_t total = 0;
    while (total < kWaveTableFileBytes) {
        const int32_t got = reader->ReadRaw(buffer.get() + total,
                                            static_cast<int32_t>(kWaveTableFileBytes - total));
        if (got <= 0)
            break;
        total += static_cast<uint32_t>(got);
    }
    std::memset(buffer.get() + total, 0, kWaveTableFileBytes - total);
    if (reader->Failed()) {
        ShowMessage(reader->GetErrorMessage());
        return false;
    }
    if (total == 0) {
        ShowMessage("Failed to get data in WAV file");
        return false;
    }

    // Asking for the rate reads and checks the `fmt ` chunk.
    const int32_t rate = reader->GetRate();
    if (reader->Failed()) {
        ShowMessage(reader->GetErrorMessage());
        return false;
    }
    table.SetSamples(std::move(buffer), total, rate);
    return true;
}

} // namespace

bool SaveWaveTableFile(const MirWaveTable& table, const std::string& path) {
    fs::path temporary;
    bool created = false;
    auto discard = [&] {
        if (created) {
            std::error_code ec;
            fs::remove(temporary, ec);
        }
    };
    return Guarded(
        [&] {
            const fs::path target = SaveTarget(path);
            if (!SaveToTemporary(table, target, temporary, created)) {
                discard();
                return false;
            }
            std::error_code ec;
            fs::rename(temporary, target, ec);
            if (ec) {
                discard();
                return false;
            }
            return true;
        },
        discard);
}

bool LoadWaveTableFile(MirWaveTable& table, const std::string& path) {
    return Guarded(
        [&] {
            std::ifstream stream(path, std::ios::binary);
            if (!stream.is_open()) {
                ShowMessage("Failed to open wave file");
                return false;
            }
            return LoadFromStream(table, stream);
        },
        [] {});
}

bool LoadWaveTable(MirWaveTable& table, std::istream& stream) {
    return Guarded([&] { return LoadFromStream(table, stream); }, [] {});
}

} // namespace kestrel
