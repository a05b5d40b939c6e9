// What the debug window shows: values as its listings write them, the
// listings of globals, instances and one instance, watches and commands.
#include <gtest/gtest.h>

#include "dialogs/dialogs_main.h"
#include "support/test_runtime.h"
#include "support/world_support.h"
#include "world/instance_main.h"
#include "world/room_main.h"
#include "world/world_state.h"

namespace kx {
namespace {

using test::TestRuntime;

RValue real(double x) {
    RValue v;
    v.set_real(x);
    return v;
}

TEST(DebugValues, Formatting) {
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {7, "7"},
        {-3, "-3"},
        {2.5, "2.50"},
        {1.0 / 3, "0.3333333333"},
        {0.125, "0.1250"},
        {-0.001953125, "-0.0019531250"},
        {123456.123456789, "123456.1235000000"},  // 10 significant digits
        {1e-13, "0"},
        {3.0000000000001, "3"},
        {123456.5, "123456.50"},
        {1e20, "100000000000000000000"},
    };
    // Whole numbers print with no decimals and other values with at least two. Values as small as
    // 1e-13 and as close as 3.0000000000001 print as whole numbers.
    for (const Case& c : cases) EXPECT_EQ(debug_value_text(real(c.v)), c.want) << c.v;
    RValue s;
    s.set_string(KxString("text"));
    EXPECT_EQ(debug_value_text(s), "text");
    // The name and colon are padded to 20 columns: "score:" is 6 characters, followed by 14
    // spaces, then 12. A name longer than that gets no padding.
    EXPECT_EQ(debug_listing_line("score", real(12)), "score:              12\n");
    // The string holds an embedded NUL between a and b, and the listing drops that byte.
    s.set_string(KxString(std::string("a\0b", 3)));
    EXPECT_EQ(debug_listing_line("a_rather_long_variable_name", s),
              "a_rather_long_variable_name:ab\n");
}

struct DebugGame {
    DebugGame() {
        Runtime& r = t.runtime();
        obj = test::add_object(r, "obj_player");
        test::add_object(r, "obj_wall_of_a_long_name");
        test::add_rooms(r, 1);
        enter_room(r, 0, true);
    }
    // These are the answers the debug commands below receive, in order. They are a watch of 1/3,
    // an empty watch, a broken watch, and the object name and instance id for the two local
    // windows.
    TestRuntime t{std::vector<std::string>{"1/3", "", "nope(", "obj_player", "100002"}};
    int32_t obj;
};

TEST(DebugListings, InstancesAndLocals) {
    DebugGame g;
    Runtime& r = g.t.runtime();
    // Instance ids start at 100001 in this game, so a is 100001 and b is 100002.
    g.t.run("a = instance_create(5, 6, 0); b = instance_create(7, 8, 1); a.hp = 2.5;");
    EXPECT_EQ(instances_listing(r),
              "   Id     Object Name    Sprite Name\n____________________________________\n"
              "100001     obj_player    <undefined>\n"
              "100002 obj_wall_of_a_long_name    <undefined>\n");
    DebugInfoWindow w;
    w.instance_id = 100001;
    std::string text = local_listing(r, w);
    // Each listing line is 22 characters, so the first 44 are exactly the x and y lines.
    EXPECT_EQ(text.substr(0, 44), "x:                  5\ny:                  6\n");
    EXPECT_NE(text.find("hp:                 2.50\n"), std::string::npos) << text;
    // With no id, the window falls back to the object name. An unknown name yields the fixed text
    // checked below.
    w.instance_id = -1;
    w.object_name = "obj_wall_of_a_long_name";
    EXPECT_NE(local_listing(r, w).find("x:                  7\n"), std::string::npos);
    w.object_name = "nothing";
    EXPECT_EQ(local_listing(r, w), "NO SUCH INSTANCE EXISTS");
    g.t.run("global.level = 3; score = 40;");
    text = global_listing(r);
    EXPECT_NE(text.find("score:              40\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(32, '_') + "\n"), std::string::npos);
    EXPECT_NE(text.find("level:              3\n"), std::string::npos) << text;
}

TEST(DebugCommands, WatchesAskAndShowLocals) {
    DebugGame g;
    Runtime& r = g.t.runtime();
    DebugState& d = r.get<DialogsState>().debug;
    using K = DebugCommand::Kind;
    g.t.run("instance_create(1, 2, 0); instance_create(3, 4, 1);");
    debug_command(r, {K::WatchAdd});         // 1/3
    debug_command(r, {K::WatchAdd});         // empty: nothing added
    // Changing row 1 when it is the empty last row adds the answer as a new watch. Its compile
    // error then shows as the watch's value.
    debug_command(r, {K::WatchChange, 1});   // the empty last row: adds nope(
    ASSERT_EQ(d.watches.size(), 2u);
    debug_update(r);
    EXPECT_EQ(d.values[0], "0.3333333333");
    EXPECT_EQ(d.values[1], "COMPILE ERROR");
    // Deleting row 5 is out of range and changes nothing. Deleting row 1 removes the broken watch.
    debug_command(r, {K::WatchDelete, 5});
    debug_command(r, {K::WatchDelete, 1});
    EXPECT_EQ(d.watches.size(), 1u);
    debug_command(r, {K::ShowLocal});  // obj_player
    debug_command(r, {K::ShowLocal});  // 100002
    ASSERT_EQ(d.locals.size(), 2u);
    EXPECT_EQ(d.locals[0].caption, "Local Variables for obj_player");
    EXPECT_EQ(d.locals[1].instance_id, 100002);
    debug_update(r);
    EXPECT_EQ(d.locals[0].text.substr(0, 21), "x:                  1");
    EXPECT_EQ(d.locals[1].text.substr(0, 21), "x:                  3");
    // A closed window's record is the next one reused.
    debug_command(r, {K::CloseAux, d.locals[0].id});
    // Closing hides the window but keeps its record, which the next local window reuses.
    EXPECT_FALSE(d.locals[0].visible);
    debug_command(r, {K::WatchClear});
    EXPECT_TRUE(d.watches.empty());
    g.t.run("show_debug_message('hello')");
    EXPECT_EQ(d.messages.text, "hello\n\n");
}

}  // namespace
}  // namespace kx
