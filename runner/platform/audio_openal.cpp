// The sound engine on OpenAL Soft: libsndfile decodes sample files,
// FluidSynth renders MIDI with a General MIDI soundfont, EFX gives the
// effects. A non-3D path plays each copy as two mono sources, one a channel,
// placed hard left and hard right, where OpenAL's panning sends each to its
// own output at exactly the source's gain: pan is then the exact per-channel
// attenuation games expect rather than OpenAL's panning law.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/audio.h"
#include "platform/library_calls.h"
#include "platform/platform.h"

namespace kx {

double gain_of_hundredths_db(double hundredths_db) {
    return std::pow(10.0, hundredths_db / 2000.0);
}

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;

// ---- decoding ---------------------------------------------------------------

struct MemoryFile {
    std::span<const uint8_t> bytes;
    sf_count_t pos = 0;
};
sf_count_t mf_length(void* u) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size());
}
sf_count_t mf_seek(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : mf_length(u);
    m->pos = std::clamp<sf_count_t>(base + off, 0, mf_length(u));
    return m->pos;
}
sf_count_t mf_read(void* ptr, sf_count_t count, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    sf_count_t n = std::min(count, mf_length(u) - m->pos);
    if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += std::max<sf_count_t>(n, 0);
    return std::max<sf_count_t>(n, 0);
}
sf_count_t mf_write(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t mf_tell(void* u) {
    return static_cast<MemoryFile*>(u)->pos;
}

// Float samples at the file's own rate, one array a channel; `right` stays
// empty for a mono sound (both sides then play `left`).
struct Pcm {
    int rate = kRate;
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

bool decode_sample_file(std::span<const uint8_t> bytes, Pcm& out, std::string* error) {
    MemoryFile mf{bytes};
    SF_VIRTUAL_IO io{mf_length, mf_seek, mf_read, mf_write, mf_tell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mf);
    if (!f) {
        if (error) *error = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.samplerate > 384000) {
        sf_close(f);
        if (error) *error = "unusable channel count or rate";
        return false;
    }
    // Channels past the second are left out.
    const size_t channels = size_t(info.channels);
    std::vector<float> block(4096 * channels);
    out.rate = info.samplerate;
    out.left.clear();
    out.right.clear();
    for (;;) {
        const sf_count_t n = sf_readf_float(f, block.data(), 4096);
        if (n <= 0) break;
        if (channels == 1) {
            out.left.insert(out.left.end(), block.begin(), block.begin() + n);
            continue;
        }
        for (size_t i = 0; i < size_t(n); ++i) {
            out.left.push_back(block[i * channels]);
            out.right.push_back(block[i * channels + 1]);
        }
    }
    sf_close(f);
    return true;
}

bool is_midi(std::span<const uint8_t> b) {
    if (b.size() >= 4 && std::memcmp(b.data(), "MThd", 4) == 0) return true;
    return b.size() >= 20 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
           std::memcmp(b.data() + 8, "RMID", 4) == 0;
}

void quiet_fluid_log(int, const char*, void*) {}

// The soundfont: the one the command line names, else $KXRUN_SOUNDFONT when
// set (either even when it names no file: the user chose), else the user's
// folder, else the system's General MIDI font.
std::string find_soundfont(const std::string& chosen) {
    std::error_code ec;
    if (!chosen.empty()) return fs::exists(chosen, ec) ? chosen : "";
    if (const char* env = std::getenv("KXRUN_SOUNDFONT")) return fs::exists(env, ec) ? env : "";
    std::vector<fs::path> dirs;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        dirs.push_back(fs::path(x) / "kxrun/soundfonts");
    else if (const char* h = std::getenv("HOME"))
        dirs.push_back(fs::path(h) / ".local/share/kxrun/soundfonts");
    for (const auto& d : dirs)
        for (const auto& e : fs::directory_iterator(d, ec))
            if (e.path().extension() == ".sf2" || e.path().extension() == ".sf3")
                return e.path().string();
    for (const char* p :
         {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
          "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/soundfonts/default.sf2",
          "/usr/share/sounds/sf3/default-GM.sf3"})
        if (fs::exists(p, ec)) return p;
    return {};
}

// FluidSynth is opened when the first MIDI piece plays: it brings sound
// servers' and other libraries with it that most games never need.
#define KX_FLUID_CALLS(X)        \
    X(new_fluid_settings)        \
    X(delete_fluid_settings)     \
    X(fluid_settings_setnum)     \
    X(fluid_settings_setstr)     \
    X(fluid_settings_setint)     \
    X(new_fluid_synth)           \
    X(delete_fluid_synth)        \
    X(fluid_synth_sfload)        \
    X(fluid_synth_system_reset)  \
    X(fluid_synth_all_notes_off) \
    X(fluid_synth_write_float)   \
    X(new_fluid_player)          \
    X(delete_fluid_player)       \
    X(fluid_player_add_mem)      \
    X(fluid_player_set_tempo)    \
    X(fluid_player_play)         \
    X(fluid_player_stop)         \
    X(fluid_player_get_status)   \
    X(fluid_set_log_function)

struct FluidCalls {
    KX_FLUID_CALLS(KX_CALL_MEMBER)
    std::string error;  // empty when every call was found
};

const FluidCalls& fluid() {
    static const FluidCalls calls = [] {
        FluidCalls table;
        LibrarySet libs;
        if (libs.open({KX_FLUIDSYNTH_SONAME}, table.error))
            (void)(true KX_FLUID_CALLS(KX_CALL_FIND));
        return table;
    }();
    return calls;
}

class MidiRenderer {
public:
    MidiRenderer(IConsole* console, std::string soundfont)
        : m_console(console), m_soundfont(std::move(soundfont)) {}
    ~MidiRenderer() {
        if (m_synth) m_fl->delete_fluid_synth(m_synth);
        if (m_settings) m_fl->delete_fluid_settings(m_settings);
    }

    // The whole piece at the given tempo factor, with a short tail for the
    // notes' release. Without a soundfont the piece is silence of its length.
    void render(std::span<const uint8_t> midi, double tempo, Pcm& out) {
        start();
        out.rate = kRate;
        out.left.clear();
        out.right.clear();
        if (!m_synth) return;
        m_fl->fluid_synth_system_reset(m_synth);
        fluid_player_t* player = m_fl->new_fluid_player(m_synth);
        if (!player) return;
        m_fl->fluid_player_add_mem(player, midi.data(), midi.size());
        m_fl->fluid_player_set_tempo(player, FLUID_PLAYER_TEMPO_INTERNAL, tempo);
        m_fl->fluid_player_play(player);
        const size_t limit = size_t(kRate) * 60 * 30;  // a broken file ends after 30 minutes
        while (m_fl->fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
               out.frames() < limit)
            block(out);
        m_fl->fluid_player_stop(player);
        m_fl->fluid_synth_all_notes_off(m_synth, -1);
        for (size_t i = 0; i < size_t(kRate) / 2 / kBlock; ++i) block(out);
        m_fl->delete_fluid_player(player);
    }

private:
    static constexpr size_t kBlock = 512;
    void block(Pcm& out) {
        const size_t at = out.left.size();
        out.left.resize(at + kBlock);
        out.right.resize(at + kBlock);
        m_fl->fluid_synth_write_float(m_synth, int(kBlock), out.left.data() + at, 0, 1,
                                      out.right.data() + at, 0, 1);
        if (!m_font) {
            std::fill(out.left.begin() + long(at), out.left.end(), 0.f);
            std::fill(out.right.begin() + long(at), out.right.end(), 0.f);
        }
    }
    void start() {
        if (m_started) return;
        m_started = true;
        if (const std::string& why = fluid().error; !why.empty()) {
            if (m_console) m_console->err_line("kxrun: MIDI music is silent: " + why);
            return;
        }
        m_fl = &fluid();
        for (int lvl : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            m_fl->fluid_set_log_function(lvl, quiet_fluid_log, nullptr);
        m_settings = m_fl->new_fluid_settings();
        if (!m_settings) return;
        m_fl->fluid_settings_setnum(m_settings, "synth.sample-rate", kRate);
        m_fl->fluid_settings_setstr(m_settings, "player.timing-source", "sample");
        m_fl->fluid_settings_setint(m_settings, "synth.lock-memory", 0);
        m_fl->fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        m_synth = m_fl->new_fluid_synth(m_settings);
        const std::string sf = find_soundfont(m_soundfont);
        if (m_synth && !sf.empty() &&
            m_fl->fluid_synth_sfload(m_synth, sf.c_str(), 1) != FLUID_FAILED)
            m_font = true;
        if (!m_font && m_console)
            m_console->err_line(
                "kxrun: no General MIDI soundfont found (give --soundfont FILE or set "
                "KXRUN_SOUNDFONT); MIDI music is silent");
    }

    IConsole* m_console;
    std::string m_soundfont;
    const FluidCalls* m_fl = nullptr;  // when FluidSynth opened
    bool m_started = false, m_font = false;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

// ---- effects ----------------------------------------------------------------

double clampd(double v, double lo, double hi) {
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// Defaults of each effect, in the games' units.
EffectParams default_params(uint32_t fx) {
    EffectParams p;
    p.effect = fx;
    auto set = [&](std::initializer_list<double> v) { std::copy(v.begin(), v.end(), p.v); };
    switch (fx) {
        case effect::kChorus:
            set({50, 10, 25, 1.1, 1, 16, 3});
            break;
        case effect::kEcho:
            set({50, 50, 500, 500, 0});
            break;
        case effect::kFlanger:
            set({50, 100, -50, 0.25, 1, 2, 2});
            break;
        case effect::kGargle:
            set({20, 0});
            break;
        case effect::kEqualizer:
            set({8000, 12, 0});
            break;
        case effect::kReverb:
            set({0, 0, 1000, 0.001});
            break;
        case effect::kCompressor:
            set({0, 10, 200, -20, 3, 4});
            break;
        default:
            break;
    }
    return p;
}

ALenum al_effect_type(uint32_t fx) {
    switch (fx) {
        case effect::kChorus:
            return AL_EFFECT_CHORUS;
        case effect::kEcho:
            return AL_EFFECT_ECHO;
        case effect::kFlanger:
            return AL_EFFECT_FLANGER;
        case effect::kGargle:
            return AL_EFFECT_RING_MODULATOR;
        case effect::kEqualizer:
            return AL_EFFECT_EQUALIZER;
        case effect::kReverb:
            return AL_EFFECT_REVERB;
        case effect::kCompressor:
            return AL_EFFECT_COMPRESSOR;
        case effect::kDistortion:
            return AL_EFFECT_DISTORTION;
        case effect::kRoomReverb:
            return AL_EFFECT_EAXREVERB;
        default:
            return AL_EFFECT_NULL;
    }
}

// Maps a game's parameters onto the EFX effect; answers the slot gain (the
// wet share of the mix). Values beyond what EFX can do are clamped.
float apply_params(ALuint e, const EffectParams& p) {
    const double* v = p.v;
    auto modulation = [&](ALenum wave, ALenum phase, ALenum rate, ALenum depth, ALenum feedback,
                          ALenum delay, double max_delay_s) {
        // Games: triangle 0, sine 1; EFX: sine 0, triangle 1.
        alEffecti(e, wave, std::lround(v[4]) == 0 ? 1 : 0);
        alEffecti(e, phase,
                  static_cast<ALint>((std::clamp<long>(std::lround(v[6]), 0, 4) - 2) * 90));
        alEffectf(e, rate, float(clampd(v[3], 0, 10)));
        alEffectf(e, depth, float(clampd(v[1] / 100, 0, 1)));
        alEffectf(e, feedback, float(clampd(v[2] / 100, -1, 1)));
        alEffectf(e, delay, float(clampd(v[5] / 1000, 0, max_delay_s)));
        return float(clampd(v[0] / 100, 0, 1));
    };
    switch (p.effect) {
        case effect::kChorus:
            return modulation(AL_CHORUS_WAVEFORM, AL_CHORUS_PHASE, AL_CHORUS_RATE, AL_CHORUS_DEPTH,
                              AL_CHORUS_FEEDBACK, AL_CHORUS_DELAY, 0.016);
        case effect::kFlanger:
            return modulation(AL_FLANGER_WAVEFORM, AL_FLANGER_PHASE, AL_FLANGER_RATE,
                              AL_FLANGER_DEPTH, AL_FLANGER_FEEDBACK, AL_FLANGER_DELAY, 0.004);
        case effect::kEcho: {
            const double left = clampd(v[2], 1, 2000) / 1000, right = clampd(v[3], 1, 2000) / 1000;
            alEffectf(e, AL_ECHO_DELAY, float(std::min(left, 0.207)));
            alEffectf(e, AL_ECHO_LRDELAY, float(clampd(right - left, 0, 0.404)));
            alEffectf(e, AL_ECHO_DAMPING, 0.f);
            alEffectf(e, AL_ECHO_FEEDBACK, float(clampd(v[1] / 100, 0, 0.99)));
            // Pan delay swaps the sides of the taps.
            alEffectf(e, AL_ECHO_SPREAD, std::lround(v[4]) ? 1.f : -1.f);
            return float(clampd(v[0] / 100, 0, 1));
        }
        case effect::kGargle:
            alEffectf(e, AL_RING_MODULATOR_FREQUENCY, float(clampd(std::round(v[0]), 1, 1000)));
            alEffectf(e, AL_RING_MODULATOR_HIGHPASS_CUTOFF, 0.f);
            alEffecti(e, AL_RING_MODULATOR_WAVEFORM, std::lround(v[1]) == 1 ? 2 : 0);
            return 1.f;
        case effect::kEqualizer: {
            const double centre = clampd(v[0], 80, 16000);
            const float width = float(clampd(v[1] / 12, 0.01, 1));
            const float gain =
                float(clampd(std::pow(10.0, clampd(v[2], -15, 15) / 20), 0.126, 7.943));
            const bool low = centre <= 3000;
            alEffectf(e, AL_EQUALIZER_MID1_GAIN, low ? gain : 1.f);
            alEffectf(e, AL_EQUALIZER_MID2_GAIN, low ? 1.f : gain);
            if (low) {
                alEffectf(e, AL_EQUALIZER_MID1_CENTER, float(clampd(centre, 200, 3000)));
                alEffectf(e, AL_EQUALIZER_MID1_WIDTH, width);
            } else {
                alEffectf(e, AL_EQUALIZER_MID2_CENTER, float(clampd(centre, 1000, 8000)));
                alEffectf(e, AL_EQUALIZER_MID2_WIDTH, width);
            }
            alEffectf(e, AL_EQUALIZER_LOW_GAIN, 1.f);
            alEffectf(e, AL_EQUALIZER_HIGH_GAIN, 1.f);
            return 1.f;
        }
        case effect::kReverb:
            alEffectf(
                e, AL_REVERB_GAIN,
                float(clampd(std::pow(10.0, (clampd(v[0], -96, 0) + clampd(v[1], -96, 0)) / 20), 0,
                             1)));
            alEffectf(e, AL_REVERB_DECAY_TIME, float(clampd(v[2] / 1000, 0.1, 20)));
            // Below 0.2 the mixer's high-frequency filter fails on short decays.
            alEffectf(e, AL_REVERB_DECAY_HFRATIO, float(clampd(v[3], 0.2, 2)));
            return 1.f;
        case effect::kCompressor:
            // EFX's compressor has no controls but on/off; the gain sets its level.
            alEffecti(e, AL_COMPRESSOR_ONOFF, 1);
            return float(clampd(std::pow(10.0, clampd(v[0], -60, 60) / 20), 0, 1));
        default:
            return 1.f;
    }
}

// ---- the engine -------------------------------------------------------------

struct Buffer {
    // One mono buffer a channel; a mono sound has one, as both.
    ALuint left = 0, right = 0;
    int rate = kRate;
    size_t frames = 0;
    bool midi = false;
    std::vector<uint8_t> midi_bytes;
    double tempo = 1;  // the tempo its MIDI rendering has
};

// A playing copy. Its sources play one channel each: source k plays the
// left channel when k is even, the right one when odd.
//
// On a plain path the first two stand hard left and hard right, where each
// reaches only its own side of the mix, at exactly its gain. They feed the
// effects that take only the omnidirectional part of their input, which hear
// a sound alike from any side. The other effects hear where a channel comes
// from: for them the copy has two more sources, silent in the mix, that send
// from where a stereo sound's channels stand.
//
// On a 3D path the sources stand together, at half gain each when there are
// two: the channels' average.
struct Voice {
    static constexpr int kMax = 4;
    ALuint src[kMax] = {};
    int count = 0;  // the sources that sound
    int wet = 0;    // the send-only ones after them, 0 or 2
    int32_t buffer = -1;
    int sources() const { return count + wet; }
};

// EFX effects that take only the omnidirectional part of their input hear a
// sound the same from any side.
bool hears_direction(uint32_t fx) {
    return fx != effect::kChorus && fx != effect::kEcho && fx != effect::kFlanger &&
           fx != effect::kDistortion;
}

// A path's place in one effect's slot.
struct Slot {
    uint32_t fx = 0;
    int pool = -1;  // index in the engine's slot pool
    ALuint slot = 0;
};

// One EFX effect slot with its parameters. Linear effects process the sum of
// their inputs as they would each input alone, so paths whose effect has the
// same parameters share one slot: 64 echoing sounds cost one echo.
struct PooledSlot {
    EffectParams params;
    ALuint effect = 0, slot = 0;
    int refs = 0;
};
bool shareable(uint32_t fx) {
    return fx != effect::kCompressor && fx != effect::kDistortion;
}

struct Path {
    bool three_d = false;
    float gain = 1, left = 1, right = 1;
    std::vector<Voice> voices;
    std::vector<Slot> slots;
    int sends_set = 0;  // how many sends its sources were given last
    bool wet_sources() const {
        if (three_d) return false;
        for (const Slot& s : slots)
            if (hears_direction(s.fx)) return true;
        return false;
    }
    Vec3 pos, vel, cone_dir{0, 0, 1};
    double min_dist = 1, max_dist = 1e9;
    int cone_in = 360, cone_out = 360;
    float cone_gain = 1;
};

// Opening the default device probes every backend, and the ones that find no
// hardware write their complaints to stderr; a missing device is told once,
// in our own words, instead.
ALCdevice* open_device_quietly() {
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    ALCdevice* d = alcOpenDevice(nullptr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    if (null >= 0) close(null);
    return d;
}

class OpenAlAudio final : public IAudio {
public:
    OpenAlAudio(const AudioOptions& o) : m_console(o.console), m_midi(o.console, o.soundfont) {}

    bool open(bool in_memory) {
        // A copy takes up to four sources: room for 128 copies at once.
        ALCint attrs[] = {ALC_MAX_AUXILIARY_SENDS,
                          9,
                          ALC_OUTPUT_LIMITER_SOFT,
                          ALC_FALSE,
                          ALC_HRTF_SOFT,
                          ALC_FALSE,
                          ALC_MONO_SOURCES,
                          512,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
        if (!in_memory) {
            m_device = open_device_quietly();
            if (m_device) m_context = alcCreateContext(m_device, attrs);
            if (!m_context) {
                if (m_device) alcCloseDevice(m_device);
                m_device = nullptr;
                if (m_console)
                    m_console->err_line("kxrun: no sound device; the game plays without sound");
            }
        }
        if (!m_context) {
            m_in_memory = true;
            // A mix in memory needs no sound server; without this the library
            // probes them all on first use, and the sound servers' clients
            // complain on stderr (or stall) where there is no session.
            if (in_memory) setenv("ALSOFT_DRIVERS", "null", 0);
            m_device = alcLoopbackOpenDeviceSOFT(nullptr);
            if (!m_device) return false;
            attrs[8] = ALC_FORMAT_CHANNELS_SOFT;
            attrs[9] = ALC_STEREO_SOFT;
            attrs[10] = ALC_FORMAT_TYPE_SOFT;
            attrs[11] = ALC_FLOAT_SOFT;
            attrs[12] = ALC_FREQUENCY;
            attrs[13] = kRate;
            m_context = alcCreateContext(m_device, attrs);
            if (!m_context) {
                alcCloseDevice(m_device);
                m_device = nullptr;
                return false;
            }
        }
        alcMakeContextCurrent(m_context);
        alcGetIntegerv(m_device, ALC_MAX_AUXILIARY_SENDS, 1, &m_sends);
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        // Games' 3D space looks along +z; OpenAL's along -z (z is mirrored).
        const ALfloat orient[] = {0, 0, -1, 0, 1, 0};
        alListenerfv(AL_ORIENTATION, orient);
        alGenFilters(1, &m_mute);
        alFilteri(m_mute, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alFilterf(m_mute, AL_LOWPASS_GAIN, 0.f);
        set_master_volume(1000);
        return true;
    }

    ~OpenAlAudio() override {
        end_dump();
        if (!m_context) return;
        alcMakeContextCurrent(m_context);
        for (size_t i = 0; i < m_paths.size(); ++i)
            if (m_path_used[i]) path_free(int32_t(i));
        for (size_t i = 0; i < m_buffers.size(); ++i)
            if (m_buffer_used[i]) buffer_free(int32_t(i));
        alDeleteFilters(1, &m_mute);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }

    bool in_memory() const override { return m_in_memory; }

    void advance_to(int64_t us) override {
        if (!m_in_memory || us <= 0) return;
        const int64_t target = (us * kRate + 500000) / 1000000;
        while (m_rendered < target) {
            const int n = int(std::min<int64_t>(target - m_rendered, kChunk));
            alcRenderSamplesSOFT(m_device, m_chunk, n);
            if (m_dump) sf_writef_float(m_dump, m_chunk, n);
            m_rendered += n;
        }
    }

    bool dump_to(const std::string& path, std::string* error) override {
        end_dump();
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        m_dump = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!m_dump && error) *error = sf_strerror(nullptr);
        return m_dump != nullptr;
    }
    void end_dump() override {
        if (m_dump) sf_close(m_dump);
        m_dump = nullptr;
    }
    bool make_current() override { return m_context && alcMakeContextCurrent(m_context); }

    int32_t buffer_create(std::span<const uint8_t> bytes, std::string* error) override {
        Buffer b;
        Pcm pcm;
        if (is_midi(bytes)) {
            b.midi = true;
            b.midi_bytes.assign(bytes.begin(), bytes.end());
            b.tempo = m_tempo;
            m_midi.render(bytes, m_tempo, pcm);
        } else if (!decode_sample_file(bytes, pcm, error)) {
            return -1;
        }
        if (pcm.frames() > size_t(INT32_MAX) / sizeof(float)) {
            if (error) *error = "the sound is too long";
            return -1;
        }
        fill(b, pcm);
        return put(m_buffers, m_buffer_used, std::move(b));
    }

    void buffer_free(int32_t id) override {
        Buffer* b = buffer(id);
        if (!b) return;
        for (size_t i = 0; i < m_paths.size(); ++i) {
            if (!m_path_used[i]) continue;
            auto& vs = m_paths[i].voices;
            for (auto it = vs.begin(); it != vs.end();) {
                if (it->buffer == id) {
                    delete_voice(*it);
                    it = vs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        delete_buffers(*b);
        m_buffer_used[size_t(id)] = false;
    }

    double buffer_length_ms(int32_t id) const override {
        if (id < 0 || size_t(id) >= m_buffers.size() || !m_buffer_used[size_t(id)]) return 0;
        const Buffer& b = m_buffers[size_t(id)];
        return double(b.frames) * 1000.0 / b.rate;
    }

    int32_t path_create(bool three_d) override {
        Path p;
        p.three_d = three_d;
        return put(m_paths, m_path_used, std::move(p));
    }

    void path_free(int32_t id) override {
        Path* p = path(id);
        if (!p) return;
        path_stop(id);
        for (auto& s : p->slots) release_slot(s);
        p->slots.clear();
        p->sends_set = 0;
        m_path_used[size_t(id)] = false;
    }

    void path_play(int32_t id, int32_t buf, bool loop, double start_ms) override {
        Path* p = path(id);
        Buffer* b = buffer(buf);
        if (!p || !b) return;
        reap(*p);
        ALint offset = 0;
        if (start_ms > 0) {
            const double at = start_ms * b->rate / 1000.0;
            if (at >= double(b->frames)) return;  // past the end: nothing sounds
            offset = ALint(at);
        }
        Voice v;
        v.buffer = buf;
        v.count = p->three_d && b->left == b->right ? 1 : 2;
        alGetError();
        alGenSources(v.count, v.src);
        if (alGetError() != AL_NO_ERROR) return;  // out of sources: this copy stays silent
        for (int k = 0; k < v.count; ++k) {
            const ALuint s = v.src[k];
            alSourcei(s, AL_BUFFER, ALint(k % 2 == 0 ? b->left : b->right));
            alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
            if (!p->three_d) place(s, k % 2 == 0 ? -1.f : 1.f, 0.f);
            if (offset > 0) alSourcei(s, AL_SAMPLE_OFFSET, offset);
        }
        if (p->wet_sources()) add_wet(v, *b, loop, offset);
        p->voices.push_back(v);
        apply(*p, p->voices.back(), kEverything);
        alSourcePlayv(v.sources(), v.src);
    }

    void path_stop(int32_t id) override {
        Path* p = path(id);
        if (!p) return;
        for (auto& v : p->voices) delete_voice(v);
        p->voices.clear();
    }

    bool path_playing(int32_t id) override {
        Path* p = path(id);
        if (!p) return false;
        reap(*p);
        return !p->voices.empty();
    }

    double path_position_ms(int32_t id) override {
        Path* p = path(id);
        if (!p) return 0;
        reap(*p);
        if (p->voices.empty()) return 0;
        const Voice& v = p->voices.back();
        ALfloat sec = 0;
        alGetSourcef(v.src[0], AL_SEC_OFFSET, &sec);
        return sec * 1000.0;
    }

    void path_set_volume(int32_t id, int32_t mb) override {
        if (Path* p = path(id)) {
            p->gain = float(gain_of_hundredths_db(std::clamp(mb, -10000, 0)));
            apply_all(*p, kGain);
        }
    }
    void path_set_pan(int32_t id, int32_t pan) override {
        Path* p = path(id);
        if (!p || p->three_d) return;
        pan = std::clamp(pan, -10000, 10000);
        p->left = pan > 0 ? float(gain_of_hundredths_db(-pan)) : 1.f;
        p->right = pan < 0 ? float(gain_of_hundredths_db(pan)) : 1.f;
        apply_all(*p, kGain);
    }

    void path_set_effects(int32_t id, uint32_t flags) override {
        Path* p = path(id);
        if (!p) return;
        detach_sends(*p);
        for (auto& s : p->slots) release_slot(s);
        p->slots.clear();
        for (uint32_t fx : kEffectOrder) {
            if (!(flags & fx) || int(p->slots.size()) >= m_sends) continue;
            const int k = acquire(default_params(fx));
            if (k >= 0) p->slots.push_back(Slot{fx, k, m_pool[size_t(k)].slot});
        }
        match_wet(*p);
        apply_all(*p, kSends);
    }

    bool path_set_effect(int32_t id, const EffectParams& params) override {
        Path* p = path(id);
        if (!p) return false;
        for (auto& s : p->slots)
            if (s.fx == params.effect) {
                const int k = acquire(params);
                if (k < 0) return true;
                detach_sends(*p);
                release_slot(s);
                s = Slot{params.effect, k, m_pool[size_t(k)].slot};
                apply_all(*p, kSends);
                return true;
            }
        return false;
    }

    void path_set_position(int32_t id, Vec3 v) override {
        set3d(id, [&](Path& p) { p.pos = v; });
    }
    void path_set_velocity(int32_t id, Vec3 v) override {
        set3d(id, [&](Path& p) { p.vel = v; });
    }
    void path_set_distance(int32_t id, double mn, double mx) override {
        set3d(id, [&](Path& p) {
            p.min_dist = mn;
            p.max_dist = mx;
        });
    }
    void path_set_cone(int32_t id, Vec3 o, int32_t in, int32_t out, int32_t outside_mb) override {
        set3d(id, [&](Path& p) {
            p.cone_dir = o;
            p.cone_in = std::clamp(in, 0, 360);
            p.cone_out = std::clamp(out, 0, 360);
            p.cone_gain = float(gain_of_hundredths_db(std::clamp(outside_mb, -10000, 0)));
        });
    }

    void set_master_volume(int32_t mb) override {
        alListenerf(AL_GAIN, float(gain_of_hundredths_db(std::clamp(mb, -10000, 1000) - 1000)));
    }

    void set_midi_tempo(double factor) override {
        if (factor == m_tempo) return;
        m_tempo = factor;
        for (size_t i = 0; i < m_buffers.size(); ++i) {
            Buffer& b = m_buffers[i];
            if (!m_buffer_used[i] || !b.midi) continue;
            // Copies that play carry on from the same place in the music.
            struct Playing {
                Path* path;
                size_t voice;
                double at;  // share of the piece
                bool loop;
            };
            std::vector<Playing> playing;
            for (size_t k = 0; k < m_paths.size(); ++k) {
                if (!m_path_used[k]) continue;
                Path& p = m_paths[k];
                reap(p);
                for (size_t vi = 0; vi < p.voices.size(); ++vi) {
                    Voice& v = p.voices[vi];
                    if (v.buffer != int32_t(i)) continue;
                    ALint off = 0, looping = 0;
                    alGetSourcei(v.src[0], AL_SAMPLE_OFFSET, &off);
                    alGetSourcei(v.src[0], AL_LOOPING, &looping);
                    alSourceStopv(v.sources(), v.src);
                    for (int c = 0; c < v.sources(); ++c) alSourcei(v.src[c], AL_BUFFER, 0);
                    playing.push_back(
                        {&p, vi, b.frames ? double(off) / double(b.frames) : 0.0, looping != 0});
                }
            }
            delete_buffers(b);
            Pcm pcm;
            m_midi.render(b.midi_bytes, m_tempo, pcm);
            b.tempo = m_tempo;
            fill(b, pcm);
            for (const auto& pl : playing) {
                Voice& v = pl.path->voices[pl.voice];
                const ALint off = ALint(pl.at * double(b.frames));
                for (int c = 0; c < v.sources(); ++c) {
                    alSourcei(v.src[c], AL_BUFFER, ALint(c % 2 == 0 ? b.left : b.right));
                    alSourcei(v.src[c], AL_LOOPING, pl.loop);
                    alSourcei(v.src[c], AL_SAMPLE_OFFSET, off);
                }
                alSourcePlayv(v.sources(), v.src);
            }
        }
    }

private:
    template <class T>
    static int32_t put(std::vector<T>& list, std::vector<bool>& used, T&& item) {
        for (size_t i = 0; i < list.size(); ++i)
            if (!used[i]) {
                list[i] = std::move(item);
                used[i] = true;
                return int32_t(i);
            }
        list.push_back(std::move(item));
        used.push_back(true);
        return int32_t(list.size() - 1);
    }
    Path* path(int32_t id) {
        return id >= 0 && size_t(id) < m_paths.size() && m_path_used[size_t(id)]
                   ? &m_paths[size_t(id)]
                   : nullptr;
    }
    Buffer* buffer(int32_t id) {
        return id >= 0 && size_t(id) < m_buffers.size() && m_buffer_used[size_t(id)]
                   ? &m_buffers[size_t(id)]
                   : nullptr;
    }

    static void fill(Buffer& b, const Pcm& pcm) {
        b.rate = pcm.rate;
        b.frames = pcm.frames();
        auto make = [&](const std::vector<float>& samples) {
            static const float silence = 0.f;  // OpenAL needs a sample
            ALuint id = 0;
            alGenBuffers(1, &id);
            alBufferData(id, AL_FORMAT_MONO_FLOAT32, samples.empty() ? &silence : samples.data(),
                         ALsizei(std::max<size_t>(samples.size(), 1) * sizeof(float)), b.rate);
            return id;
        };
        b.left = make(pcm.left);
        b.right = pcm.right.empty() ? b.left : make(pcm.right);
    }

    static void delete_buffers(Buffer& b) {
        if (b.right != b.left) alDeleteBuffers(1, &b.right);
        alDeleteBuffers(1, &b.left);
        b.left = b.right = 0;
    }

    static void delete_voice(Voice& v) {
        alSourceStopv(v.sources(), v.src);
        alDeleteSources(v.sources(), v.src);
        v.count = v.wet = 0;
    }

    // A plain path's source: placed relative to the listener (x to the right,
    // z to the back), with no distance attenuation.
    static constexpr float kSin20 = 0.34202014f, kCos20 = 0.93969262f;
    static void place(ALuint s, float x, float z) {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, x, 0.f, z);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.f);
    }

    // Gives a plain path's copy its send-only sources, at the given place in
    // the buffer; false when there are no sources left.
    bool add_wet(Voice& v, const Buffer& b, bool loop, ALint offset) {
        alGetError();
        alGenSources(2, v.src + v.count);
        if (alGetError() != AL_NO_ERROR) return false;
        v.wet = 2;
        for (int k = 0; k < 2; ++k) {
            const ALuint s = v.src[v.count + k];
            alSourcei(s, AL_BUFFER, ALint(k == 0 ? b.left : b.right));
            alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
            // OpenAL sends a stereo source's channels from 30 degrees either
            // side; it widens a placed source's angle by half in a stereo mix,
            // so these stand at 20 degrees to send from the same places.
            place(s, k == 0 ? -kSin20 : kSin20, -kCos20);
            alSourcei(s, AL_DIRECT_FILTER, ALint(m_mute));
            if (offset > 0) alSourcei(s, AL_SAMPLE_OFFSET, offset);
        }
        return true;
    }

    // Adds or removes the send-only sources of the copies that play, as the
    // path's effects now need them.
    void match_wet(Path& p) {
        const bool want = p.wet_sources();
        for (Voice& v : p.voices) {
            if (want == (v.wet > 0)) continue;
            if (!want) {
                alSourceStopv(v.wet, v.src + v.count);
                alDeleteSources(v.wet, v.src + v.count);
                v.wet = 0;
                continue;
            }
            ALint state = AL_STOPPED, offset = 0, loop = 0;
            alGetSourcei(v.src[0], AL_SOURCE_STATE, &state);
            alGetSourcei(v.src[0], AL_SAMPLE_OFFSET, &offset);
            alGetSourcei(v.src[0], AL_LOOPING, &loop);
            const Buffer* b = buffer(v.buffer);
            if (!b || state != AL_PLAYING || !add_wet(v, *b, loop != 0, offset)) continue;
            apply(p, v, kGain);
            alSourcePlayv(v.wet, v.src + v.count);
        }
    }

    // Copies that ended are let go.
    void reap(Path& p) {
        for (auto it = p.voices.begin(); it != p.voices.end();) {
            ALint st = AL_STOPPED;
            alGetSourcei(it->src[0], AL_SOURCE_STATE, &st);
            if (st == AL_STOPPED) {
                delete_voice(*it);
                it = p.voices.erase(it);
            } else {
                ++it;
            }
        }
    }

    // What apply sets on a copy's sources.
    enum : unsigned { kGain = 1, kPlace = 2, kSends = 4, kEverything = 7 };

    void apply(const Path& p, const Voice& v, unsigned what) {
        for (int k = 0; k < v.sources(); ++k) {
            const ALuint s = v.src[k];
            if (what & kGain) {
                const float share = p.three_d    ? (v.count == 2 ? 0.5f : 1.f)
                                    : k % 2 == 0 ? p.left
                                                 : p.right;
                alSourcef(s, AL_GAIN, p.gain * share);
            }
            if ((what & kPlace) && p.three_d) {
                alSource3f(s, AL_POSITION, float(p.pos.x), float(p.pos.y), float(-p.pos.z));
                alSource3f(s, AL_VELOCITY, float(p.vel.x), float(p.vel.y), float(-p.vel.z));
                alSource3f(s, AL_DIRECTION, float(p.cone_dir.x), float(p.cone_dir.y),
                           float(-p.cone_dir.z));
                alSourcef(s, AL_REFERENCE_DISTANCE, float(std::max(p.min_dist, 0.0)));
                alSourcef(s, AL_MAX_DISTANCE, float(std::max(p.max_dist, 0.0)));
                alSourcef(s, AL_CONE_INNER_ANGLE, float(p.cone_in));
                alSourcef(s, AL_CONE_OUTER_ANGLE, float(p.cone_out));
                alSourcef(s, AL_CONE_OUTER_GAIN, p.cone_gain);
            }
            if (what & kSends) {
                // A plain path's sounding sources send to the effects that
                // hear no direction, its send-only ones to the others.
                const bool wet = k >= v.count;
                int send = 0;
                for (const Slot& slot : p.slots)
                    if (p.three_d || hears_direction(slot.fx) == wet)
                        alSource3i(s, AL_AUXILIARY_SEND_FILTER, ALint(slot.slot), send++,
                                   AL_FILTER_NULL);
            }
        }
    }
    void apply_all(Path& p, unsigned what) {
        for (auto& v : p.voices) apply(p, v, what);
        if (what & kSends) p.sends_set = int(p.slots.size());
    }
    // The path's sources stop sending, so that its slots can be let go.
    void detach_sends(Path& p) {
        for (auto& v : p.voices)
            for (int k = 0; k < v.sources(); ++k)
                for (int send = 0; send < p.sends_set; ++send)
                    alSource3i(v.src[k], AL_AUXILIARY_SEND_FILTER, 0, send, AL_FILTER_NULL);
        p.sends_set = 0;
    }
    template <class F>
    void set3d(int32_t id, F f) {
        Path* p = path(id);
        if (!p || !p->three_d) return;
        f(*p);
        apply_all(*p, kPlace);
    }

    // A slot with these parameters, shared when the effect allows; -1 when
    // the mixer has none left.
    int acquire(const EffectParams& params) {
        if (shareable(params.effect))
            for (size_t i = 0; i < m_pool.size(); ++i) {
                PooledSlot& q = m_pool[i];
                if (q.refs > 0 && q.params.effect == params.effect &&
                    std::equal(std::begin(q.params.v), std::end(q.params.v),
                               std::begin(params.v))) {
                    ++q.refs;
                    return int(i);
                }
            }
        PooledSlot q;
        q.params = params;
        q.refs = 1;
        alGetError();
        alGenEffects(1, &q.effect);
        alEffecti(q.effect, AL_EFFECT_TYPE, al_effect_type(params.effect));
        alGenAuxiliaryEffectSlots(1, &q.slot);
        if (alGetError() != AL_NO_ERROR) {
            if (q.slot) alDeleteAuxiliaryEffectSlots(1, &q.slot);
            if (q.effect) alDeleteEffects(1, &q.effect);
            return -1;
        }
        const float wet = apply_params(q.effect, params);
        alAuxiliaryEffectSloti(q.slot, AL_EFFECTSLOT_EFFECT, ALint(q.effect));
        alAuxiliaryEffectSlotf(q.slot, AL_EFFECTSLOT_GAIN, wet);
        for (size_t i = 0; i < m_pool.size(); ++i)
            if (m_pool[i].refs == 0) {
                m_pool[i] = q;
                return int(i);
            }
        m_pool.push_back(q);
        return int(m_pool.size() - 1);
    }
    // The path's sources must no longer send to the slot (detach_sends).
    void release_slot(Slot& s) {
        if (s.pool >= 0 && size_t(s.pool) < m_pool.size() && --m_pool[size_t(s.pool)].refs == 0) {
            PooledSlot& q = m_pool[size_t(s.pool)];
            alDeleteAuxiliaryEffectSlots(1, &q.slot);
            alDeleteEffects(1, &q.effect);
            q.slot = q.effect = 0;
        }
        s = Slot{};
    }

    IConsole* m_console;
    MidiRenderer m_midi;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    bool m_in_memory = false;
    ALCint m_sends = 0;
    ALuint m_mute = 0;  // a direct filter that silences a source in the mix
    int64_t m_rendered = 0;
    static constexpr int kChunk = 4096;
    float m_chunk[2 * kChunk];
    SNDFILE* m_dump = nullptr;
    double m_tempo = 1;
    std::vector<Buffer> m_buffers;
    std::vector<bool> m_buffer_used;
    std::vector<Path> m_paths;
    std::vector<bool> m_path_used;
    std::vector<PooledSlot> m_pool;
};

}  // namespace

std::unique_ptr<IAudio> create_audio(const AudioOptions& opts) {
    auto a = std::make_unique<OpenAlAudio>(opts);
    if (!a->open(opts.in_memory)) return nullptr;
    return a;
}

}  // namespace kx
