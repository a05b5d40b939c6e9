// The actions of code, score and drawing, and the particle actions: values
// they set, events they raise, messages they report, and what they draw
// through the real device offscreen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/actions_main.h"
#include "gamedata/gamedata_state.h"
#include "graphics/graphics_state.h"
#include "graphics/texture_main.h"
#include "image/bitmap32.h"
#include "particles/particle_main.h"
#include "script/script_main.h"
#include "sprites/background_class.h"
#include "sprites/sprite_state.h"
#include "support/draw_support.h"
#include "support/test_runtime.h"
#include "support/world_support.h"
#include "world/game_loop.h"
#include "world/instance_main.h"
#include "world/world_state.h"

namespace kx {
namespace {

// Each test gets a fresh TestRuntime with DisplayErrors off; reported messages are then read from
// the script state's last error through take_error.
class CodeDrawActions : public ::testing::Test {
protected:
    void SetUp() override { t.state<GameDataState>().settings.DisplayErrors = false; }

    // Runs code as the actions of an event would run it: relative or not,
    // for self (and other).
    std::string act(const std::string& code, bool relative = false, CInstance* self = nullptr,
                    CInstance* other = nullptr) {
        // action_relative is set only for this run and cleared afterwards, so a relative call does
        // not leak into the next act or run.
        t.script().event.action_relative = relative;
        const std::string error = t.run(code, nullptr, self, other);
        t.script().event.action_relative = false;
        return error;
    }
    // Runs "return <code>" and gives the result's real part; a run error fails the test, tagged
    // with the expression.
    double eval(const std::string& code) {
        RValue v;
        EXPECT_EQ(t.run("return " + code, &v), "") << code;
        return v.real;
    }
    // The last reported error, forgotten.
    std::string take_error() { return std::exchange(t.script().errors.last, {}); }
    GameState& game() { return t.state<WorldState>().game; }

