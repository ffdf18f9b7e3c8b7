// Audition: what the player hands the audio output, read as a sound device
// reads it. It is the table's samples in the output's format and channels;
// with the loop on, the table up to the loop end and then the loop over and
// over; it stops on Stop. Without an output nothing is played and the
// player says why.

#include "support/TestAudioOutput.h"

#include "ui/AuditionStream.h"
#include "ui/CAuditionPlayer.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using kestrel::AuditionSource;
using kestrel::test::Format;
using kestrel::test::TestAudioOutput;

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(1 + (i * 7) % 255);
    return v;
}

AuditionSource Source(std::vector<uint8_t> samples, int rate, bool loop = false,
                      uint32_t begin = 0, uint32_t end = 0) {
    AuditionSource s;
    s.samples = std::move(samples);
    s.rate = rate;
    s.loop = loop;
    s.loopBegin = begin;
    s.loopEnd = end;
    return s;
}

// The table indices a held key plays: up to the loop end, then the loop.
std::vector<size_t> HeldKey(size_t count, size_t begin, size_t end) {
    std::vector<size_t> order;
    for (size_t k = 0; order.size() < count; ++k)
        order.push_back(k < end ? k : begin + (k - end) % (end - begin));
    return order;
}

template <class T> std::vector<T> Values(const QByteArray& bytes) {
    std::vector<T> v(static_cast<size_t>(bytes.size()) / sizeof(T));
    std::memcpy(v.data(), bytes.constData(), v.size() * sizeof(T));
    return v;
}

class Audition : public ::testing::Test {
protected:
    // A player on a test output; the output stays the player's.
    TestAudioOutput* MakePlayer(QAudioFormat format, bool available = true) {
        auto output = std::make_unique<TestAudioOutput>(format, available);
        TestAudioOutput* raw = output.get();
        player = std::make_unique<CAuditionPlayer>(std::move(output));
        return raw;
    }
    std::unique_ptr<CAuditionPlayer> player;
};

TEST_F(Audition, TheLoopRepeatsAfterTheTableUpToItsEnd) {
    TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int16, 1));
    const std::vector<uint8_t> table = Pattern(1000);
    ASSERT_TRUE(player->Play(Source(table, 29412, true, 600, 900)));
    EXPECT_EQ(out->Started().sampleRate(), 29412);
    // Four and a half times round the loop, in reads of odd sizes.
    QByteArray heard;
    while (heard.size() < 2 * (900 + 4 * 300 + 150))
        heard += out->Read(2 * 317);
    const std::vector<int16_t> got = Values<int16_t>(heard);
    const std::vector<size_t> order = HeldKey(got.size(), 600, 900);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], (table[order[i]] - 128) * 256) << "frame " << i;
    // The part after the loop is never heard; the loop has no end.
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_FALSE(out->Stream()->atEnd());
}

TEST_F(Audition, EveryOutputFormatGetsTheSamplesInIt) {
    const std::vector<uint8_t> table = {0x01, 0x40, 0x80, 0xC0, 0xFF, 0x00};
    {
        TestAudioOutput* out = MakePlayer(Format(QAudioFormat::UInt8, 1));
        ASSERT_TRUE(player->Play(Source(table, 20000)));
        const QByteArray got = out->Read(100);
        EXPECT_EQ(got, QByteArray(reinterpret_cast<const char*>(table.data()), 6));
    }
    {
        TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Float, 2));
        ASSERT_TRUE(player->Play(Source(table, 20000)));
        const std::vector<float> got = Values<float>(out->Read(1000));
        ASSERT_EQ(got.size(), 12u);
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_FLOAT_EQ(got[2 * i], (table[i] - 128) / 128.0f);
            EXPECT_FLOAT_EQ(got[2 * i + 1], got[2 * i]); // both channels
        }
    }
    {
        TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int32, 1));
        ASSERT_TRUE(player->Play(Source(table, 20000)));
        const std::vector<int32_t> got = Values<int32_t>(out->Read(1000));
        ASSERT_EQ(got.size(), 6u);
        EXPECT_EQ(got[0], -127 * 16777216);
        EXPECT_EQ(got[4], 127 * 16777216);
    }
}

