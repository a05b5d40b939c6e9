// A grid drawn through the real device offscreen: every cell a filled
// rectangle, red where forbidden and green elsewhere, at the drawing alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "graphics/texture_main.h"
#include "sprites/sprite_state.h"
#include "support/draw_support.h"
#include "support/test_runtime.h"

namespace kx {
namespace {

constexpr int kW = 16, kH = 12;
constexpr uint32_t kBlack = 0xff000000u;

class GridDraw : public ::testing::Test {
protected:
    void SetUp() override {
        t.state<GameDataState>().settings.DisplayErrors = false;
        std::string error;
        dev = test::offscreen_device(kW, kH, &error);
        ASSERT_TRUE(dev) << error;
        attach_drawing_device(t.state<GraphicsState>(), t.state<SpriteState>(), dev.get(), kW, kH);
        dev->clear(true, false, kBlack);
    }
    std::vector<uint32_t> screen() {
        std::vector<uint32_t> px(size_t(kW) * kH);
        EXPECT_TRUE(dev->read_pixels(kBackBuffer, {0, 0, kW, kH}, px.data(), kW));
        return px;
    }

    test::TestRuntime t;
    std::unique_ptr<IDrawDevice> dev;
};

TEST_F(GridDraw, CellsAreRedWhenForbiddenAndGreenElse) {
    // 3 x 2 cells of 4 x 5 pixels from (2, 1); cells (1,0) and (2,1) forbidden.
    const std::string setup =
        "g = mp_grid_create(2, 1, 3, 2, 4, 5); mp_grid_add_cell(g, 1, 0); "
        "mp_grid_add_cell(g, 2, 1);";
    // Expected colour at a pixel. The grid covers x 2 to 13 and y 1 to 10, and everything else
    // stays black. For example, pixel (7, 3) falls in cell h = (7 - 2) / 4 = 1, v = (3 - 1) / 5 =
    // 0, which is forbidden, so it is red.
    auto want = [](int x, int y, int red, int green) -> uint32_t {
        if (x < 2 || x >= 14 || y < 1 || y >= 11) return kBlack;
        const int h = (x - 2) / 4, v = (y - 1) / 5;
        const bool forbidden = (h == 1 && v == 0) || (h == 2 && v == 1);
        return forbidden ? kBlack | uint32_t(red) << 16 : kBlack | uint32_t(green) << 8;
    };
    // Opaque, then at alpha 0.5 over black.
    struct Case {
        const char* alpha;
        int red, green;
    };
    // At alpha 1 the cells are red 255 and green 128. At 0.5 over black each channel halves: red
    // 128 and green 64.
    for (const Case& c : {Case{"1", 255, 128}, Case{"0.5", 128, 64}}) {
        SCOPED_TRACE(c.alpha);
        // Cleared for each case so that the half-alpha pass blends over black and not over the
        // previous drawing.
        dev->clear(true, false, kBlack);
        // An empty string means the script ran without error. Alpha is reset and the grid
        // destroyed, so the next case starts fresh from setup.
        ASSERT_EQ(t.run(setup + "draw_set_alpha(" + c.alpha +
                        "); mp_grid_draw(g); draw_set_alpha(1);"
                        "mp_grid_destroy(g)"),
                  "");
        const auto px = screen();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Rows are kW pixels apart, matching the stride passed to read_pixels.
                const uint32_t got = px[size_t(y) * kW + x], w = want(x, y, c.red, c.green);
                // Only blue, green and red are compared, each within 1 to allow for blending
                // rounding. Alpha is skipped.
                for (int shift : {0, 8, 16})
                    EXPECT_LE(std::abs(int(got >> shift & 255) - int(w >> shift & 255)), 1)
                        << x << "," << y << ": " << std::hex << got;
            }
    }
}

}  // namespace
}  // namespace kx
