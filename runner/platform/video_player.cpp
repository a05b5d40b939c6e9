/*
 * Plays a video file as RGB frames timed against a steady clock, with its sound track decoded up
 * front into one WAV buffer for the sound engine. ffmpeg() opens the FFmpeg libraries once and
 * holds a table of their entry points. open_video refuses to build a player when that table
 * reports an error, so each FfmpegVideo works through a complete table. FfmpegVideo::open sets up
 * the demuxer and video decoder and, given an IAudio, loads the sound through a second, separate
 * open of the same file. After play(), frame_now() and finished() pull frames on demand:
 * decode_one feeds packets until a frame comes out, and convert turns it into m_rgb.
 */
#include "platform/video_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/library_calls.h"

namespace kx {

namespace {

// Output sample rate of the sound track; the WAV header below repeats it, so the two stay in step.
constexpr int kRate = 44100;
// 256 MiB of 16-bit stereo at 44100 Hz (176400 bytes a second) is about 1522 seconds, roughly 25
// minutes. load_sound checks the size before each append, so the data can end up to one converted
// frame past this.
constexpr int64_t kMaxAudioBytes = int64_t(256) << 20;  // a sound track longer than this is cut

// Appends v little-endian, the byte order WAV fields use: 44100 (0x0000AC44) becomes 44 AC 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Two bytes, low byte first.
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// FFmpeg's libraries are opened when the first video plays: they bring about
// a hundred more shared libraries with them.
#define KX_FFMPEG_CALLS(X)           \
    X(avformat_open_input)           \
    X(avformat_find_stream_info)     \
    X(avformat_close_input)          \
    X(av_find_best_stream)           \
    X(av_read_frame)                 \
    X(av_seek_frame)                 \
    X(avcodec_find_decoder)          \
    X(avcodec_alloc_context3)        \
    X(avcodec_parameters_to_context) \
    X(avcodec_open2)                 \
    X(avcodec_free_context)          \
    X(avcodec_send_packet)           \
    X(avcodec_receive_frame)         \
    X(avcodec_flush_buffers)         \
    X(av_packet_alloc)               \
    X(av_packet_free)                \
    X(av_packet_unref)               \
    X(av_frame_alloc)                \
    X(av_frame_free)                 \
    X(sws_getCachedContext)          \
    X(sws_scale)                     \
    X(sws_freeContext)               \
    X(swr_alloc_set_opts2)           \
    X(swr_init)                      \
    X(swr_get_out_samples)           \
    X(swr_convert)                   \
    X(swr_free)

// One member per call listed in KX_FFMPEG_CALLS, generated by KX_CALL_MEMBER, so the list and the
// table cannot drift apart.
struct FfmpegCalls {
    KX_FFMPEG_CALLS(KX_CALL_MEMBER)
    std::string error;  // empty when every call was found
};

// Two levels so that the major-version macro is expanded to its number before # turns it into
// text; KX_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR) gives "libavcodec.so." followed by that
// number, joined by adjacent string literals.
#define KX_TEXT(x) #x
#define KX_SONAME(lib, major) "lib" lib ".so." KX_TEXT(major)

// Built on first use by a function-local static, which C++ initialises once even with concurrent
// callers. Later calls return the same table, error text included, so a failed open is not
// retried.
const FfmpegCalls& ffmpeg() {
    static const FfmpegCalls calls = [] {
        FfmpegCalls table;
        LibrarySet libs;
        // The versions the runner was built with; each opens what it needs itself.
        if (libs.open({KX_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                       KX_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                       KX_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
                       KX_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                       KX_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
                      table.error))
            (void)(true KX_FFMPEG_CALLS(KX_CALL_FIND));
        // The lookups run only when every library opened; otherwise open has filled table.error.
        // The table is returned either way, so callers test error before using any member, as
        // open_video does.
        return table;
    }();
    return calls;
}

// m_rgb holds the most recently shown frame, m_pending marks a decoded frame in m_frame not yet
// shown, and m_eof marks that the decoder has nothing more to give.
class FfmpegVideo : public VideoPlayer {
public:
    // Also runs when open failed part way, with later members still null or -1; the sound calls
    // are guarded by those -1 checks. The sound is stopped before its buffer and path are freed.
    ~FfmpegVideo() override {
        stop();
        if (m_audio && m_buffer >= 0) m_audio->buffer_free(m_buffer);
        if (m_audio && m_path >= 0) m_audio->path_free(m_path);
        m_ff.sws_freeContext(m_sws);
        m_ff.av_frame_free(&m_frame);
        m_ff.av_packet_free(&m_packet);
        m_ff.avcodec_free_context(&m_codec);
        m_ff.avformat_close_input(&m_format);
    }

    // Each failing step returns false and leaves what was already allocated to the destructor. The
    // sound is optional: a file without a usable audio track still opens.
    bool open(const std::string& path, IAudio* audio) {
        if (m_ff.avformat_open_input(&m_format, path.c_str(), nullptr, nullptr) != 0) return false;
        if (m_ff.avformat_find_stream_info(m_format, nullptr) < 0) return false;
        // The chosen stream's index is what decode_one uses to pick this stream's packets.
        m_stream = m_ff.av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0) return false;
        const AVStream* st = m_format->streams[m_stream];
        const AVCodec* codec = m_ff.avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return false;
        m_codec = m_ff.avcodec_alloc_context3(codec);
        if (!m_codec || m_ff.avcodec_parameters_to_context(m_codec, st->codecpar) < 0 ||
            m_ff.avcodec_open2(m_codec, codec, nullptr) < 0)
            return false;
        // Caps each side at 8192, so m_rgb is at most 8192*8192*3 = 201326592 bytes.
        if (m_codec->width <= 0 || m_codec->height <= 0 || m_codec->width > 8192 ||
            m_codec->height > 8192)
            return false;
        // Seconds per timestamp tick; a time base of 1/90000 makes a timestamp of 180000 mean 2.0
        // s.
        m_time_base = av_q2d(st->time_base);
        m_frame = m_ff.av_frame_alloc();
        m_packet = m_ff.av_packet_alloc();
        // Packed RGB24, three bytes a pixel with no row padding, and zero-filled until the first
        // conversion.
        m_rgb.assign(static_cast<size_t>(m_codec->width) * m_codec->height * 3, 0);
        // Opened separately so reading the whole sound track does not move this demuxer's
        // position.
        if (audio) load_sound(path, audio);
        // Checked last, after the sound has loaded.
        return m_frame && m_packet;
    }

    // Valid only after a successful open; open_video hands out no player otherwise.
    int width() const override { return m_codec->width; }
    int height() const override { return m_codec->height; }

    // Seeks to the keyframe at or before timestamp 0 and flushes the decoder so no frame buffered
    // before the seek comes out afterwards. m_shown is not reset, so frame_now keeps returning the
    // previous image until the new first frame is due.
    void play() override {
        m_ff.av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD);
        m_ff.avcodec_flush_buffers(m_codec);
        m_eof = false;
        m_pending = false;
        m_last_pts = 0;
        m_start = std::chrono::steady_clock::now();
        // Restarts the sound from its start only when load_sound created both the buffer and the
        // path.
        if (m_audio && m_path >= 0 && m_buffer >= 0) {
            m_audio->path_stop(m_path);
            m_audio->path_play(m_path, m_buffer, false, 0);
        }
    }