    test::TestRuntime t;
    Runtime& r = t.runtime();
};

// ------------------------------------------------------------ code and score

TEST_F(CodeDrawActions, ScoreLivesAndHealthAreSetOrAddedAndRunningOutRaisesTheEvents) {
    // The watcher object prints lives or health when NoMoreLives or NoMoreHealth fires, so the
    // collected output shows exactly which steps raised an event.
    const int32_t obj = test::add_object(r, "obj_watch");
    ASSERT_TRUE(test::add_code(r, obj, ev::Other, ev::NoMoreLives,
                               "show_debug_message('lives out at ' + string(lives))"));
    ASSERT_TRUE(test::add_code(r, obj, ev::Other, ev::NoMoreHealth,
                               "show_debug_message('health out at ' + string(health))"));
    test::add_rooms(r, 1);
    start_game(r);
    ASSERT_NE(create_in_room(r, obj, 0, 0), nullptr);

    struct Step {
        const char* code;
        bool relative;
        int32_t score, lives;
        double health;
    };
    // Traced: setting 7.6 gives score 8; a relative -2.4 gives 8 - 2.4 = 5.6, rounded to 6. Lives
    // go 2, 1, 0, and only the step that reaches 0 fires the event; the next step, 0 to -1, fires
    // none. Health goes 100 - 60 = 40, then 40 - 40.5 = -0.5, which fires with the unrounded
    // value; setting -3 outright while already below 0 fires nothing.
    const Step steps[] = {
        {"action_set_score(7.6)", false, 8, -1, 100},
        {"action_set_score(-2.4)", true, 6, -1, 100},  // the sum is rounded
        {"action_set_life(2)", false, 6, 2, 100},
        {"action_set_life(-1)", true, 6, 1, 100},
        {"action_set_life(-1)", true, 6, 0, 100},   // crosses: the event
        {"action_set_life(-1)", true, 6, -1, 100},  // already out: none
        {"action_set_health(-60)", true, 6, -1, 40},
        {"action_set_health(-40.5)", true, 6, -1, -0.5},  // crosses, kept unrounded
        {"action_set_health(-3)", false, 6, -1, -3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        ASSERT_EQ(act(s.code, s.relative), "");
        EXPECT_EQ(game().score, s.score);
        EXPECT_EQ(game().lives, s.lives);
        EXPECT_EQ(game().health, s.health);
    }
    // string() renders -0.5 as "-0.50", and lives prints as a bare 0.
    EXPECT_EQ(t.take_out(), (std::vector<std::string>{"lives out at 0", "health out at -0.50"}));
}

TEST_F(CodeDrawActions, ExecuteScriptPassesFiveArgumentsKeepingSelfAndOther) {
    t.script().scripts.add("scr_digits",
                           "x = argument0 + argument1 * 10 + argument2 * 100 + argument3 * 1000 "
                           "+ argument4 * 10000; other.y = 7");
    t.script().scripts.add("scr_fails", "return no_such_variable");
    ASSERT_TRUE(compile_scripts(r));
    // Digit weights put argument0 in the units: arguments 1 to 5 give 1 + 20 + 300 + 4000 + 50000
    // = 54321. The script's other.y writes the other instance, leaving self.y at 0.
    CInstance self(100001, -1), other(100002, -1);
    ASSERT_EQ(act("action_execute_script(scr_digits, 1, 2, 3, 4, 5)", false, &self, &other), "");
    EXPECT_EQ(self.x, 54321);
    EXPECT_EQ(other.y, 7);
    EXPECT_EQ(self.y, 0);

    // A failing script is reported and the calling code goes on.
    ASSERT_EQ(act("action_execute_script(scr_fails, 0, 0, 0, 0, 0); x = 1", false, &self), "");
    EXPECT_EQ(self.x, 1);
    EXPECT_NE(take_error().find("no_such_variable"), std::string::npos);
    // No script has index 99, so the action reports instead of running anything.
    ASSERT_EQ(act("action_execute_script(99, 0, 0, 0, 0, 0)"), "");
    EXPECT_NE(take_error().find("Trying to execute non-existing script."), std::string::npos);
}

TEST_F(CodeDrawActions, InheritedRunsTheParentsEventForSelf) {
    const int32_t parent = test::add_object(r, "obj_parent");
    const int32_t child = test::add_object(r, "obj_child", parent);
    ASSERT_TRUE(
        test::add_code(r, parent, ev::Create, 0,
                       "show_debug_message('parent for ' + object_get_name(object_index))"));
    // The child's create prints first, then action_inherited runs the parent's create with self
    // still the child, so object_index names obj_child. A plain parent instance then runs only its
    // own create.
    ASSERT_TRUE(
        test::add_code(r, child, ev::Create, 0, "show_debug_message('child'); action_inherited()"));
    test::add_rooms(r, 1);
    start_game(r);
    ASSERT_EQ(t.run("instance_create(0, 0, obj_child); instance_create(0, 0, obj_parent)"), "");
    EXPECT_EQ(t.take_out(),
              (std::vector<std::string>{"child", "parent for obj_child", "parent for obj_parent"}));
}

TEST_F(CodeDrawActions, EffectsGoBelowOrAboveAtTheRelativePlace) {
    CInstance self(100001, -1);
    self.x = 30;
    self.y = 40;
    ParticleState& ps = t.state<ParticleState>();
    // A ring is one particle; where < 0.5 is below the instances.
    ASSERT_EQ(act("action_effect(ef_ring, 5, 6, 1, c_white, 0.4)", true, &self), "");
    ASSERT_EQ(act("action_effect(ef_ring, 5, 6, 1, c_white, 0.5)", false, &self), "");
    // Relative placement adds self's position, 30 + 5 = 35 and 40 + 6 = 46, for the particle
    // below; the absolute one above stays at 5, 6.
    const RParticleSystem* below = find_system(ps, ps.effects.below);
    const RParticleSystem* above = find_system(ps, ps.effects.above);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    ASSERT_EQ(below->particles.size(), 1u);
    ASSERT_EQ(above->particles.size(), 1u);
    EXPECT_EQ(below->particles[0].x, 35);
    EXPECT_EQ(below->particles[0].y, 46);
    EXPECT_EQ(above->particles[0].x, 5);
    EXPECT_EQ(above->particles[0].y, 6);
}

TEST_F(CodeDrawActions, DrawingAMissingSpriteOrBackgroundIsReported) {
    struct Case {
        const char* code;
        const char* message;
    };
    // No sprite or background is added in this fixture, so indexes 3, -1, 0 and 2 all miss; each
    // draw reports, and the code still runs to its end.
    for (const Case& c :
         {Case{"action_draw_sprite(3, 0, 0, 0)", "Trying to draw a non-existing sprite."},
          Case{"action_draw_sprite(-1, 0, 0, -1)", "Trying to draw a non-existing sprite."},
          Case{"action_draw_background(0, 0, 0, 0)", "Trying to draw a non-existing background."},
          Case{"action_draw_background(2, 0, 0, 1)",
               "Trying to draw a non-existing background."}}) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(act(c.code), "");
        EXPECT_NE(take_error().find(c.message), std::string::npos);
    }
    // Life images of a missing sprite draw nothing and say nothing.
    game().lives = 3;
    ASSERT_EQ(act("action_draw_life_images(0, 0, 5)"), "");
    EXPECT_EQ(take_error(), "");
}

// ------------------------------------------------------------ particles

TEST_F(CodeDrawActions, ParticleActionsMakeTheirSystemTypesAndEmittersOnFirstUse) {
    ActionsState& a = t.state<ActionsState>();
    ParticleState& ps = t.state<ParticleState>();
    // -1 means the actions have made no particle system yet.
    ASSERT_EQ(a.system, -1);

    // Bursting from an emitter slot never made: the system and the named
    // type slot come first, then the message.
    ASSERT_EQ(act("action_partemit_burst(0, 3, 5)"), "");
    EXPECT_NE(take_error().find("The particle emitter must first be created."), std::string::npos);
    ASSERT_NE(find_system(ps, a.system), nullptr);
    // The burst named type slot 3, so that slot now holds a real particle type, which the next
    // step checks gets freed.
    const int32_t first_type = a.types[3];
    ASSERT_NE(find_type(ps, first_type), nullptr);

    // Creating the system clears it and starts every slot over.
    ASSERT_EQ(act("action_partsyst_create(7.6)"), "");
    // The depth 7.6 is rounded to 8, and types[3] being back at -1 shows the slot was emptied.
    const int32_t sys = a.system;
    EXPECT_EQ(find_system(ps, sys)->depth, 8);
    EXPECT_EQ(a.types[3], -1);
    EXPECT_EQ(find_type(ps, first_type), nullptr) << "the slots' old types are freed";

    // Slot 1 is configured by each parttype action. The expectations show the speed action's last
    // argument stored negated (0.25 becomes speed_incr -0.25), and the emitter made in slot 2
    // bursting 12 particles of type 1.
    ASSERT_EQ(act("action_parttype_create(1, 0, -1, 1, 2, 0.5);"
                  "action_parttype_life(1, 50, 60);"
                  "action_parttype_speed(1, 2, 3, 10, 20, 0.25);"
                  "action_parttype_color(1, 1, c_red, c_blue, 1, 0);"
                  "action_parttype_secondary(1, 4, 2, 5, 3);"
                  "action_partemit_create(2, 0, 0, 10, 0, 10);"
                  "action_partemit_burst(2, 1, 12)"),
              "");
    EXPECT_EQ(take_error(), "");
    EXPECT_EQ(a.system, sys);
    const RParticleType* type = find_type(ps, a.types[1]);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->size_max, 2);
    EXPECT_EQ(type->size_incr, 0.5);
    EXPECT_EQ(type->life_max, 60);
    EXPECT_EQ(type->speed_incr, -0.25);
    EXPECT_EQ(type->dir_max, 20);
    EXPECT_EQ(type->colour_mode, ColourMode::Two);
    EXPECT_EQ(type->alpha2, 0.5);
    // Secondary types name slots, made when missing.
    ASSERT_GE(a.types[4], 0);
    ASSERT_GE(a.types[5], 0);
    EXPECT_EQ(type->step_type, a.types[4]);
    EXPECT_EQ(type->step_number, 2);
    EXPECT_EQ(type->death_type, a.types[5]);
    EXPECT_EQ(type->death_number, 3);
    // Nothing has updated the system yet, so the count is just the burst of 12.
    EXPECT_EQ(particle_count(ps, sys), 12);

