#pragma once
// Video files for the splash window, decoded with FFmpeg (whose libraries
// open with the first video): frames as RGB at the video's own size, in step
// with the time since play(); the sound through the sound engine, as one
// more buffer on a path of its own.
#include <cstdint>
#include <memory>
#include <string>

namespace kx {

class IAudio;

class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // From the start, with its sound.
    virtual void play() = 0;
    virtual void stop() = 0;
    // Played to its end.
    virtual bool finished() = 0;
    // The frame due now (width * height RGB bytes), or null before the first.
    virtual const uint8_t* frame_now() = 0;
};

// Null when the file holds no video this system can decode, or FFmpeg's
// libraries are missing; *error then says which.
std::unique_ptr<VideoPlayer> open_video(const std::string& path, IAudio* audio,
                                        std::string* error = nullptr);

}  // namespace kx