    // Stops only the sound; frames are pulled by the caller, so nothing else runs between calls.
    void stop() override {
        if (m_audio && m_path >= 0) m_audio->path_stop(m_path);
    }

    // Advances playback first so the flags are current; playback is over once the decoder is
    // drained, no frame waits and the clock has reached the last shown frame's time.
    bool finished() override {
        frame_now();
        return m_eof && !m_pending && elapsed() >= m_last_pts;
    }

    // Frames behind the clock are each converted in turn and the latest due one stays in m_rgb:
    // with now = 0.10 and frames at 0.04, 0.08 and 0.12, the first two are converted and 0.12
    // stays pending for a later call.
    const uint8_t* frame_now() override {
        const double now = elapsed();
        // Shows each frame that is due, the first at once; a frame decoded
        // ahead waits for its time.
        for (;;) {
            // Leaves the loop when nothing is pending and no further frame can be decoded.
            if (!m_pending && (m_eof || !decode_one())) break;
            // The first frame skips this test, which is why it shows at once whatever its
            // timestamp.
            if (m_shown && m_next_pts > now) break;
            convert();
            m_last_pts = m_next_pts;
            m_pending = false;
            m_shown = true;
        }
        // Null until the first frame has been converted.
        return m_shown ? m_rgb.data() : nullptr;
    }

private:
    // Seconds since the last play(), or since construction before any play().
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    // The next frame into m_frame, pending; false at the end of the file.
    bool decode_one() {
        for (;;) {
            // Takes frames the decoder already holds before feeding it more input.
            const int r = m_ff.avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) {
                const int64_t ts = m_frame->best_effort_timestamp;
                // A frame without a timestamp takes the last shown time, so it is due as soon as
                // it is reached.
                m_next_pts =
                    ts == AV_NOPTS_VALUE ? m_last_pts : static_cast<double>(ts) * m_time_base;
                m_pending = true;
                return true;
            }
            // Comes after a drain, once every buffered frame has come out.
            if (r == AVERROR_EOF) {
                m_eof = true;
                return false;
            }
            // Any other decoder error ends playback too.
            if (r != AVERROR(EAGAIN)) {
                m_eof = true;
                return false;
            }
            // More input.
            bool sent = false;
            // Reads until one packet of the video stream has been sent; packets of other streams,
            // sound included, are dropped, since load_sound decoded the sound on its own.
            while (m_ff.av_read_frame(m_format, m_packet) >= 0) {
                const bool ours = m_packet->stream_index == m_stream;
                if (ours) m_ff.avcodec_send_packet(m_codec, m_packet);
                m_ff.av_packet_unref(m_packet);
                if (ours) {
                    sent = true;
                    break;
                }
            }
            // At the end of the input a null packet switches the decoder to draining, so later
            // receives hand out its remaining frames and then AVERROR_EOF.
            if (!sent) m_ff.avcodec_send_packet(m_codec, nullptr);  // drain
        }
    }