    // A stream bursts at each update; clearing empties the system.
    ASSERT_EQ(act("action_parttype_secondary(1, 4, 0, 5, 0); action_partemit_stream(2, 1, 3)"), "");
    // The secondary counts are zeroed first, so the update adds only the stream's 3 particles: 12
    // + 3 = 15.
    ASSERT_EQ(act("part_system_update(" + std::to_string(sys) + ")"), "");
    EXPECT_EQ(particle_count(ps, sys), 15);
    ASSERT_EQ(act("action_partsyst_clear()"), "");
    EXPECT_EQ(particle_count(ps, sys), 0);

    // A destroyed emitter must be made again.
    ASSERT_EQ(act("action_partemit_destroy(2); action_partemit_burst(2, 1, 1)"), "");
    EXPECT_NE(take_error().find("The particle emitter must first be created."), std::string::npos);
    EXPECT_EQ(particle_count(ps, sys), 0);

    // A system a script destroyed is made again, without the old emitters.
    ASSERT_EQ(act("action_partemit_create(2, 0, 0, 10, 0, 10);"
                  "part_system_destroy(" +
                  std::to_string(sys) + "); action_partemit_burst(2, 1, 1)"),
              "");
    // Destroying the system from a script drops its emitters; the burst then makes a new system
    // and reports the missing emitter.
    EXPECT_NE(take_error().find("The particle emitter must first be created."), std::string::npos);
    ASSERT_NE(find_system(ps, a.system), nullptr);
    ASSERT_EQ(act("action_partemit_create(2, 0, 0, 10, 0, 10); action_partemit_burst(2, 1, 4)"),
              "");
    EXPECT_EQ(particle_count(ps, a.system), 4);

