// Videos decode through FFmpeg's libraries, opened on the first video: a
// small raw video of known colours plays to its end with those colours, and
// what cannot be played says why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/video_player.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Frames of 16 x 8 in 4:2:0 of the video range (luma 16 .. 235), luma then
// the two chroma planes: the first light grey, the rest dark.
void write_clip(const fs::path& file, int frames) {
    std::ofstream out(file, std::ios::binary);
    out << "YUV4MPEG2 W16 H8 F25:1 Ip A1:1 C420mpeg2\n";
    for (int f = 0; f < frames; ++f) {
        out << "FRAME\n";
        out << std::string(16 * 8, char(f == 0 ? 200 : 40));  // light, then dark grey
        out << std::string(8 * 4, char(128)) << std::string(8 * 4, char(128));
    }
}

TEST(Video, ARawClipPlaysItsFramesInOrderToTheEnd) {
    const fs::path file = fs::temp_directory_path() / "kx_video_clip.y4m";
    write_clip(file, 3);
    std::string why;
    std::unique_ptr<VideoPlayer> v = open_video(file.string(), nullptr, &why);
    ASSERT_TRUE(v) << why;
    EXPECT_EQ(v->width(), 16);
    EXPECT_EQ(v->height(), 8);
    v->play();
    const uint8_t* rgb = v->frame_now();
    ASSERT_NE(rgb, nullptr);
    // The first frame, not the one decoded after it (luma 200 is 214 in RGB).
    EXPECT_NEAR(rgb[0], 214, 2);
    EXPECT_NEAR(rgb[3 * (16 * 8) - 1], 214, 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!v->finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(v->finished());
    rgb = v->frame_now();
    ASSERT_NE(rgb, nullptr);
    EXPECT_NEAR(rgb[0], 28, 2);
    fs::remove(file);
}

TEST(Video, WhatCannotBePlayedSaysWhy) {
    const fs::path dir = fs::temp_directory_path();
    std::ofstream(dir / "kx_video_junk.mpg", std::ios::binary) << "not a video at all";
    for (const fs::path& file : {dir / "kx_video_junk.mpg", dir / "kx_video_missing.mpg"}) {
        std::string why;
        EXPECT_EQ(open_video(file.string(), nullptr, &why), nullptr) << file;
        EXPECT_EQ(why, "no video this system can decode") << file;
    }
    fs::remove(dir / "kx_video_junk.mpg");
}

}  // namespace
}  // namespace kx
