// Particles on known particles: life and spawning, motion with gravity and
// attractors, deflectors, changers and destroyers, colours and alpha over a
// life, bursts of every shape, the functions' answers for what does not
// exist and their limits, the ready-made effects, and drawing through the
// real device offscreen (one draw per system, batches, the room's depth walk).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "drawing/support_color.h"
#include "graphics/graphics_state.h"
#include "graphics/room_draw.h"
#include "graphics/texture_main.h"
#include "particles/particle_field.h"
#include "particles/particle_main.h"
#include "particles/particle_math.h"
#include "particles/particle_state.h"
#include "script/random.h"
#include "script/script_state.h"
#include "sprites/sprite_state.h"
#include "support/draw_support.h"
#include "support/test_runtime.h"
#include "world/game_loop.h"
#include "world/room_main.h"
#include "world/world_state.h"

namespace kx {
namespace {

class Particles : public ::testing::Test {
protected:
    // The fixture's own runtime owns this state, so each test starts with no systems, types or
    // particles of its own.
    ParticleState& ps() { return t.state<ParticleState>(); }
    // The script's generator is the one creation and updates draw from, so a copy of it taken at
    // the right moment predicts every later draw.
    RandomState& dice() { return t.script().random; }
    // Runs code (its value is what it returns); the test fails on an error.
    double eval(const std::string& code) {
        RValue v;
        // An empty error string means the code ran; only the real field of the result is handed
        // back, so the code under test must return a number.
        const std::string err = t.run(code, &v);
        EXPECT_EQ(err, "") << code;
        return v.real;
    }
    int32_t new_system() { return create_system(ps()); }
    // A type that makes still particles that live long (nothing random).
    int32_t still_type() {
        // Setting both life bounds to 1000 leaves no spread to draw, so a particle of this type
        // lives exactly 1000 steps unless something removes it.
        const int32_t id = create_type(ps());
        find_type(ps(), id)->life_min = find_type(ps(), id)->life_max = 1000;
        return id;
    }
    RParticle& put(int32_t system, int32_t type, double x, double y) {
        // Creates exactly one particle, which is appended to the system's vector, so back() is the
        // particle just made.
        create_particles(ps(), dice(), system, x, y, type, 1);
        return find_system(ps(), system)->particles.back();
    }
    // Returned by reference so tests can both read and set particle fields between steps.
    std::vector<RParticle>& parts(int32_t system) { return find_system(ps(), system)->particles; }
    void step(int32_t system, int n = 1) {
        // Each call is one full update of the system: ageing, spawning, motion, elements and
        // colours.
        for (int i = 0; i < n; ++i) update_system(ps(), dice(), system);
    }