    const int32_t last = a.system;
    ASSERT_EQ(act("action_partsyst_destroy()"), "");
    // Destroying through the action frees the system and sets the handle back to -1.
    EXPECT_EQ(a.system, -1);
    EXPECT_EQ(find_system(ps, last), nullptr);
    // Slots outside 0..15 do nothing.
    ASSERT_EQ(act("action_parttype_life(16, 1, 1); action_partemit_create(-1, 0, 0, 1, 0, 1)"), "");
    // Index 16 and index -1 fall outside the 16 slots, so neither call does anything or reports.
    EXPECT_EQ(take_error(), "");
}

// ------------------------------------------------------------ drawing

constexpr int kW = 128, kH = 24;
constexpr uint32_t kClear = 0xff000040u;  // dark blue, drawn by nothing below

// A pixel's channels are within tol of the wanted ones.
::testing::AssertionResult near(uint32_t got, uint32_t want, int tol = 1) {
    // Only the blue, green and red bytes are compared; the alpha byte in bits 24..31 is ignored.
    for (int shift : {0, 8, 16})
        if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > tol)
            return ::testing::AssertionFailure() << std::hex << got << " wanted " << want;
    return ::testing::AssertionSuccess();
}

// Adds a two-frame 2 x 2 sprite (red, then green) and a 2 x 2 yellow background, then draws
// through an offscreen device of kW by kH pixels cleared to kClear.
class DrawActionsOnDevice : public CodeDrawActions {
protected:
    void SetUp() override {
        CodeDrawActions::SetUp();
        // Two 2 x 2 images, red then green; a 2 x 2 yellow background
        // (images hold 0xAABBGGRR, the screen reads 0xAARRGGBB).
        auto s = std::make_unique<CSprite>();
        s->set_stored(2, 2, 2, {0, 0, 1, 1},
                      {CBitmap32::solid(2, 2, 0xff0000ffu), CBitmap32::solid(2, 2, 0xff00ff00u)});
        s->set_transparent(false);
        sprite = t.state<SpriteState>().sprites.add("spr_two", std::move(s));
        auto b = std::make_unique<CBackground>();
        b->solid_colour(2, 2, 0xff00ffffu, true);
        back = t.state<SpriteState>().backgrounds.add("bg_yellow", std::move(b));

        std::string error;
        dev = test::offscreen_device(kW, kH, &error);
        // A fatal failure inside SetUp skips the test body, so no drawing test runs without a
        // device.
        ASSERT_TRUE(dev) << error;
        attach_drawing_device(t.state<GraphicsState>(), t.state<SpriteState>(), dev.get(), kW, kH);
        dev->clear(true, false, kClear);
    }
    // Reads the whole back buffer, row-major with a stride of kW pixels; at() indexes it as y * kW
    // + x.
    std::vector<uint32_t> screen() {
        std::vector<uint32_t> px(size_t(kW) * kH);
        EXPECT_TRUE(dev->read_pixels(kBackBuffer, {0, 0, kW, kH}, px.data(), kW));
        return px;
    }
    static uint32_t at(const std::vector<uint32_t>& px, int x, int y) {
        return px[size_t(y) * kW + size_t(x)];
    }

