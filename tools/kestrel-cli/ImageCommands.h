#pragma once
// kestrel-cli's commands that look into disk images without a sampler, and
// the JSON forms of the values.

#include "Cli.h"

#include <QByteArray>
#include <QString>

class MirConfigParams;

namespace kestrel::cli {

// image list IMAGE: the operating system, each slot's halves and
// wavesamples, the configuration block.
int ImageList(const QString& path, const Streams& streams);

// image export IMAGE --sound N DIR: a WAV file per wavesample of each half
// that is not blank ("lower-wavesample-3.wav"), at the rate of the image's
// Sample Time Adjust, and "sound.json" with every value.
int ImageExport(const QString& path, int sound, const QString& dir, const Streams& streams);

// {"configuration": [{"parameter": 21, "name": "Master Tune", "value": 34}, ...]},
// the values as the form shows them (Channel 1-16).
QByteArray ConfigurationJson(const MirConfigParams& config);

} // namespace kestrel::cli
