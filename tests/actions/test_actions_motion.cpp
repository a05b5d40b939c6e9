// The motion and instance actions: each against the script functions it
// stands for, plain and relative, and the rules of their own.
#include <gtest/gtest.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "collision/collision_fixture.h"
#include "motion/motion_main.h"

namespace kx {
namespace {

// The small game every case runs in: a 200 x 100 room, a 4 x 4 solid wall
// to the right of the mover, a one-pixel target further right, a straight
// path. Indexes are fixed by the order of making.
constexpr int32_t kDot = 0, kBlock = 1;
// Object indexes follow the order the constructor makes objects, and the constructor checks each
// with EXPECT_EQ. Making another sprite or object anywhere but at the end would shift these
// numbers and fail every test.
constexpr int32_t kMover = 0, kWall = 1, kTarget = 2, kOther = 3;

// Every test builds its own Game, and after() builds a fresh one for each run. Because of this,
// nothing that one action changes can reach the code it is compared against.
class Game : public test::CollisionWorld {
public:
    Game() {
        EXPECT_EQ(sprite({"#"}), kDot);
        EXPECT_EQ(sprite({"####", "####", "####", "####"}), kBlock);
        EXPECT_EQ(object("mover", kBlock), kMover);
        EXPECT_EQ(object("wall", kBlock, true), kWall);
        EXPECT_EQ(object("target", kDot), kTarget);
        EXPECT_EQ(object("other", kDot), kOther);
        // The path is open and runs from (0,0) to (100,0), with 100 as the third value of both
        // points. It is the only path added, and the eval below starts it as path 0.
        CPath line;
        line.set_closed(false);
        line.set_points({{0, 0, 100}, {100, 0, 100}});
        r.get<MotionState>().paths.add("line", line);
        // The room must be entered before make() places any instance in it.
        enter(200, 100);
        // The wall covers x 52 to 55 and y 28 to 31, so it overlaps rows 30 and 31 of the mover's
        // 4 x 4 box. The target at (80,30) lies on the same rows, further right.
        make(kWall, 52, 28);
        make(kTarget, 80, 30);
        mover = make(kMover, 20, 30);
        // This gives the mover nonzero values for every field an action can touch, so relative and
        // plain forms give different results. For example, relative action_set_alarm(7.6, 0) turns
        // alarm 5 into 5 + 8 = 13. Relative action_path_speed(-2) turns the path speed of 4 into
        // 2.
        eval(
            "x = 40; hspeed = 2; vspeed = -1; friction = 0.1; gravity = 0.2;"
            "alarm[0] = 5; path_start(0, 4, 1, false); path_position = 0.25;"
            "timeline_index = 0; timeline_position = 3; image_index = 0.6;",
            mover);
        // A fixed seed makes move_random, the random create and action_move draw the same values
        // in the action's game and in the expected code's game. Only then can the two describe()
        // texts match.
        script().random.seed(11);
    }
    // Runs code on the mover with the relative flag as an action would see it.
    void act(const std::string& code, bool relative) {
        // The flag is read from the event state while the code runs. It is reset afterwards, so a
        // later plain eval or act(…, false) does not inherit it.
        script().event.action_relative = relative;
        eval(code, mover);
        script().event.action_relative = false;
    }
    // Every instance of the room and the last error, in one text.
    std::string describe() {
        std::ostringstream s;
        // Seventeen significant digits print each double exactly, so a difference in the last bit
        // of a position or speed makes the texts differ.
        s << std::setprecision(17);
        RoomInstances& list = room_instances(world());
        // The loop walks every slot in the room's list, destroyed instances included, and marks
        // those as destroyed. This lets a destroy or change show up even when the slot remains.
        for (int k = 0; k < list.count(); ++k) {
            const CInstance& i = *list.at(k);
            s << "#" << i.id() << " obj " << i.object_index() << (i.destroyed() ? " destroyed" : "")
              << " at " << i.x << "," << i.y << " start " << i.xstart << "," << i.ystart << " box "
              << i.bbox_left << "," << i.bbox_top << "," << i.bbox_right << "," << i.bbox_bottom
              << " speed " << i.speed << " dir " << i.direction << " h " << i.hspeed << " v "
              << i.vspeed << " friction " << i.friction << " gravity " << i.gravity << "@"
              << i.gravity_direction << " sprite " << i.sprite_index << " image " << i.image_index
              << "+" << i.image_speed << " scale " << i.image_xscale << "," << i.image_yscale
              << " angle " << i.image_angle << " blend " << i.image_blend << "/" << i.image_alpha
              << " alarms";
            for (int32_t a : i.alarm) s << " " << a;
            s << " path " << i.path_index << " at " << i.path_position << " speed " << i.path_speed
              << " end " << i.path_endaction << " from " << i.path_xstart << "," << i.path_ystart
              << " timeline " << i.timeline_index << " at " << i.timeline_position << "\n";
        }
        // The error count and the last message are part of the text. An action that reports an
        // error therefore never matches expected code that reports none.
        s << "errors " << script().errors.reported << " " << script().errors.last;
        return s.str();
    }