    int32_t sprite = -1, back = -1;
    std::unique_ptr<IDrawDevice> dev;
};

// Each case clears, draws with the action, clears again and draws the expected string with
// draw_text, so the two screens match only when the action produced exactly that text. Reals show
// two decimals (-1.125 becomes -1.13, 0.001 becomes 0.00), whole numbers show none, and a string
// value is drawn as it stands.
TEST_F(DrawActionsOnDevice, TextActionsDrawWhatDrawTextDrawsOfTheirText) {
    struct Case {
        const char* action;  // drawing at (2, 4)
        const char* text;
    };
    const Case cases[] = {
        {"action_draw_variable(2.5, 2, 4)", "2.50"},
        {"action_draw_variable(3, 2, 4)", "3"},
        {"action_draw_variable(-1.125, 2, 4)", "-1.13"},
        {"action_draw_variable(0.001, 2, 4)", "0.00"},
        {"action_draw_variable('2.5', 2, 4)", "2.5"},
        {"action_draw_variable(12345678901.25, 2, 4)", "12345678901.25"},
        {"action_draw_score(2, 4, 'Points ')", "Points 12"},
        {"action_draw_life(2, 4, 'Lives=')", "Lives=-3"},
    };
    game().score = 12;
    game().lives = -3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        dev->clear(true, false, kClear);
        ASSERT_EQ(act(c.action), "");
        const auto by_action = screen();
        dev->clear(true, false, kClear);
        ASSERT_EQ(act(std::string("draw_text(2, 4, '") + c.text + "')"), "");
        const auto wanted = screen();
        EXPECT_EQ(by_action, wanted);
        EXPECT_NE(wanted, std::vector<uint32_t>(wanted.size(), kClear)) << "something is drawn";
    }
}

TEST_F(DrawActionsOnDevice, HealthBarColoursFollowTheMenus) {
    struct Case {
        double health;
        int back, bar;
        uint32_t bar_px, back_px;  // at x = 5 and x = 95 of a bar 0 .. 99
    };
    // The box spans x 0..99 and y 0..9. x = 5 lies in the filled part for every positive health
    // shown, x = 95 lies past it, and y = 15 is below the box. At health -5 no bar is drawn, so x
    // = 5 shows the aqua background.
    const Case cases[] = {
        {75, 4, 0, 0xff80ff00u, 0xffffffffu},    // between yellow and green; white
        {25, 2, 0, 0xffff8000u, 0xff808080u},    // between red and yellow; gray
        {50, 0, 1, 0xff808080u, kClear},         // gray at the middle; no background
        {60, 11, 15, 0xff0000ffu, 0xffff0000u},  // blue on red
        {60, 99, 17, 0xff00ffffu, 0xff000000u},  // aqua; an unknown background is black
        {60, 16, 99, 0xff000000u, 0xff00ffffu},  // an unknown bar is black
        {-5, 16, 2, 0xff00ffffu, 0xff00ffffu},   // no bar below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        SCOPED_TRACE(c.bar);
        dev->clear(true, false, kClear);
        game().health = c.health;
        ASSERT_EQ(act("action_draw_health(0, 0, 99, 9, " + std::to_string(c.back) + ", " +
                      std::to_string(c.bar) + ")"),
                  "");
        const auto px = screen();
        EXPECT_TRUE(near(at(px, 5, 5), c.bar_px));
        EXPECT_TRUE(near(at(px, 95, 5), c.back_px));
        EXPECT_TRUE(near(at(px, 5, 15), kClear)) << "nothing below the box";
    }
}

