// The engine's decoding of sound files in every encoding it takes, made here
// with libsndfile's own encoders, the level conversion, and the engine's mix
// measured sample by sample from its in-memory output.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/audio.h"
#include "platform/platform.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Half a second of a 440 Hz tone in the given format, as file bytes; empty
// when this libsndfile cannot write it.
std::vector<uint8_t> encode(int format, int channels, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return {};
    const fs::path p =
        fs::temp_directory_path() / ("kx_sound_test_" + std::to_string(format) + ".snd");
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    std::vector<float> frames(static_cast<size_t>(rate / 2 * channels));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.5f * static_cast<float>(
                               std::sin(2 * M_PI * 440 * double(i / size_t(channels)) / rate));
    sf_writef_float(f, frames.data(), rate / 2);
    sf_close(f);
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    fs::remove(p);
    return bytes;
}

TEST(SoundDecoding, EveryCommonEncodingDecodesToItsLength) {
    auto platform = create_headless_platform();
    IAudio* audio = platform->audio();
    ASSERT_NE(audio, nullptr);
    struct Case {
        const char* name;
        int format, channels, rate;
        bool required;  // Debian's libsndfile writes these
    };
    const Case cases[] = {
        {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050, true},
        {"WAV 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, true},
        {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, true},
        {"WAV 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 44100, true},
        {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, true},
        {"WAV mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, true},
        {"WAV A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, true},
        {"WAV IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, true},
        {"WAV MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 22050, true},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, true},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, true},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = encode(c.format, c.channels, c.rate);
        if (bytes.empty()) {
            EXPECT_FALSE(c.required) << "cannot make the fixture";
            continue;
        }
        std::string why;
        const int32_t b = audio->buffer_create(bytes, &why);
        ASSERT_GE(b, 0) << why;
        // Block codecs pad the end a little.
        EXPECT_NEAR(audio->buffer_length_ms(b), 500, 60);
        audio->buffer_free(b);
    }
}

TEST(SoundDecoding, DataThatIsNoSoundIsRefusedWithAReason) {
    auto platform = create_headless_platform();
    const std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 0, 0};
    std::string why;
    EXPECT_EQ(platform->audio()->buffer_create(junk, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(platform->audio()->buffer_create({}, &why), -1);
}

// A float WAV file's bytes: mono when `right` is empty.
std::vector<uint8_t> wav(const std::vector<float>& left, const std::vector<float>& right = {},
                         int rate = 44100) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = right.empty() ? 1 : 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const fs::path p = fs::temp_directory_path() /
                       (std::string("kx_mix_in_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav");
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    std::vector<float> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        if (!right.empty()) frames.push_back(right[i]);
    }
    sf_writef_float(f, frames.data(), sf_count_t(left.size()));
    sf_close(f);
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    fs::remove(p);
    return bytes;
}

std::vector<float> tone(double hz, double amp, int frames) {
    std::vector<float> v(size_t(frames), 0.f);
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = float(amp * std::sin(2 * M_PI * hz * i / 44100));
    return v;
}

// The in-memory mix rendered by an engine, read back from its dump.
class EngineMix {
public:
    explicit EngineMix(const char* tag) {
        m_platform = create_headless_platform();
        audio = m_platform->audio();
        m_file = fs::temp_directory_path() /
                 (std::string("kx_mix_") + tag + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav");
        std::string why;
        if (audio && audio->in_memory() && audio->dump_to(m_file.string(), &why)) ready = true;
    }
    ~EngineMix() { fs::remove(m_file); }
    int32_t buffer(const std::vector<float>& left, const std::vector<float>& right = {}) {
        return audio->buffer_create(wav(left, right), nullptr);
    }
    // Renders the mix up to `frames` frames from the start.
    void until(int64_t frames) { audio->advance_to(frames * 1000000 / 44100); }
    // Everything rendered so far; ends the dump.
    void read(std::vector<float>& left, std::vector<float>& right) {
        audio->end_dump();
        SF_INFO info{};
        SNDFILE* f = sf_open(m_file.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(info.channels, 2);
        std::vector<float> lr(size_t(info.frames) * 2);
        sf_readf_float(f, lr.data(), info.frames);
        sf_close(f);
        left.clear();
        right.clear();
        for (size_t i = 0; i < lr.size(); i += 2) {
            left.push_back(lr[i]);
            right.push_back(lr[i + 1]);
        }
    }

    IAudio* audio = nullptr;
    bool ready = false;

private:
    std::unique_ptr<Platform> m_platform;
    fs::path m_file;
};

// The largest difference between a stretch of the mix and what it should be.
double worst(const std::vector<float>& mix, size_t at, const std::vector<float>& want,
             double gain) {
    double d = 0;
    for (size_t i = 0; i < want.size(); ++i)
        d = std::max(d, std::abs(double(mix.at(at + i)) - gain * want[i]));
    return d;
}

// Effects that leave nothing in the mix, so that the dry sound can be
// measured exactly while their sends are in place: a chorus that hears in
// every direction alike, a reverb that hears where the sound comes from.
void add_silent_effects(IAudio& a, int32_t path) {
    a.path_set_effects(path, effect::kChorus | effect::kReverb);
    EffectParams chorus{effect::kChorus, {0, 10, 25, 1.1, 1, 16, 3}};  // no wet share
    EffectParams reverb{effect::kReverb, {-96, -96, 1000, 0.5}};       // -192 dB
    ASSERT_TRUE(a.path_set_effect(path, chorus));
    ASSERT_TRUE(a.path_set_effect(path, reverb));
}

TEST(SoundMix, EachChannelReachesItsOwnSideAtItsVolumeAndPan) {
    EngineMix m("pan");
    ASSERT_TRUE(m.ready);
    const int n = 8820;  // 200 ms
    const auto left = tone(300, 0.5, n), right = tone(710, 0.25, n), mono = tone(440, 0.4, n);
    const int32_t stereo = m.buffer(left, right), single = m.buffer(mono);
    ASSERT_GE(stereo, 0);
    ASSERT_GE(single, 0);
    struct Case {
        int32_t volume, pan;
        bool effects, mono;
    };
    const Case cases[] = {
        {0, 0, false, false},       {-600, -10000, false, false}, {0, 2500, false, false},
        {-600, 0, true, false},     {0, -10000, true, false},     {-1200, 2500, true, false},
        {-600, -2500, false, true}, {0, 10000, true, true},
    };
    const int64_t window = 13230;  // 300 ms a case
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        m.until(int64_t(k) * window);
        const int32_t path = m.audio->path_create(false);
        if (c.effects) add_silent_effects(*m.audio, path);
        m.audio->path_set_volume(path, c.volume);
        m.audio->path_set_pan(path, c.pan);
        m.audio->path_play(path, c.mono ? single : stereo, false, 0);
    }
    m.until(int64_t(std::size(cases)) * window);
    std::vector<float> outl, outr;
    m.read(outl, outr);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE("case " + std::to_string(k));
        // -100 dB and below is silence in the mix.
        auto level = [](int32_t mb) { return mb <= -10000 ? 0 : gain_of_hundredths_db(mb); };
        const double g = level(c.volume);
        const double gl = c.pan > 0 ? level(-c.pan) : 1;
        const double gr = c.pan < 0 ? level(c.pan) : 1;
        const size_t at = k * size_t(window);
        EXPECT_LT(worst(outl, at, c.mono ? mono : left, g * gl), 1e-6);
        EXPECT_LT(worst(outr, at, c.mono ? mono : right, g * gr), 1e-6);
        if (c.pan == -10000) {
            // Exactly nothing on the right, not merely very little.
            EXPECT_TRUE(std::all_of(outr.begin() + long(at), outr.begin() + long(at) + n,
                                    [](float v) { return v == 0.f; }));
        }
        // Nothing before the copy starts or after it ends.
        EXPECT_LT(worst(outl, at + size_t(n), std::vector<float>(size_t(window) - n), 0), 1e-6);
    }
}

TEST(SoundMix, EffectsChangedWhileACopyPlaysJoinItInStepAndLeaveTheDrySound) {
    // An equalizer at 0 dB passes its input unchanged: its wet share is an
    // exact copy of the sound as the effect hears it.
    const int n = 17640;  // 400 ms, looping over the 600 ms measured
    const auto left = tone(300, 0.4, n), right = tone(523, 0.3, n);
    std::vector<float> mix[3][2];
    for (int run = 0; run < 3; ++run) {  // from the start, added then taken away, never
        EngineMix m(run == 0 ? "a" : run == 1 ? "b" : "c");
        ASSERT_TRUE(m.ready);
        const int32_t b = m.buffer(left, right), path = m.audio->path_create(false);
        m.audio->path_set_pan(path, -1500);
        if (run == 0) m.audio->path_set_effects(path, effect::kEqualizer);
        m.audio->path_play(path, b, true, 0);
        m.until(4410);
        if (run == 1) m.audio->path_set_effects(path, effect::kEqualizer);
        m.until(17640);
        if (run == 1) m.audio->path_set_effects(path, 0);
        m.until(26460);
        m.read(mix[run][0], mix[run][1]);
    }
    for (int side = 0; side < 2; ++side) {
        const auto& a = mix[0][side];
        const auto& b = mix[1][side];
        const auto& c = mix[2][side];
        // A new effect is heard from the mixer's next update on: within 50 ms.
        const std::vector<float> from_a(a.begin() + 6615, a.begin() + 17640);
        const std::vector<float> from_c(c.begin() + 17640, c.end());
        EXPECT_GT(worst(a, 4410, std::vector<float>(c.begin() + 4410, c.begin() + 17640), 1),
                  0.05);  // the effect is heard
        EXPECT_LT(worst(b, 6615, from_a, 1), 1e-5);
        EXPECT_LT(worst(b, 17640, from_c, 1), 1e-5);
    }
}

TEST(SoundMix, RoomForAHundredAndTwentyEightCopiesWithEffectsThatHearDirection) {
    EngineMix m("copies");
    ASSERT_TRUE(m.ready);
    const int32_t b = m.buffer(std::vector<float>(4410, 0.001f));
    const int32_t path = m.audio->path_create(false);
    add_silent_effects(*m.audio, path);
    for (int i = 0; i < 128; ++i) m.audio->path_play(path, b, false, 0);
    m.until(2205);
    std::vector<float> l, r;
    m.read(l, r);
    EXPECT_NEAR(l[1000], 0.128, 1e-5);
    EXPECT_NEAR(r[1000], 0.128, 1e-5);
}

TEST(SoundMix, A3DPathPlaysTheAverageOfAStereoSoundsChannels) {
    EngineMix m("3d");
    ASSERT_TRUE(m.ready);
    const int n = 8820;
    const auto left = tone(300, 0.5, n), right = tone(710, 0.3, n);
    std::vector<float> average(static_cast<size_t>(n));
    for (size_t i = 0; i < average.size(); ++i) average[i] = 0.5f * (left[i] + right[i]);
    const int32_t stereo = m.buffer(left, right), mono = m.buffer(average);
    for (int k = 0; k < 2; ++k) {
        m.until(int64_t(k) * 13230);
        const int32_t path = m.audio->path_create(true);
        m.audio->path_set_position(path, Vec3{1, 0, 2});
        m.audio->path_set_volume(path, -300);
        m.audio->path_play(path, k == 0 ? stereo : mono, false, 0);
    }
    m.until(2 * 13230);
    std::vector<float> l, r;
    m.read(l, r);
    for (const auto* side : {&l, &r}) {
        const std::vector<float> second(side->begin() + 13230, side->begin() + 13230 + n);
        EXPECT_GT(worst(*side, 13230, std::vector<float>(size_t(n)), 0), 0.01);  // heard
        EXPECT_LT(worst(*side, 0, second, 1), 1e-6);
    }
}

TEST(SoundLevels, HundredthsOfADecibelBecomeGain) {
    EXPECT_DOUBLE_EQ(gain_of_hundredths_db(0), 1.0);
    EXPECT_NEAR(gain_of_hundredths_db(-600), 0.501187, 1e-6);
    EXPECT_NEAR(gain_of_hundredths_db(-9600), 1.584893e-5, 1e-10);
    EXPECT_NEAR(gain_of_hundredths_db(1000), 3.162278, 1e-6);
}

}  // namespace
}  // namespace kx