    // This is set by the constructor to the mover made at (20,30), later moved to x 40 by the
    // setup eval.
    CInstance* mover = nullptr;
};

// What the game looks like after code ran on the mover, in a fresh game.
std::string after(const std::string& setup, const std::string& code, bool relative) {
    Game g;
    // Setup runs before the relative flag is set, so it is always plain.
    if (!setup.empty()) g.eval(setup, g.mover);
    g.act(code, relative);
    return g.describe();
}

TEST(MotionActions, EachActsAsTheFunctionsItStandsFor) {
    struct Case {
        std::string setup, action, plain, relative;
    };
    // An empty expected string means the action must leave the game exactly as the setup left it.
    // For example, plain action_kill_position(40, 0) finds nothing at (40,0). Relative, the same
    // call adds the mover's (40,30) and destroys the target at (80,30). A 0.7 argument counts as
    // 1, so action_move_contact(0, 5.5, 0.7) becomes move_contact_all(0, 6).
    const Case cases[] = {
        {"", "action_path_old(0, 4, 1)", "", ""},
        {"", "action_draw_font(0)", "", ""},
        {"", "action_draw_font_old('Arial', 12, 0, 0, 0, 0)", "", ""},
        {"", "action_fill_color(255)", "", ""},
        {"", "action_line_color(255)", "", ""},
        {"", "action_highscore()", "", ""},
        {"", "action_set_sprite(0, 2)", "instance_sprite(0); image_xscale = 2; image_yscale = 2",
         "instance_sprite(0); image_xscale = 2; image_yscale = 2"},
        {"", "action_set_sprite(0, 0)", "instance_sprite(0)", "instance_sprite(0)"},
        {"", "action_set_sprite(7, 2)", "instance_sprite(7)", "instance_sprite(7)"},
        {"", "action_set_motion(90, 4)", "direction = 90; speed = 4", "motion_add(90, 4)"},
        {"", "action_set_hspeed(3)", "hspeed = 3", "hspeed += 3"},
        {"", "action_set_vspeed(-2)", "vspeed = -2", "vspeed += -2"},
        {"", "action_set_gravity(180, 0.5)", "gravity_direction = 180; gravity = 0.5",
         "gravity_direction += 180; gravity += 0.5"},
        {"", "action_set_friction(0.3)", "friction = 0.3", "friction += 0.3"},
        {"", "action_move_point(100, 50, 3)", "move_towards_point(100, 50, 3)",
         "move_towards_point(x + 100, y + 50, 3)"},
        {"", "action_move_to(7, 9)", "x = 7; y = 9", "x += 7; y += 9"},
        {"", "action_move_start()", "x = xstart; y = ystart", "x = xstart; y = ystart"},
        {"", "action_move_random(8, 4)", "move_random(8, 4)", "move_random(8, 4)"},
        {"", "action_snap(16, 16)", "move_snap(16, 16)", "move_snap(16, 16)"},
        {"", "action_reverse_xdir()", "hspeed = -hspeed", "hspeed = -hspeed"},
        {"", "action_reverse_ydir()", "vspeed = -vspeed", "vspeed = -vspeed"},
        // From x 60 the target is in the way, the wall is not.
        {"x = 60", "action_move_contact(0, 0, 0)", "move_contact_solid(0, 1000)",
         "move_contact_solid(0, 1000)"},
        {"x = 60", "action_move_contact(0, -3, 1)", "move_contact_all(0, 1000)",
         "move_contact_all(0, 1000)"},
        {"", "action_move_contact(0, 5.5, 0.7)", "move_contact_all(0, 6)",
         "move_contact_all(0, 6)"},
        {"hspeed = 10", "action_bounce(0, 0)", "move_bounce_solid(false)",
         "move_bounce_solid(false)"},
        {"x = 70; hspeed = 10", "action_bounce(0.7, 1)", "move_bounce_all(true)",
         "move_bounce_all(true)"},
        {"x = 70; hspeed = 10", "action_bounce(0, 0)", "move_bounce_solid(false)",
         "move_bounce_solid(false)"},
        {"", "action_path(0, 5, 2, 0.7)", "path_start(0, 5, 2, true)", "path_start(0, 5, 2, true)"},
        {"", "action_path_end()", "path_end()", "path_end()"},
        {"", "action_path_position(0.5)", "path_position = 0.5", "path_position += 0.5"},
        {"", "action_path_position(0.9)", "path_position = 0.9", "path_position += 0.9"},
        {"", "action_path_position(-0.5)", "path_position = 0", "path_position += -0.5"},
        {"", "action_path_speed(-2)", "path_speed = -2", "path_speed = 2"},
        {"", "action_linear_step(60, 30, 3, 1)", "mp_linear_step(60, 30, 3, false)",
         "mp_linear_step(x + 60, y + 30, 3, false)"},
        // One step more meets the (not solid) target.
        {"x = 75", "action_linear_step(90, 30, 3, 0)", "mp_linear_step(90, 30, 3, true)",
         "mp_linear_step(x + 90, y + 30, 3, true)"},
        {"x = 75", "action_linear_step(90, 30, 3, 1)", "mp_linear_step(90, 30, 3, false)",
         "mp_linear_step(x + 90, y + 30, 3, false)"},
        {"", "action_potential_step(60, 30, 3, 1)", "mp_potential_step(60, 30, 3, false)",
         "mp_potential_step(x + 60, y + 30, 3, false)"},
        {"", "action_kill_object()", "instance_destroy()", "instance_destroy()"},
        {"", "action_create_object(2, 10, 5)", "instance_create(10, 5, 2)",
         "instance_create(x + 10, y + 5, 2)"},
        {"", "action_create_object(9, 10, 5)", "instance_create(10, 5, 9)",
         "instance_create(10, 5, 9)"},
        {"", "action_create_object_motion(2, 10, 5, 3, 45)",
         "var i; i = instance_create(10, 5, 2); i.speed = 3; i.direction = 45",
         "var i; i = instance_create(x + 10, y + 5, 2); i.speed = 3; i.direction = 45"},
        {"", "action_create_object_random(-1, 9, 2, -1, 10, 5)", "instance_create(10, 5, 2)",
         "instance_create(x + 10, y + 5, 2)"},
        {"", "action_create_object_random(-1, 9, 7, -1, 10, 5)", "", ""},
        {"", "action_change_object(3, 1)", "instance_change(3, true)", "instance_change(3, true)"},
        {"", "action_change_object(3, 0.5)", "instance_change(3, false)",
         "instance_change(3, false)"},
        {"", "action_change_object(9, 1)", "instance_change(9, true)", "instance_change(9, true)"},
        {"", "action_kill_position(80, 30)", "position_destroy(80, 30)", ""},
        {"", "action_kill_position(40, 0)", "", "position_destroy(80, 30)"},
        {"", "action_sprite_set(0, 2, 0.5)",
         "instance_sprite(0); image_index = 2; image_speed = 0.5",
         "instance_sprite(0); image_index = 2; image_speed = 0.5"},
        {"", "action_sprite_set(0, -1, 0.5)", "instance_sprite(0); image_speed = 0.5",
         "instance_sprite(0); image_speed = 0.5"},
        {"", "action_sprite_set(7, 1, 0.5)", "instance_sprite(7)", "instance_sprite(7)"},
        {"", "action_sprite_transform(2, 3, 45, 0)",
         "image_xscale = 2; image_yscale = 3; image_angle = 45",
         "image_xscale = 2; image_yscale = 3; image_angle = 45"},
        {"", "action_sprite_transform(2, 3, 45, 1)",
         "image_xscale = -2; image_yscale = 3; image_angle = 45",
         "image_xscale = -2; image_yscale = 3; image_angle = 45"},
        {"", "action_sprite_transform(2, 3, 45, 2)",
         "image_xscale = 2; image_yscale = -3; image_angle = 45",
         "image_xscale = 2; image_yscale = -3; image_angle = 45"},
        {"", "action_sprite_transform(2, 3, 45, 3)",
         "image_xscale = -2; image_yscale = -3; image_angle = 45",
         "image_xscale = -2; image_yscale = -3; image_angle = 45"},
        {"", "action_sprite_color(255.4, 0.5)", "image_blend = 255; image_alpha = 0.5",
         "image_blend = 255; image_alpha = 0.5"},
        {"", "action_set_alarm(7.6, 0)", "alarm[0] = 8", "alarm[0] = 13"},
        // An inactive alarm is set even when relative.
        {"", "action_set_alarm(7, 1)", "alarm[1] = 7", "alarm[1] = 7"},
        {"", "action_set_alarm(7, 12)", "", ""},
        {"", "action_set_alarm(7, -1)", "", ""},
        {"", "action_set_timeline(1.6, 4.4)", "timeline_index = 2; timeline_position = 4",
         "timeline_index = 2; timeline_position = 4"},
        {"", "action_set_timeline_position(4.6)", "timeline_position = 5", "timeline_position = 8"},
        {"", "action_move('000001000', 3)", "speed = 3; direction = 0",
         "speed += 3; direction = 0"},
        {"", "action_move('000010000', 3)", "direction = 0; speed = 0", "direction = 0; speed = 0"},
        {"", "action_move('000000000', 3)", "", ""},
    };
    // Each action runs twice, plain and relative. Each result is compared with its expected code
    // run plain in a separate fresh game, and the action and mode are printed on failure.
    for (const Case& c : cases) {
        for (const bool rel : {false, true}) {
            const std::string& expected_code = rel ? c.relative : c.plain;
            EXPECT_EQ(after(c.setup, c.action, rel), after(c.setup, expected_code, false))
                << c.action << (rel ? " relative" : "");
        }
    }
}

// A relative action reads the flag its action sets; an action that cannot be
// relative passes false whatever its checkbox holds.
TEST(MotionActions, AnEventsActionsPassTheirRelativeFlag) {
    Game g;
    // This builds an action that calls a script function with compiled arguments, just as a loaded
    // game's action would be. Only may_be_relative and relative change between the three actions.
    auto action = [&](const std::string& name, std::vector<std::string> args, bool may, bool rel) {
        CAction a;
        a.exec_type = act::ExecFunction;
        a.function_name = name;
        a.function_index = g.script().functions.find(name);
        a.may_be_relative = may;
        a.relative = rel;
        a.arg_count = static_cast<int32_t>(args.size());
        a.arg_kinds.assign(args.size(), act::KindCompiled);
        a.args = std::move(args);
        return a;
    };
    // All three actions go into the mover's step event, so one perform_event runs them in order.
    CEvent& e = g.world().objects[kMover]->event_at(ev::Step, 0);
    e.actions.push_back(action("action_set_hspeed", {"3"}, true, true));
    e.actions.push_back(action("action_move_to", {"5", "6"}, true, false));
    e.actions.push_back(action("action_set_alarm", {"4", "0"}, false, true));
    // Actions must be compiled before perform_event can run them.
    for (CAction& a : e.actions) ASSERT_TRUE(compile_action(g.r, a));
    perform_event(g.r, g.mover, g.mover, kMover, ev::Step, 0);
    // The relative hspeed adds 3 to the 2 set in the constructor, giving 5. The move_to is not
    // relative, so x and y become 5 and 6. The alarm action cannot be relative, so its checked
    // flag is ignored and alarm[0] is set to 4 rather than 5 + 4.
    EXPECT_EQ(g.mover->hspeed, 5);
    EXPECT_EQ(g.mover->x, 5);
    EXPECT_EQ(g.mover->y, 6);
    EXPECT_EQ(g.mover->alarm[0], 4);
}

TEST(MotionActions, MoveDrawsAmongTheMarkedDirectionsOrStops) {
    Game g;
    // The keypad, bottom row first, with the middle key stopping.
    const std::string keypad = "123456789";
    // A value of -1 marks the middle key, which stops the mover instead of giving a direction.
    const double directions[] = {225, 270, 315, 180, -1, 0, 135, 90, 45};
    for (size_t k = 0; k < 9; ++k) {
        // Only the k-th key is marked, so the draw has one choice and the result is fixed.
        std::string dirs(9, '0');
        dirs[k] = '1';
        // The speed is set to 2 first, so the expected 4 shows that the action set the speed
        // rather than leaving it.
        g.act("speed = 2; action_move('" + dirs + "', 4)", false);
        if (directions[k] < 0) {
            EXPECT_EQ(g.mover->speed, 0) << keypad[k];
            EXPECT_EQ(g.mover->direction, 0) << keypad[k];
        } else {
            EXPECT_EQ(g.mover->speed, 4) << keypad[k];
            EXPECT_EQ(g.mover->direction, directions[k]) << keypad[k];
        }
    }
    // With the relative flag, the speed 2 + 4 = 6 is added, while the direction is still set to 0,
    // not added to 90.
    g.act("speed = 2; direction = 90; action_move('000001000', 4)", true);
    EXPECT_EQ(g.mover->speed, 6);
    EXPECT_EQ(g.mover->direction, 0);

    // With every key marked, every direction comes up, the stop among them.
    std::set<std::pair<double, double>> seen;
    // The draws come from the generator seeded in the constructor, so the set of outcomes is the
    // same on every run.
    for (int k = 0; k < 200; ++k) {
        g.act("speed = 1; action_move('111111111', 1)", false);
        seen.insert({g.mover->direction, g.mover->speed});
    }
    // Nine pairs are expected: eight directions at speed 1 and the stop at direction 0 with speed
    // 0.
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_TRUE(seen.count({0, 0}));

    // Draws come from the game's generator, so a seed repeats them.
    auto draws = [&] {
        // The generator is reseeded on each call, so both calls see the same sequence.
        g.script().random.seed(5);
        std::vector<double> out;
        for (int k = 0; k < 10; ++k) {
            g.act("action_move('101000101', 1)", false);
            out.push_back(g.mover->direction);
        }
        return out;
    };
    EXPECT_EQ(draws(), draws());
}

TEST(MotionActions, MoveRefusesAnythingButNineCharacters) {
    // The arguments tested are strings of eight and ten characters, an empty string, and two
    // numbers. The second number has nine digits but is not a string.
    for (const std::string arg : {"'00000100'", "'0000010000'", "''", "5", "100000000"}) {
        Game g;
        const std::string before = g.describe();
        g.act("action_move(" + arg + ", 3)", false);
        EXPECT_TRUE(g.script().errors.last.ends_with("\nWrong argument to action_move()."))
            << arg << ": " << g.script().errors.last;
        // The error is cleared before comparing, because describe() includes the error count and
        // message. What remains must equal the game before the call.
        g.script().errors.last.clear();
        g.script().errors.reported = 0;
        EXPECT_EQ(g.describe(), before) << arg;
    }
}

TEST(MotionActions, CreatingReportsMissingObjectsAndGivesMotionBeforeTheCreateEvent) {
    Game g;
    ASSERT_TRUE(test::add_code(
        g.r, kOther, ev::Create, 0,
        "show_debug_message(string(speed) + ' ' + string(direction) + ' ' + string(x))"));
    // With the relative flag, the new instance lands at the mover's x 40 + 10 = 50. The create
    // event already sees speed 3 and direction 90, so motion is given before that event runs.
    g.act("action_create_object_motion(" + std::to_string(kOther) + ", 10, 0, 3, 90)", true);
    EXPECT_EQ(g.take_out(), std::vector<std::string>{"3 90 50"});
    // Object 12 does not exist, since only objects 0 to 3 are made.
    for (const std::string call :
         {"action_create_object(12, 0, 0)", "action_create_object_motion(12, 0, 0, 1, 1)"}) {
        // The count is taken before each call, so the second call is checked on its own.
        const int before = room_instances(g.world()).count();
        g.act(call, false);
        EXPECT_NE(g.script().errors.last.find("Creating instance for non-existing object: 12"),
                  std::string::npos)
            << call << ": " << g.script().errors.last;
        EXPECT_EQ(room_instances(g.world()).count(), before) << call;
    }
}

TEST(MotionActions, CreateRandomOnlyCreatesObjectsThatExist) {
    Game g;
    // The count is cleared here so that any error from the random creates below shows up.
    g.script().errors.reported = 0;
    // Of the candidates -1, 12, kOther and 40, only kOther exists, so every one of the 20 calls
    // must create kOther.
    for (int k = 0; k < 20; ++k)
        g.act("action_create_object_random(-1, 12, " + std::to_string(kOther) + ", 40, 0, 0)",
              false);
    const std::vector<CInstance*>& made = room_instances(g.world()).exact(kOther);
    EXPECT_EQ(made.size(), 20u);
    // None of -1, 12, 40 and -7 exists, so nothing is made. The count of 23 is the wall, target,
    // mover and 20 others.
    g.act("action_create_object_random(-1, 12, 40, -7, 0, 0)", false);
    EXPECT_EQ(room_instances(g.world()).count(), 23);
    EXPECT_EQ(g.script().errors.reported, 0);
}

TEST(MotionActions, ChangingPerformsEventsOnlyForAFlagThatRoundsToOne) {
    struct Case {
        double perf;
        std::vector<std::string> out;
    };
    // A flag of 0.5 must run neither event. Both 0.7 and 1.5 run the mover's destroy event before
    // the other object's create event.
    const Case cases[] = {
        {0.5, {}},
        {0.7, {"destroy mover", "create other"}},
        {1.5, {"destroy mover", "create other"}},
    };
    for (const Case& c : cases) {
        Game g;
        ASSERT_TRUE(
            test::add_code(g.r, kMover, ev::Destroy, 0, "show_debug_message('destroy mover')"));
        ASSERT_TRUE(
            test::add_code(g.r, kOther, ev::Create, 0, "show_debug_message('create other')"));
        // The id is kept because the old instance is marked destroyed. Looking up the same id must
        // find the instance that now belongs to kOther.
        const int32_t id = g.mover->id();
        std::ostringstream call;
        call << "action_change_object(" << kOther << ", " << c.perf << ")";
        g.act(call.str(), false);
        EXPECT_EQ(g.take_out(), c.out) << c.perf;
        EXPECT_TRUE(g.mover->destroyed());
        const CInstance* now = room_instances(g.world()).find_id(id);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->object_index(), kOther);
    }
}

TEST(MotionActions, WrapGoesRoundBySpriteSizeInTheDirectionsAsked) {
    struct Case {
        int dir;
        double x, y;
    };
    // Leaving left at x -3 and below at y 120 in a 200 x 100 room, 4 x 4 sprite.
    const Case cases[] = {{0, 201, 120}, {1, -3, 16}, {2, 201, 16}, {3, -3, 120}};
    for (const Case& c : cases) {
        Game g;
        g.act(
            "x = -3; y = 120; hspeed = -1; vspeed = 1; action_wrap(" + std::to_string(c.dir) + ")",
            true);
        EXPECT_EQ(g.mover->x, c.x) << c.dir;
        EXPECT_EQ(g.mover->y, c.y) << c.dir;
    }
}

}  // namespace
}  // namespace kx