TEST_F(Audition, WithoutTheLoopItEndsWithTheTable) {
    TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int16, 1));
    QSignalSpy playing(player.get(), &CAuditionPlayer::playingChanged);
    const std::vector<uint8_t> table = Pattern(777);
    ASSERT_TRUE(player->Play(Source(table, 10101)));
    QByteArray heard;
    for (QByteArray b; !(b = out->Read(256)).isEmpty();)
        heard += b;
    EXPECT_EQ(heard.size(), 2 * 777);
    // Drained: the player stops by itself once the output says so.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_EQ(playing.count(), 2);
    EXPECT_FALSE(playing.at(1).at(0).toBool());
    EXPECT_EQ(out->Stops(), 1);
}

TEST_F(Audition, StopEndsTheSoundAtOnce) {
    TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int16, 1));
    ASSERT_TRUE(player->Play(Source(Pattern(1000), 29412, true, 0, 1000)));
    QPointer<QIODevice> stream = out->Stream();
    EXPECT_EQ(out->Read(2000).size(), 2000);
    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(out->Stops(), 1);
    EXPECT_EQ(out->Stream(), nullptr); // the output lets go of it
    EXPECT_TRUE(stream.isNull());      // and it is gone
    EXPECT_EQ(player->Position(), -1);
    // A new Play starts from the table's start again.
    ASSERT_TRUE(player->Play(Source(Pattern(1000), 29412)));
    EXPECT_EQ(Values<int16_t>(out->Read(2)).at(0), (Pattern(1)[0] - 128) * 256);
}

TEST_F(Audition, ThePositionFollowsWhatHasBeenPlayed) {
    TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int16, 1));
    ASSERT_TRUE(player->Play(Source(Pattern(1000), 29412, true, 600, 900)));
    out->SetPlayed(400);
    EXPECT_EQ(player->Position(), 400);
    out->SetPlayed(900 + 250);
    EXPECT_EQ(player->Position(), 850);
    out->SetPlayed(900 + 3 * 300 + 10);
    EXPECT_EQ(player->Position(), 610);
}

// Zero crossings of 8-bit or 16-bit samples around their middle.
template <class T> int Crossings(const std::vector<T>& s, double middle) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] >= middle) != (s[i] >= middle);
    return n;
}

TEST_F(Audition, AnOutputAtAnotherRateHearsTheSamePitch) {
    // A 1 kHz sine table at 29,412 Hz, played at 48 kHz: as long, as high.
    const int rate = 29412;
    std::vector<uint8_t> table(static_cast<size_t>(rate)); // one second
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * 3.14159265358979 *
                                                                        1000.0 * i / rate)));
    TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int16, 1, 48000));
    ASSERT_TRUE(player->Play(Source(table, rate)));
    QByteArray heard;
    for (QByteArray b; !(b = out->Read(4096)).isEmpty();)
        heard += b;
    const std::vector<int16_t> got = Values<int16_t>(heard);
    EXPECT_NEAR(static_cast<double>(got.size()), 48000.0, 48.0);
    EXPECT_NEAR(Crossings(got, 0.0), 2000, 2);
}

TEST_F(Audition, WithoutAnOutputNothingIsPlayedAndThePlayerSaysWhy) {
    TestAudioOutput* out = MakePlayer(Format(QAudioFormat::Int16, 1), false);
    EXPECT_FALSE(player->IsAvailable());
    EXPECT_EQ(player->UnavailableReason(), QStringLiteral("No test output."));
    QString error;
    EXPECT_FALSE(player->Play(Source(Pattern(100), 29412), &error));
    EXPECT_EQ(error, QStringLiteral("No test output."));
    EXPECT_EQ(out->Starts(), 0);
    // An output that goes away stops what plays.
    out->SetAvailable(true);
    ASSERT_TRUE(player->Play(Source(Pattern(100), 29412, true, 0, 100)));
    QSignalSpy available(player.get(), &CAuditionPlayer::availabilityChanged);
    out->SetAvailable(false);
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_EQ(available.count(), 1);
    EXPECT_FALSE(available.at(0).at(0).toBool());
    // An empty table is no sound.
    out->SetAvailable(true);
    EXPECT_FALSE(player->Play(Source({}, 29412), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AuditionDefaultOutput, WithoutADeviceItIsUnavailableWithAReason) {
    // This machine and CI have no audio device; where there is one, it is usable.
    CAuditionPlayer player;
    if (player.IsAvailable())
        GTEST_SKIP() << "an audio output device is present";
    EXPECT_TRUE(player.UnavailableReason().contains(QStringLiteral("No audio output device")));
    EXPECT_FALSE(player.Play(Source(Pattern(100), 29412)));
}

} // namespace