    void convert() {
        // Reuses m_sws while the frame's size and pixel format stay the same and builds a new one
        // when they change; the output is always the codec's size in RGB24.
        m_sws = m_ff.sws_getCachedContext(m_sws, m_frame->width, m_frame->height,
                                          static_cast<AVPixelFormat>(m_frame->format),
                                          m_codec->width, m_codec->height, AV_PIX_FMT_RGB24,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr);
        // With no scaler, m_rgb keeps its previous contents.
        if (!m_sws) return;
        uint8_t* dst[4] = {m_rgb.data(), nullptr, nullptr, nullptr};
        // A stride of width*3 matches m_rgb's packed rows.
        int stride[4] = {m_codec->width * 3, 0, 0, 0};
        m_ff.sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, stride);
    }

    // The whole sound track as a 16-bit stereo WAV for the engine.
    void load_sound(const std::string& path, IAudio* audio) {
        // Works on its own format context and frees everything before returning, whichever step
        // failed; only the finished buffer and path are kept.
        AVFormatContext* fmt = nullptr;
        if (m_ff.avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return;
        std::vector<uint8_t> pcm;
        AVCodecContext* ctx = nullptr;
        SwrContext* swr = nullptr;
        AVPacket* pkt = m_ff.av_packet_alloc();
        AVFrame* fr = m_ff.av_frame_alloc();
        // s stays -1 when the stream info or an audio stream is missing, and each later step is
        // then skipped.
        const int s = m_ff.avformat_find_stream_info(fmt, nullptr) >= 0
                          ? m_ff.av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                          : -1;
        const AVCodec* codec =
            s >= 0 ? m_ff.avcodec_find_decoder(fmt->streams[s]->codecpar->codec_id) : nullptr;
        if (codec && pkt && fr) ctx = m_ff.avcodec_alloc_context3(codec);
        if (ctx && m_ff.avcodec_parameters_to_context(ctx, fmt->streams[s]->codecpar) >= 0 &&
            m_ff.avcodec_open2(ctx, codec, nullptr) >= 0) {
            // Resamples whatever layout, format and rate the track has to interleaved 16-bit
            // stereo at kRate, four bytes per sample frame.
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (m_ff.swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &ctx->ch_layout,
                                         ctx->sample_fmt, ctx->sample_rate, 0, nullptr) == 0 &&
                m_ff.swr_init(swr) == 0) {
                // Pulls every frame the decoder has ready; swr_get_out_samples gives an upper
                // bound on the output, so out is sized max*4 bytes and only the n frames actually
                // produced are appended.
                auto take = [&] {
                    while (m_ff.avcodec_receive_frame(ctx, fr) == 0) {
                        const int max = m_ff.swr_get_out_samples(swr, fr->nb_samples);
                        if (max <= 0) continue;
                        std::vector<uint8_t> out(static_cast<size_t>(max) * 4);
                        uint8_t* o = out.data();
                        const int n = m_ff.swr_convert(
                            swr, &o, max, const_cast<const uint8_t**>(fr->extended_data),
                            fr->nb_samples);
                        // The limit is checked before each append, so decoding runs to the end but
                        // adds nothing once pcm reaches kMaxAudioBytes.
                        if (n > 0 && static_cast<int64_t>(pcm.size()) < kMaxAudioBytes)
                            pcm.insert(pcm.end(), out.begin(), out.begin() + n * 4);
                    }
                };
                while (m_ff.av_read_frame(fmt, pkt) >= 0) {
                    if (pkt->stream_index == s && m_ff.avcodec_send_packet(ctx, pkt) >= 0) take();
                    m_ff.av_packet_unref(pkt);
                }
                // The null packet drains the decoder so its last frames still reach take().
                m_ff.avcodec_send_packet(ctx, nullptr);
                take();
            }
        }
        m_ff.swr_free(&swr);
        m_ff.avcodec_free_context(&ctx);
        m_ff.av_frame_free(&fr);
        m_ff.av_packet_free(&pkt);
        m_ff.avformat_close_input(&fmt);
        // A track that produced no samples leaves m_audio null, so play and stop skip the sound.
        if (pcm.empty()) return;
        // A 44-byte WAV header: RIFF size is 36 plus the data size, then a 16-byte fmt chunk of
        // PCM (1), 2 channels, kRate Hz, kRate*4 = 176400 bytes a second, 4-byte blocks and 16
        // bits, then the data chunk with its size.
        std::vector<uint8_t> wav;
        wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
        put32(wav, static_cast<uint32_t>(36 + pcm.size()));
        wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(wav, 16);
        put16(wav, 1);
        put16(wav, 2);
        put32(wav, kRate);
        put32(wav, kRate * 4);
        put16(wav, 4);
        put16(wav, 16);
        wav.insert(wav.end(), {'d', 'a', 't', 'a'});
        put32(wav, static_cast<uint32_t>(pcm.size()));
        wav.insert(wav.end(), pcm.begin(), pcm.end());
        std::string error;
        // On failure the error text is dropped and the player stays silent.
        m_buffer = audio->buffer_create(wav, &error);
        if (m_buffer < 0) return;
        // m_audio is set once the buffer exists, so the destructor frees the buffer even if
        // path_create gave a negative id.
        m_path = audio->path_create(false);
        m_audio = audio;
    }

    // Bound to the shared table, which this class never owns or frees.
    const FfmpegCalls& m_ff = ffmpeg();
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    double m_time_base = 0;
    std::vector<uint8_t> m_rgb;
    bool m_eof = false, m_pending = false, m_shown = false;
    double m_next_pts = 0, m_last_pts = 0;
    // Set at construction so elapsed() has a start before play().
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    IAudio* m_audio = nullptr;
    // -1 means none; both are checked before any sound call.
    int32_t m_buffer = -1, m_path = -1;
};

}  // namespace

// Checks the library table before building a player. A system without FFmpeg gets that table's
// error text, and a file the libraries cannot handle gets a fixed message.
std::unique_ptr<VideoPlayer> open_video(const std::string& path, IAudio* audio,
                                        std::string* error) {
    if (const std::string& why = ffmpeg().error; !why.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    auto v = std::make_unique<FfmpegVideo>();
    if (!v->open(path, audio)) {
        if (error) *error = "no video this system can decode";
        return nullptr;
    }
    return v;
}

}  // namespace kx