    test::TestRuntime t;
};

TEST(ParticleMath, DegreesWithinAFewUlpsAndQuarterTurnsExact) {
    using namespace particle_math;
    // Pi to long double precision, so the reference values carry more bits than the doubles being
    // checked.
    const long double kPi = 3.141592653589793238462643383279502884L;
    double worst_trig = 0, worst_angle = 0;
    // 40001 samples; the sine and cosine errors are absolute, the angle errors relative.
    for (int i = -20000; i <= 20000; ++i) {
        const double d = i * 0.0731 + (i % 7) * 1e-9;  // -1462 .. 1462 degrees, off the grid
        double s, c;
        sincos_deg(d, s, c);
        // The reference angle in radians, worked out in long double from the same degree value.
        const long double r = d * kPi / 180;
        worst_trig = std::max<double>(worst_trig, std::max(fabsl(s - sinl(r)), fabsl(c - cosl(r))));
        // For negative i, i % 9 is negative, so the power of ten spans 1e-12 to 1e4 and the angle
        // sees tiny, ordinary and large ratios of y to x.
        const double y = std::sin(i * 0.37) * std::pow(10.0, i % 9 - 4), x = std::cos(i * 0.61);
        const long double want = atan2l(y, x) * 180 / kPi;
        // The denominator is floored at 1e-300 so a wanted angle of exactly 0 (i = 0 gives y = 0,
        // x = 1) divides by a tiny number and does not divide by zero.
        worst_angle = std::max<double>(
            worst_angle, fabsl(atan2_deg(y, x) - want) / std::max(1e-300L, fabsl(want)));
    }
    EXPECT_LT(worst_trig, 3e-16);
    EXPECT_LT(worst_angle, 1e-15);
    for (int k = -8; k <= 8; ++k) {
        double s, c;
        sincos_deg(90.0 * k, s, c);
        // q is k reduced into 0..3 even for negative k: k = -3 gives -3 % 4 = -3, then +4 and % 4
        // give 1, and -270 degrees has sine exactly 1.
        const int q = ((k % 4) + 4) % 4;
        EXPECT_EQ(s, q == 1 ? 1 : q == 3 ? -1 : 0) << k;
        EXPECT_EQ(c, q == 0 ? 1 : q == 2 ? -1 : 0) << k;
    }
    double s, c;
    sincos_deg(1e300, s, c);  // huge turns reduce exactly
    // Only the identity is checked, since the exact angle left after reducing 1e300 degrees is not
    // worked out here.
    EXPECT_NEAR(s * s + c * c, 1, 1e-15);
    // A NaN angle must give NaN for both outputs, not a value from a reduced angle.
    sincos_deg(std::nan(""), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    // Quadrant boundaries and the diagonal are expected exactly, not within a tolerance.
    EXPECT_EQ(atan2_deg(1, 0), 90);
    EXPECT_EQ(atan2_deg(0, -1), 180);
    EXPECT_EQ(atan2_deg(-1, -1), -135);
    // Subnormal inputs whose ratio is 1/3 must give the same angle as atan2(1, 3), so nothing
    // underflows on the way.
    EXPECT_NEAR(atan2_deg(1e-310, 3e-310), std::atan2(1.0, 3.0) * 180 / std::numbers::pi, 1e-13);
    // Inputs near the top of the double range must not overflow; the ratio is -3.
    EXPECT_NEAR(atan2_deg(3e300, -1e300), std::atan2(3.0, -1.0) * 180 / std::numbers::pi, 1e-13);
}

// The field's vector lanes against the scalar arithmetic they stand for: the
// same bits for every velocity, ordinary or extreme, in every build of them.
TEST(ParticleField, LanesGiveTheScalarMotionsBitsForEveryVelocity) {
    using namespace particle_math;
    // The pulls mix additive and non-additive ones, kinds 0, 1 and 2 and a negative force, so
    // every branch of the reference below is used.
    const std::vector<FieldPull> pulls = {{300, 200, 0.05, 400, 1, true},
                                          {100, 50, -2, 80, 2, true},
                                          {250, 260, 0.7, 1e9, 0, false},
                                          {0, 0, 1, 30, 1, false}};
    // Signed zeros, axis directions, subnormals, huge values, infinities and NaNs, the cases where
    // a vector lane may have to give up.
    std::vector<std::pair<double, double>> velocities = {{0, 0},
                                                         {-0.0, 0},
                                                         {0, -0.0},
                                                         {1, 0},
                                                         {0, 1},
                                                         {-1, 0},
                                                         {0, -1},
                                                         {-1, -1},
                                                         {3, 3},
                                                         {1e-310, 3e-310},
                                                         {3e300, -1e300},
                                                         {1e39, 1},
                                                         {1, 1e-39},
                                                         {HUGE_VAL, 1},
                                                         {1, -HUGE_VAL},
                                                         {std::nan(""), 1},
                                                         {2.5, std::nan("")},
                                                         {1e-320, 0},
                                                         {-1e-200, 1e-200}};
    // The 19 hand-picked velocities above; only those after them must stay on the vector path.
    const size_t extremes = velocities.size();
    // 2000 ordinary velocities whose x part spans magnitudes from about 1e-12 to 1e4 and whose y
    // part stays within 3.
    for (int i = 0; i < 2000; ++i)
        velocities.emplace_back(std::sin(i * 0.37) * std::pow(10.0, i % 9 - 4),
                                std::cos(i * 0.61) * 3);
    const size_t n = velocities.size();
    // The scalar reference: it returns vx, vy, the shift sx, sy, the speed and the direction in
    // degrees for one particle at (px, py).
    auto expected = [&](size_t i, double px, double py, double* out) {
        double vx = velocities[i].first, vy = velocities[i].second, sx = 0, sy = 0;
        for (const FieldPull& at : pulls) {
            const double dx = at.x - px, dy = at.y - py;
            const double r = std::sqrt(dx * dx + dy * dy);
            // A pull reaches only within its distance, and a particle exactly on it is skipped,
            // which keeps force / r away from a division by zero.
            if (r > at.distance || r == 0) continue;
            double f = at.force / r;
            // k falls from 1 at the pull to 0 at its edge: at distance 400 and r = 100, k = 0.75,
            // so kind 1 scales by 0.75 and kind 2 by 0.5625.
            const double k = (at.distance - r) / at.distance;
            f *= at.kind == 1 ? k : at.kind == 2 ? k * k : 1;
            (at.additive ? vx : sx) += dx * f;
            (at.additive ? vy : sy) += dy * f;
        }
        const double speed = std::sqrt(vx * vx + vy * vy);
        double d = 0;
        // A zero velocity keeps direction 0 and does not ask atan2 for an angle.
        if (vx != 0 || vy != 0) {
            // The y part is negated because y grows downward on screen while the direction counts
            // counterclockwise.
            d = atan2_deg(-vy, vx);
            if (d < 0) d += 360;
            // Adding 360 to a tiny negative angle such as -1e-20 rounds to exactly 360, so this
            // second wrap keeps d inside 0 up to but not including 360.
            if (d >= 360) d -= 360;
        }
        // The order here must match got[] below, since the two are compared entry by entry.
        const double o[] = {vx, vy, sx, sy, speed, d};
        std::copy(std::begin(o), std::end(o), out);
    };
    // Both kernels must agree with the same scalar reference, bit for bit.
    for (auto* kernel : {&pull_lanes_base, &pull_lanes}) {
        // Velocities go through in blocks of kMax lanes; the last block may be only partly filled.
        for (size_t from = 0; from < n; from += FieldLanes::kMax) {
            const size_t m = std::min(FieldLanes::kMax, n - from);
            // Value-initialised, so lanes past m hold zeros and give the kernel nothing undefined
            // to work on.
            FieldLanes f{};
            for (size_t l = 0; l < m; ++l) {
                // Positions repeat on a 37 by 23 grid of 9 and 11 pixel steps, so lanes land at
                // many distances from the pulls, some beyond them.
                f.px[l] = (from + l) % 37 * 9.0, f.py[l] = (from + l) % 23 * 11.0;
                f.vx[l] = velocities[from + l].first, f.vy[l] = velocities[from + l].second;
            }
            // A copy of the starting positions, kept because the kernel writes its results over f.
            const FieldLanes in = f;
            (*kernel)(f, (m + 3) & ~size_t(3), pulls.data(), pulls.size());
            for (size_t l = 0; l < m; ++l) {
                double want[6];
                expected(from + l, in.px[l], in.py[l], want);
                double dir = f.dir[l];
                // Where a lane sets its scalar flag, the test works out the direction the way the
                // reference does before comparing it.
                if (f.scalar[l]) {  // the lane leaves extreme directions to the scalar code
                    dir = atan2_deg(-f.vy[l], f.vx[l]);
                    if (dir < 0) dir += 360;
                    if (dir >= 360) dir -= 360;
                }
                const double got[] = {f.vx[l], f.vy[l], f.sx[l], f.sy[l], f.speed[l], dir};
                // memcmp compares bits, so 0 against -0 counts as different; two NaNs match
                // whatever their bits.
                for (int k = 0; k < 6; ++k)
                    EXPECT_TRUE(std::memcmp(&got[k], &want[k], sizeof(double)) == 0 ||
                                (std::isnan(got[k]) && std::isnan(want[k])))
                        << "velocity " << from + l << " output " << k << ": " << got[k] << " want "
                        << want[k];
                // The unit direction is expected as vx times the reciprocal of the speed, not vx /
                // speed, since the two may differ in the last bit.
                if (std::isfinite(want[4]) && want[4] != 0) {
                    EXPECT_EQ(f.cosine[l], want[0] * (1 / want[4])) << from + l;
                    // The sine is negated for the same downward y as the direction.
                    EXPECT_EQ(f.sine[l], -want[1] * (1 / want[4])) << from + l;
                }
                // Ordinary velocities stay on the vectors.
                if (from + l >= extremes) {
                    EXPECT_FALSE(f.scalar[l]) << from + l;
                }
            }
        }
    }
}

TEST_F(Particles, LifeAgesRemovesAndSpawnsOnDeathAndEachStep) {
    // Both types are still and long-lived before brief is cut to one step.
    const int32_t s = new_system();
    const int32_t brief = still_type(), child = still_type();
    find_type(ps(), brief)->life_min = find_type(ps(), brief)->life_max = 1;
    put(s, brief, 10, 20);
    // The particle is aged on its first update; reaching its life of 1 removes it in the same
    // step.
    step(s);  // aged to 1: gone, with nothing spawned
    EXPECT_EQ(particle_count(ps(), s), 0);

    // A death number of -3 spawns one particle when random(3) is 0: count
    // along on a copy of the generator (a child draws only its seed).
    find_type(ps(), brief)->death_number = -3;
    find_type(ps(), brief)->death_type = child;
    // Taking the copy after this call means the copy starts exactly where the update's draws will
    // start.
    create_particles(ps(), dice(), s, 5, 6, brief, 300);
    RandomState copy = dice();
    int expected = 0;
    for (int i = 0; i < 300; ++i)
        if (copy.next_int(3) == 0) {
            ++expected;
            copy.next_int(100000);
        }
    step(s);
    EXPECT_EQ(particle_count(ps(), s), expected);
    // About a third of 300; the tolerance only checks the chance is roughly right, while the exact
    // count is checked above.
    EXPECT_NEAR(expected, 100, 30);
    for (const RParticle& p : parts(s)) {
        EXPECT_EQ(p.type, child);
        EXPECT_EQ(p.age, 0);  // spawned particles are not aged in their first step
        // Children appear at the dying parent's place, here all at (5, 6).
        EXPECT_EQ(p.x, 5);
        EXPECT_EQ(p.y, 6);
    }

    // Step spawns come from the living, at their place, appended in order.
    clear_particles(ps(), s);
    // Each living child now spawns two brief particles every step.
    find_type(ps(), child)->step_number = 2;
    find_type(ps(), child)->step_type = brief;
    put(s, child, 1, 1);
    put(s, child, 2, 2);
    // The two children stay (life 1000) and add 2 each, and the new brief ones are not aged yet,
    // so the count is 2 + 2 * 2 = 6.
    step(s);
    ASSERT_EQ(particle_count(ps(), s), 6);
    // Parents keep their slots first; then each parent's spawns follow in parent order: 1, 1 from
    // the first, 2, 2 from the second.
    const double xs[] = {1, 2, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(parts(s)[size_t(i)].x, xs[i]) << i;
}

TEST_F(Particles, GravityAddsToTheSpeedAlongItsDirection) {
    const int32_t s = new_system(), fall = still_type();
    // Gravity adds 0.5 to the speed every step; the default gravity direction is expected to be
    // 270, straight down.
    find_type(ps(), fall)->gravity = 0.5;
    put(s, fall, 0, 0);
    double y = 0;
    for (int k = 1; k <= 6; ++k) {
        step(s);
        // Speed is raised before the move: after step 1 y is 0.5, after step 3 it is 0.5 + 1 + 1.5
        // = 3.
        y += 0.5 * k;
        const RParticle& p = parts(s)[0];
        EXPECT_NEAR(p.speed, 0.5 * k, 1e-12);
        EXPECT_NEAR(p.direction, 270, 1e-9);
        EXPECT_NEAR(p.y, y, 1e-9);
        EXPECT_NEAR(p.x, 0, 1e-9);
    }
}

TEST_F(Particles, AttractorsPullByKindAndAdditiveOnesChangeTheMotion) {
    struct Case {
        int kind;
        bool additive;
        double start_x;  // the attractor is at (10, 0), force 1, distance 20
        double pull;     // how far the pull moves the particle in one step
    };
    // At r = 10 inside distance 20, k = 0.5, so kind 0 pulls 1, kind 1 pulls 0.5 and kind 2 pulls
    // 0.25; from -11, r = 21 is out of reach, and on the attractor r = 0 is skipped.
    const Case cases[] = {
        {0, true, 0, 1},    {1, true, 0, 0.5},   {2, true, 0, 0.25}, {0, false, 0, 1},
        {1, false, 0, 0.5}, {2, false, 0, 0.25}, {0, true, -11, 0},  // beyond the distance
        {1, true, 10, 0},                                            // on the attractor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " additive " << c.additive << " from " << c.start_x);
        const int32_t s = new_system(), type = still_type();
        const int32_t a = create_element<RAttractor>(ps(), s);
        RAttractor& at = *find_element<RAttractor>(ps(), s, a);
        at.x = 10;
        at.force = 1;
        at.distance = 20;
        at.kind = c.kind;
        at.additive = c.additive;
        // Moving up at speed 2: an additive pull turns and speeds it, any
        // other only shifts it.
        RParticle& p = put(s, type, c.start_x, 0);
        // Direction 90 is straight up, so one step moves y from 0 to -2.
        p.speed = 2;
        p.direction = 90;
        step(s);
        const RParticle& q = parts(s)[0];
        EXPECT_NEAR(q.x, c.start_x + c.pull, 1e-9);
        EXPECT_NEAR(q.y, -2, 1e-9);
        if (c.additive) {
            // An additive pull becomes part of the velocity (pull, -2), which is then moved by: at
            // pull 0.5 the speed is sqrt(4.25).
            EXPECT_NEAR(q.speed, std::sqrt(4 + c.pull * c.pull), 1e-9);
            EXPECT_NEAR(q.direction, std::atan2(2, c.pull) * 180 / std::numbers::pi, 1e-9);
        } else {
            // A non-additive pull moves the particle but leaves its speed and direction as they
            // were.
            EXPECT_NEAR(q.speed, 2, 1e-12);
            EXPECT_NEAR(q.direction, 90, 1e-9);
        }
    }
}

TEST_F(Particles, DestroyersRemoveWhatLiesInTheirShape) {
    struct Case {
        int shape;
        double xmin, xmax;
        std::vector<double> kept_x;  // of particles at (2, 2), (20, 20), (50, 50), (150, 50)
    };
    // The region is 0..100 on both axes; the ellipse's radius is 50 around (50, 50), so (2, 2) at
    // about 67.9 survives and (20, 20) at about 42.4 is removed; in the diamond, (20, 20) sums 0.3
    // + 0.3 = 0.6 > 0.5 and survives.
    const Case cases[] = {
        {kShapeRectangle, 0, 100, {150}},
        {kShapeEllipse, 0, 100, {2, 150}},
        {kShapeDiamond, 0, 100, {2, 20, 150}},
        {kShapeLine, 0, 100, {2, 20, 50, 150}},       // the line shape removes nothing
        {kShapeRectangle, 100, 0, {2, 20, 50, 150}},  // nor does an empty region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const int32_t s = new_system(), type = still_type();
        RDestroyer& d = *find_element<RDestroyer>(ps(), s, create_element<RDestroyer>(ps(), s));
        // The region is given as xmin, xmax, ymin, ymax, as the Case fields show.
        d.region = {c.xmin, c.xmax, 0, 100};
        d.shape = c.shape;
        for (double v : {2.0, 20.0, 50.0, 150.0}) put(s, type, v, v == 150 ? 50 : v);
        step(s);
        std::vector<double> kept;
        for (const RParticle& p : parts(s)) kept.push_back(p.x);
        EXPECT_EQ(kept, c.kept_x);
    }
}

TEST_F(Particles, DeflectorsMirrorTheLastMoveAndBrake) {
    const int32_t s = new_system(), type = still_type();
    RDeflector& floor = *find_element<RDeflector>(ps(), s, create_element<RDeflector>(ps(), s));
    // A kind 0 deflector reverses vertical motion; this one also takes 3 off the speed at each
    // hit.
    floor.region = {0, 100, 50, 60};
    floor.friction = 3;
    RDeflector& wall = *find_element<RDeflector>(ps(), s, create_element<RDeflector>(ps(), s));
    wall.region = {150, 160, 0, 100};
    // Kind 1 reverses horizontal motion instead.
    wall.kind = 1;
    RParticle& down = put(s, type, 50, 45);
    down.speed = 10;
    down.direction = 270;
    RParticle& right = put(s, type, 145, 20);
    right.speed = 10;
    right.direction = 0;
    RParticle& past = put(s, type, 300, 55);  // outside both
    past.speed = 1;
    past.direction = 0;
    step(s);
    const RParticle &a = parts(s)[0], &b = parts(s)[1], &c = parts(s)[2];
    // The move 45 to 55 enters the floor, so it is mirrored back from the old place: 45 - 10 = 35,
    // going up, with speed 10 - 3 = 7.
    EXPECT_NEAR(a.y, 35, 1e-9);
    EXPECT_NEAR(a.direction, 90, 1e-9);
    EXPECT_EQ(a.speed, 7);
    // The move 145 to 155 enters the wall and is mirrored to 135, heading left; with no friction
    // set the speed stays 10.
    EXPECT_NEAR(b.x, 135, 1e-9);
    EXPECT_EQ(b.direction, 180);
    EXPECT_EQ(b.speed, 10);
    // A particle outside every deflector just moves by its speed.
    EXPECT_NEAR(c.x, 301, 1e-9);
    EXPECT_EQ(c.direction, 0);
}

TEST_F(Particles, ChangersReplaceTheShapeOrTheMotionOrTheWholeParticle) {
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        const int32_t s = new_system(), from = still_type(), to = still_type();
        // The target type differs from the default in every field, so each kind shows which fields
        // it replaces.
        RParticleType& n = *find_type(ps(), to);
        n.speed_min = n.speed_max = 4;
        n.dir_min = n.dir_max = 45;
        n.size_min = n.size_max = 3;
        n.colour[0] = 255;
        n.alpha1 = 0.25;
        n.angle_min = n.angle_max = 30;
        n.life_min = n.life_max = 50;
        RChanger& c = *find_element<RChanger>(ps(), s, create_element<RChanger>(ps(), s));
        c.region = {0, 100, 0, 100};
        c.shape = kShapeEllipse;
        c.type1 = from;
        c.type2 = to;
        c.kind = kind;
        put(s, from, 50, 50).age = 7;
        // (1, 1) is inside the rectangle but outside the inscribed ellipse, so this particle must
        // keep its type.
        put(s, from, 1, 1);  // in the region, outside the ellipse
        step(s);
        const RParticle& p = parts(s)[0];
        EXPECT_EQ(p.type, to);
        EXPECT_EQ(parts(s)[1].type, from);
        // Kind 0 replaces everything, kind 1 only the look (size, colour, angle) and kind 2 only
        // the motion (speed, direction).
        const bool look = kind != 2, motion = kind != 1;
        EXPECT_EQ(p.size, look ? 3 : 1);
        EXPECT_EQ(p.colour, look ? 255 : 16777215);
        EXPECT_EQ(p.angle, look ? 30 : 0);
        EXPECT_EQ(p.speed, motion ? 4 : 0);
        EXPECT_EQ(p.direction, motion ? 45 : 0);
        // Kind 0 makes a new particle with age 0 and the target's life; the others keep the
        // particle's own, aged from 7 to 8.
        EXPECT_EQ(p.age, kind == 0 ? 0 : 8);
        EXPECT_EQ(p.life, kind == 0 ? 50 : 1000);
    }
    // To a type that does not exist nothing changes.
    const int32_t s = new_system(), from = still_type();
    RChanger& c = *find_element<RChanger>(ps(), s, create_element<RChanger>(ps(), s));
    c.region = {0, 100, 0, 100};
    c.type1 = from;
    // 77 names no type, so the changer must leave the particle alone and raise nothing.
    c.type2 = 77;
    put(s, from, 50, 50);
    step(s);
    EXPECT_EQ(parts(s)[0].type, from);
}

// Changers draw changer by changer over the particles, also for a particle a
// destroyer then removes, and a replaced particle's random colour is drawn
// after all of them, in particle order.
TEST_F(Particles, ChangersDrawInTheirOrderBeforeDestroyersAndColours) {
    const int32_t s = new_system(), a = still_type(), b = still_type(), c = still_type();
    RParticleType& tb = *find_type(ps(), b);
    // b's speed is random in 1..2, so the two changers' draws show up in the speeds.
    tb.speed_min = 1, tb.speed_max = 2;
    RParticleType& tc = *find_type(ps(), c);
    tc.speed_min = 3, tc.speed_max = 4;
    // c's colour is a random mix between 0 and 16777215, so every replaced particle draws one real
    // for its colour.
    tc.colour_mode = ColourMode::Mix;
    tc.colour[0] = 0, tc.colour[1] = 16777215;
    auto changer = [&](int32_t from, int32_t to, int kind) {
        RChanger& e = *find_element<RChanger>(ps(), s, create_element<RChanger>(ps(), s));
        e.region = {0, 100, 0, 100};
        e.type1 = from, e.type2 = to, e.kind = kind;
    };
    changer(a, b, 2);  // the motion of b
    changer(b, c, 0);  // a whole new c
    RDestroyer& d = *find_element<RDestroyer>(ps(), s, create_element<RDestroyer>(ps(), s));
    d.region = {40, 100, 0, 100};
    put(s, a, 10, 10);
    put(s, a, 50, 50);  // changed twice, then destroyed
    put(s, a, 20, 20);
    put(s, b, 30, 30);  // moves right by 1 to 2, changed once
    RandomState copy = dice();
    // The a-to-b changer runs over all particles first: each of the three a particles draws a real
    // then an int below 100000.
    for (int i = 0; i < 3; ++i) copy.next_real(), copy.next_int(100000);  // a to b
    std::vector<double> speed, colour;
    // The b-to-c changer then handles all four, including the one a destroyer later removes; each
    // speed is 3 plus its first real.
    for (int i = 0; i < 4; ++i) {  // b to c
        speed.push_back(3 + copy.next_real());
        copy.next_real(), copy.next_int(100000);
    }
    // Colours are drawn last, only for the three survivors, in particle order.
    for (int i = 0; i < 3; ++i) colour.push_back(copy.next_real());  // the survivors' colours
    step(s);
    ASSERT_EQ(parts(s).size(), 3u);
    // Survivors map to their b-to-c draws: draw 1 belonged to the particle at (50, 50), which the
    // destroyer removed.
    const size_t from_draw[] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts(s)[i].type, c);
        EXPECT_EQ(parts(s)[i].speed, speed[from_draw[i]]);
        EXPECT_EQ(parts(s)[i].colour, merge_color(0, 16777215, colour[i]));
    }
    // The update must have made exactly the draws counted above, no more and no fewer.
    EXPECT_EQ(dice().next_u64(), copy.next_u64());
}

TEST_F(Particles, ColoursAndAlphaFollowTheLife) {
    const int32_t s = new_system(), type = still_type();
    RParticleType& ty = *find_type(ps(), type);
    // With life 4, steps 1, 2 and 3 put the particle a quarter, a half and three quarters through
    // its life.
    ty.life_min = ty.life_max = 4;
    ty.alpha1 = 1, ty.alpha2 = 0.5, ty.alpha3 = 0;
    // Size falls by 0.4 each step from 1: 0.6, 0.2, then 1 - 1.2 clamped to 0.
    ty.size_incr = -0.4;
    struct Expect {
        ColourMode mode;
        int32_t colour[3];  // after 1, 2 and 3 steps of 4
    };
    const int32_t red = 255, blue = 16711680, lime = 65280;
    // Mode Three blends the first two colours over the first half and the last two over the
    // second: a quarter of life is halfway from red to blue.
    const Expect cases[] = {
        {ColourMode::One, {red, red, red}},
        {ColourMode::Two,
         {merge_color(red, blue, 0.25), merge_color(red, blue, 0.5), merge_color(red, blue, 0.75)}},
        {ColourMode::Three, {merge_color(red, blue, 0.5), blue, merge_color(blue, lime, 0.5)}},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(int(c.mode));
        ty.colour_mode = c.mode;
        ty.colour = {double(red), double(blue), double(lime), 0, 0, 0};
        clear_particles(ps(), s);
        // 123 differs from every case colour, so mode One keeping it shows that mode One never
        // recomputes.
        put(s, type, 0, 0).colour = 123;
        for (int k = 0; k < 3; ++k) {
            step(s);
            const RParticle& p = parts(s)[0];
            // Mode 0 keeps the colour it was made with.
            EXPECT_EQ(p.colour, c.mode == ColourMode::One ? 123 : c.colour[k]) << k;
            // Alpha runs from alpha1 at birth through alpha2 at half life to alpha3 at death: a
            // quarter through gives 0.75.
            EXPECT_DOUBLE_EQ(p.alpha, 0.75 - 0.25 * k);
            EXPECT_NEAR(p.size, std::max(0.0, 1 - 0.4 * (k + 1)), 1e-12);
        }
    }
}

TEST_F(Particles, SpawnedParticlesDrawARandomColourAfresh) {
    const int32_t s = new_system(), parent = still_type(), child = still_type();
    // With life 1 and a death number of 1, the parent dies on the first step and always leaves
    // exactly one child.
    find_type(ps(), parent)->life_min = find_type(ps(), parent)->life_max = 1;
    find_type(ps(), parent)->death_number = 1;
    find_type(ps(), parent)->death_type = child;
    find_type(ps(), child)->colour_mode = ColourMode::Mix;
    find_type(ps(), child)->colour = {0, 16777215, 0, 0, 0, 0};
    put(s, parent, 0, 0);
    // The copy starts after the parent's creation, so its first draws are the child's.
    RandomState copy = dice();
    copy.next_real();                       // the child's colour when made
    copy.next_int(100000);                  // its seed
    const double again = copy.next_real();  // the colour of its first appearance
    step(s);
    ASSERT_EQ(particle_count(ps(), s), 1);
    EXPECT_EQ(parts(s)[0].colour, merge_color(0, 16777215, again));
}

TEST_F(Particles, BurstsFillTheirShapeWithTheirDistribution) {
    const int32_t s = new_system(), type = still_type();
    // The region is 100 wide and 50 high, so u and v below scale both axes to 0..1.
    const int32_t e = create_element<REmitter>(ps(), s);
    REmitter& em = *find_element<REmitter>(ps(), s, e);
    em.region = {0, 100, 0, 50};
    struct Case {
        int shape, distribution;
        bool (*fits)(double u, double v);  // u, v: place scaled to 0 .. 1
    };
    const Case cases[] = {
        {kShapeRectangle, 0, [](double, double) { return true; }},
        {kShapeEllipse, 0,
         [](double u, double v) {
             return (u - .5) * (u - .5) + (v - .5) * (v - .5) <= .25 + 1e-12;
         }},
        {kShapeDiamond, 1,
         [](double u, double v) { return std::fabs(u - .5) + std::fabs(v - .5) <= .5 + 1e-12; }},
        {kShapeLine, 0, [](double u, double v) { return std::fabs(u - v) < 1e-12; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        em.shape = c.shape;
        em.distribution = c.distribution;
        clear_particles(ps(), s);
        // Every case clears first so the 2000 counted particles come from this burst alone.
        burst(ps(), dice(), s, e, type, 2000);
        ASSERT_EQ(particle_count(ps(), s), 2000);
        int middle = 0;
        for (const RParticle& p : parts(s)) {
            const double u = p.x / 100, v = p.y / 50;
            ASSERT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1 && c.fits(u, v)) << u << "," << v;
            // Counts particles whose u lies in the middle third, between about 0.333 and 0.667.
            if (std::fabs(u - 0.5) < 1.0 / 6) ++middle;
        }
        // A gaussian spread crowds the middle third (about 68% against 33%).
        if (c.distribution == 1) {
            EXPECT_GT(middle, 1200);
        } else if (c.shape == kShapeRectangle) {
            // A uniform spread puts about 667 of 2000 in the middle third, well below 800.
            EXPECT_LT(middle, 800);
        }
    }
    // A negative number is one particle with chance 1/-n; -1 always.
    clear_particles(ps(), s);
    // With n = -1 the chance 1/-n is 1, so exactly one particle appears.
    burst(ps(), dice(), s, e, type, -1);
    EXPECT_EQ(particle_count(ps(), s), 1);
    // Streams burst after each step, of the types that exist.
    clear_particles(ps(), s);
    em.stream_type = type;
    // Three per step over 4 steps gives 12; the second emitter's type 99 does not exist and adds
    // none.
    em.stream_number = 3;
    const int32_t e2 = create_element<REmitter>(ps(), s);
    find_element<REmitter>(ps(), s, e2)->stream_type = 99;
    find_element<REmitter>(ps(), s, e2)->stream_number = 5;
    step(s, 4);
    EXPECT_EQ(particle_count(ps(), s), 12);
}

TEST_F(Particles, FunctionsAnswerNeutrallyForWhatDoesNotExist) {
    struct Case {
        const char* code;
        double want;
    };
    const Case cases[] = {
        {"return part_type_exists(-1) + part_type_exists(5) + part_system_exists(0)", 0},
        {"return part_emitter_create(3)", -1},
        {"return part_attractor_create(-2)", -1},
        {"return part_particles_count(7)", 0},
        {"ps = part_system_create(); return part_emitter_exists(ps, 0) + "
         "part_changer_exists(ps, -1)",
         0},
        {"ps = part_system_create(); t = part_type_create(); "
         "part_particles_create(ps, 0, 0, t, -5); part_particles_create(ps, 0, 0, t + 1, 5); "
         "part_emitter_burst(ps, 0, t, 5); return part_particles_count(ps)",
         0},
        // Slots are taken again after a destroy.
        {"a = part_type_create(); b = part_type_create(); part_type_destroy(a); "
         "return part_type_create() == a && part_type_exists(b)",
         1},
        {"ps = part_system_create(); e = part_deflector_create(ps); f = part_deflector_create(ps); "
         "part_deflector_destroy(ps, e); return part_deflector_create(ps) == e",
         1},
        {"ps = part_system_create(); part_system_destroy(ps); return part_system_exists(ps) + "
         "part_destroyer_create(ps) + 1",
         0},
        // Clearing keeps a thing in existence, back to its defaults.
        {"ps = part_system_create(); c = part_changer_create(ps); part_changer_clear(ps, c); "
         "part_type_clear(part_type_create()); return part_changer_exists(ps, c)",
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.want) << c.code;
    // No case may report an error, even those given ids that do not exist.
    EXPECT_TRUE(t.take_err().empty());
}

TEST_F(Particles, HugeCountsStopAtTheLimits) {
    const int32_t s = new_system(), type = still_type();
    // A request for 2^40 particles stops at the per-system limit, not after trying to make them
    // all.
    create_particles(ps(), dice(), s, 0, 0, type, int64_t(1) << 40);
    EXPECT_EQ(particle_count(ps(), s), int64_t(kMaxParticles));
    // All systems together stop at their own limit.
    const int32_t full = new_system(), late = new_system();
    create_particles(ps(), dice(), full, 0, 0, type, int64_t(kMaxAllParticles));
    create_particles(ps(), dice(), late, 0, 0, type, 5);
    // The shared limit cuts the second request short, counting what s already holds.
    EXPECT_EQ(particle_count(ps(), full) + particle_count(ps(), s), int64_t(kMaxAllParticles));
    EXPECT_EQ(particle_count(ps(), late), 0);
    destroy_system(ps(), s);
    destroy_system(ps(), full);
    // Destroying the two full systems frees room under the shared limit, so the same request now
    // succeeds.
    create_particles(ps(), dice(), late, 0, 0, type, 5);
    EXPECT_EQ(particle_count(ps(), late), 5);
    // A type that spawns itself every step doubles until the limit holds it.
    const int32_t s2 = new_system(), twin = still_type();
    find_type(ps(), twin)->step_number = 1;
    find_type(ps(), twin)->step_type = twin;
    put(s2, twin, 0, 0);
    // One particle doubles each step, reaching 2^21 after 21 steps unless the limit stops it
    // first.
    step(s2, 21);
    EXPECT_EQ(particle_count(ps(), s2), int64_t(kMaxParticles));
    clear_particles(ps(), s2);
    const int32_t e = create_element<REmitter>(ps(), s2);
    // INT64_MIN cannot be negated in int64, so this checks that such a count stays within the
    // limit.
    burst(ps(), dice(), s2, e, type, INT64_MIN);
    burst(ps(), dice(), s2, e, 1234, int64_t(1) << 40);  // a missing type: positions only
    // Together the two bursts may add at most one particle.
    EXPECT_LE(particle_count(ps(), s2), 1);
}

TEST_F(Particles, DestroyedTypesLeaveTheirParticlesWithTheDefaults) {
    const int32_t s = new_system(), type = still_type();
    find_type(ps(), type)->speed_incr = 1;
    put(s, type, 0, 0);
    // The particle outlives its type; it must then behave as if its type held the defaults.
    destroy_type(ps(), type);
    step(s, 3);
    ASSERT_EQ(particle_count(ps(), s), 1);
    EXPECT_EQ(parts(s)[0].speed, 0);  // the cleared slot adds no speed
    // Its own life was fixed when it was made.
    EXPECT_EQ(parts(s)[0].life, 1000);
    // 3 + 996 = 999 steps leave it alive; the 1000th reaches its life and removes it.
    step(s, 996);
    EXPECT_EQ(particle_count(ps(), s), 1);
    step(s);
    EXPECT_EQ(particle_count(ps(), s), 0);
}

TEST_F(Particles, EffectsUseTheirOwnSystemsAndScaleWithTheRoomSpeed) {
    WorldState& w = t.state<WorldState>();
    // The effects need a current room, whose speed sets how their speeds and lives are scaled.
    w.working.push_back(std::make_unique<CRoom>());
    set_current_room(t.runtime(), 0);
    w.current->speed = 60;
    w.game.fps = 60;
    eval("effect_create_above(ef_ring, 10, 20, 1, c_white);");
    const EffectState& fx = ps().effects;
    ASSERT_GE(fx.above, 0);
    // Effects go to two systems of their own, one far in front of the room's depths and one far
    // behind.
    EXPECT_EQ(find_system(ps(), fx.above)->depth, -100000);
    EXPECT_EQ(find_system(ps(), fx.below)->depth, 100000);
    ASSERT_EQ(particle_count(ps(), fx.above), 1);
    const RParticle ring = parts(fx.above)[0];
    EXPECT_EQ(ring.x, 10);
    EXPECT_EQ(ring.size, 0);
    // The ring's life is random within 26..30 at room speed 60.
    EXPECT_GE(ring.life, 26);
    EXPECT_LE(ring.life, 30);
    EXPECT_EQ(find_type(ps(), ring.type)->size_incr, 0.125);
    EXPECT_EQ(find_type(ps(), ring.type)->shape, 6);

    // Size 5 is medium: the same type as size 1.
    eval("effect_create_above(ef_ring, 0, 0, 5, c_white)");
    EXPECT_EQ(parts(fx.above)[1].type, ring.type);
    // The explosion's centre puff is black whatever the colour.
    eval("effect_create_below(ef_explosion, 50, 50, 0, c_red)");
    // The explosion makes 21 particles: the first takes the given colour (c_red, 255), the last is
    // the black centre puff.
    ASSERT_EQ(particle_count(ps(), fx.below), 21);
    EXPECT_EQ(parts(fx.below)[0].colour, 255);
    EXPECT_EQ(parts(fx.below)[20].colour, 0);
    // At 30 steps a second speeds and lives are as written.
    w.current->speed = 30;
    eval("effect_create_below(ef_smokeup, 50, 50, 2, c_gray)");
    // The smoke adds 37 - 21 = 16 particles to the lower system.
    EXPECT_EQ(particle_count(ps(), fx.below), 37);
    const RParticleType& up = *find_type(ps(), parts(fx.below)[21].type);
    EXPECT_EQ(up.speed_min, 6);
    EXPECT_EQ(up.life_min, 50);
    for (size_t i = 21; i < 37; ++i) {
        // Smoke particles at size 2 start within 30 of the effect's x of 50.
        EXPECT_GE(parts(fx.below)[i].x, 20);
        EXPECT_LT(parts(fx.below)[i].x, 80);
    }
    // Unknown kinds do nothing; a new room empties both systems.
    eval("effect_create_below(12, 0, 0, 1, 0); effect_create_above(-1, 0, 0, 1, 0)");
    // Unknown kinds leave the count at 37 and raise nothing.
    EXPECT_EQ(particle_count(ps(), fx.below), 37);
    // Entering a room clears both effect systems; the types list is expected to hold 35 entries
    // afterwards.
    run_phase(t.runtime(), Phase::RoomEnter);
    EXPECT_EQ(particle_count(ps(), fx.below) + particle_count(ps(), fx.above), 0);
    EXPECT_EQ(ps().types.size(), 35u);
}

// Drawing through the real device offscreen.
class ParticleDraw : public Particles {
protected:
    // A small target keeps the offscreen drawing quick.
    static constexpr int kW = 64, kH = 48;
    void SetUp() override {
        std::string error;
        dev = test::offscreen_device(kW, kH, &error);
        // Without an OpenGL 3.3 context the test fails here, before anything is drawn.
        ASSERT_TRUE(dev) << "no OpenGL 3.3 context: " << error;
        // The device is given to graphics with the target's size, and the room below matches that
        // size.
        attach_drawing_device(g(), t.state<SpriteState>(), dev.get(), kW, kH);
        WorldState& w = t.state<WorldState>();
        w.working.push_back(std::make_unique<CRoom>());
        set_current_room(t.runtime(), 0);
        w.current->width = kW;
        w.current->height = kH;
        // Room colour 0 is the background colour the room pass draws with.
        w.current->color = 0;
    }
    // Detaches the device while dev still exists, since dev is released only after TearDown
    // returns.
    void TearDown() override { attach_drawing_device(g(), t.state<SpriteState>(), nullptr, 0, 0); }
    GraphicsState& g() { return t.state<GraphicsState>(); }
    const DrawStats& stats() { return dev->stats(); }
    std::unique_ptr<IDrawDevice> dev;
};

TEST_F(ParticleDraw, SystemsWithinAHundredthOfADepthAreDrawnOnce) {
    const int32_t type = still_type();
    // 5 and 5.005 are within a hundredth of each other; -3 is far from both.
    for (double depth : {5.0, 5.005, -3.0}) {
        const int32_t s = new_system();
        find_system(ps(), s)->depth = depth;
        put(s, type, 10, 10);
    }
    const int32_t hidden = new_system();
    // A system that is not drawn automatically must give no depth item.
    find_system(ps(), hidden)->automatic_draw = false;
    put(hidden, type, 20, 20);
    std::vector<DepthItem> items;
    // Items come out in falling depth, and a system within 0.01 of a deeper-sorted one takes that
    // system's depth.
    kParticleSubsystem.draw_items(t.runtime(), items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].depth, 5.005);
    EXPECT_EQ(items[1].depth, 5.005);  // the system at 5 joins the one at 5.005
    EXPECT_EQ(items[2].depth, -3);

    dev->reset_stats();
    draw_room_pass(t.runtime());
    dev->end_frame();
    // Three systems with one particle each give three quads; the hidden system adds none.
    EXPECT_EQ(stats().primitives, 3u);  // one quad for each drawn system
}

TEST_F(ParticleDraw, ARunOfAdditiveParticlesIsOneBatch) {
    const int32_t s = new_system(), add = still_type(), plain = still_type();
    find_type(ps(), add)->additive = true;
    // The first 100 particles are additive and the next 100 plain, laid out 60 to a row.
    for (int i = 0; i < 200; ++i) put(s, i < 100 ? add : plain, i % 60, i / 60);
    // Blend mode 3 stays in force until the first additive particle changes it.
    g().device.set_blend_mode(3);  // the game's own mode holds until the first additive one
    dev->reset_stats();
    draw_system(ps(), g(), t.state<SpriteState>().sprites, s);
    dev->end_frame();
    EXPECT_EQ(stats().primitives, 200u);
    // The additive run and the plain run each fit in one batch, so at most two draw calls for 200
    // quads.
    EXPECT_LE(stats().draw_calls, 2u);
    // After the additive run the blend returns to bm_normal, whose destination factor is
    // InvSrcAlpha, not to mode 3.
    EXPECT_EQ(g().device.blend_dest(), BlendFactor::InvSrcAlpha);  // bm_normal after them
    EXPECT_FALSE(g().device.interpolation());
}

}  // namespace
}  // namespace kx