TEST_F(DrawActionsOnDevice, SpritesBackgroundsAndShapesLandWhereTheActionsSay) {
    CInstance self(100001, -1);
    self.x = 10;
    self.y = 4;
    self.image_index = 1.7;
    const std::string spr = std::to_string(sprite), bg = std::to_string(back);
    // Relative: at the instance; a negative subimage is the instance's image
    // (green), a subimage is floored (0.9 is the red image).
    ASSERT_EQ(
        act("action_draw_sprite(" + spr + ", 0, 0, -1); action_draw_sprite(" + spr + ", 4, 0, 0.9)",
            true, &self),
        "");
    ASSERT_EQ(act("action_color(c_red); action_draw_rectangle(10, 0, 13, 3, 0)", true, &self), "");
    ASSERT_EQ(act("action_draw_gradient_hor(40, 2, 71, 8, c_red, c_blue);"
                  "action_draw_gradient_vert(80, 0, 90, 20, c_lime, c_black)"),
              "");
    auto px = screen();
    // Traced: the first sprite covers x 10..11, y 4..5 in green and the second covers x 14..15 in
    // red, leaving x 12 clear. The relative rectangle starts at 10 + 10 = 20, 0 + 4 = 4, so 21, 5
    // is red. The horizontal gradient runs from red at 40 to blue at 71, about half of each at 56;
    // the vertical one goes from lime at the top to black at the bottom, half green at y 10.
    EXPECT_TRUE(near(at(px, 10, 4), 0xff00ff00u));
    EXPECT_TRUE(near(at(px, 11, 5), 0xff00ff00u));
    EXPECT_TRUE(near(at(px, 14, 4), 0xffff0000u));
    EXPECT_TRUE(near(at(px, 12, 4), kClear));
    EXPECT_TRUE(near(at(px, 21, 5), 0xffff0000u));
    EXPECT_TRUE(near(at(px, 9, 5), kClear));
    EXPECT_TRUE(near(at(px, 41, 5), 0xffff0000u, 12));
    EXPECT_TRUE(near(at(px, 70, 5), 0xff0000ffu, 12));
    EXPECT_TRUE(near(at(px, 56, 5), 0xff800080u, 12));
    EXPECT_TRUE(near(at(px, 85, 1), 0xff00ff00u, 16));
    EXPECT_TRUE(near(at(px, 85, 19), 0xff000000u, 16));
    EXPECT_TRUE(near(at(px, 85, 10), 0xff008000u, 16));

    // Life images: one per life, a sprite's width apart.
    dev->clear(true, false, kClear);
    game().lives = 3;
    // Three lives with a 2-pixel-wide sprite put frame 0 (red) at x 1, 3 and 5, covering x 1..6,
    // so x 7 stays clear.
    ASSERT_EQ(act("action_draw_life_images(1, 1, " + spr + ")"), "");
    px = screen();
    for (int x : {1, 3, 5, 6}) EXPECT_TRUE(near(at(px, x, 1), 0xffff0000u)) << x;
    EXPECT_TRUE(near(at(px, 7, 1), kClear));

    // A background once, or tiled over everything.
    dev->clear(true, false, kClear);
    // Relative: the background's 1, 1 becomes 10 + 1, 4 + 1 = 11, 5, leaving 0, 0 clear; the tiled
    // draw after it covers both corners.
    ASSERT_EQ(act("action_draw_background(" + bg + ", 1, 1, 0)", true, &self), "");
    px = screen();
    EXPECT_TRUE(near(at(px, 11, 5), 0xffffff00u));
    EXPECT_TRUE(near(at(px, 0, 0), kClear));
    ASSERT_EQ(act("action_draw_background(" + bg + ", 1, 1, 1)"), "");
    px = screen();
    EXPECT_TRUE(near(at(px, 0, 0), 0xffffff00u));
    EXPECT_TRUE(near(at(px, kW - 1, kH - 1), 0xffffff00u));
}

}  // namespace
}  // namespace kx
