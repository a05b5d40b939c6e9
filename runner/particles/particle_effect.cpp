/*
 * Builds the ready-made effects on demand. The first call creates two effect systems, one drawn
 * below and one above, plus all 35 particle types. Each call then rewrites the settings of the one
 * or two types its kind and size select, and emits particles into the chosen system. Speeds,
 * growth and gravity are scaled by speed_factor, and lives by its inverse. effect_clear empties
 * both systems and leaves the types as they are.
 */
#include "particles/particle_effect.h"

#include <algorithm>
#include <cstdint>

#include "core/runtime.h"
#include "particles/particle_main.h"
#include "script/function_math.h"
#include "script/random.h"
#include "script/script_state.h"
#include "world/room_class.h"
#include "world/world_state.h"

namespace kx {
namespace {

// Where each kind's types start in EffectState::types, in the order they are
// created; explosion types come in pairs per size, rain and snow have one.
enum Kind : int {
    kExplosion,
    kRing,
    kEllipse,
    kFirework,
    kSmoke,
    kSmokeUp,
    kStar,
    kSpark,
    kFlare,
    kCloud,
    kRain,
    kSnow,
    kKindCount
};
// Explosion holds types 0 .. 5, two for each size. The other kinds hold three each up to cloud at
// 30 .. 32. Rain is 33 and snow is 34, which is why kTypeCount is 35.
constexpr int kFirstType[kKindCount] = {0, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 34};
constexpr int kTypeCount = 35;

enum Shape : int32_t {
    kLine = 3,
    kStarShape = 4,
    kRingShape = 6,
    kFlareShape = 8,
    kSparkShape = 9,
    kExplosionShape = 10,
    kCloudShape = 11,
    kSnowShape = 13
};

// Speeds, increments and gravity scale with f and lives with 1 / f, so an
// effect looks the same at a higher room speed.
double speed_factor(const WorldState& w) {
    // With no current room the room speed counts as 30. For example, speed 60 at fps 60 gives a
    // ratio of 1, so f = 30 / 60 = 0.5. Speed 60 at fps 40 gives a ratio of 1.5, so f follows the
    // frame rate: 30 / 40 = 0.75.
    const double speed = w.current ? w.current->speed : 30, fps = w.game.fps;
    if (speed <= 30 || fps <= 30) return 1;
    return speed / fps >= 1.2 ? 30 / fps : 30 / speed;
}

int32_t steps(double v) {
    // Lives are quotients by f, so a small f can give a large value. The rounded step count is
    // clamped to the int32 range before the cast. For example, 15 / 0.5 gives 30 steps.
    return static_cast<int32_t>(std::clamp<int64_t>(round_even(v), INT32_MIN, INT32_MAX));
}

void shape(RParticleType& t, int32_t s) {
    t.shape = s;
    t.sprite = -1;
}
void size(RParticleType& t, double lo, double hi, double incr) {
    t.size_min = lo;
    t.size_max = hi;
    t.size_incr = incr;
}
void life(RParticleType& t, int32_t lo, int32_t hi) {
    t.life_min = lo;
    t.life_max = hi;
}
void alpha(RParticleType& t, double from, double to) {
    t.alpha1 = from;
    t.alpha3 = to;
    // The middle alpha is the average of the ends, so 0.6 to 0 passes through 0.3.
    t.alpha2 = (from + to) / 2;
}
void speed(RParticleType& t, double lo, double hi, double incr) {
    t.speed_min = lo;
    t.speed_max = hi;
    t.speed_incr = incr;
}
void turn_any_way(RParticleType& t) {
    t.angle_min = 0;
    t.angle_max = 360;
}
void move_any_way(RParticleType& t) {
    t.dir_min = 0;
    t.dir_max = 360;
}

}  // namespace

void effect_clear(ParticleState& ps) {
    clear_particles(ps, ps.effects.below);
    clear_particles(ps, ps.effects.above);
}

void effect_create(Runtime& r, bool above, int64_t kind, double x, double y, int64_t size_arg,
                   int32_t colour) {
    // An unknown kind returns before any system or type is created.
    if (kind < 0 || kind >= kKindCount) return;
    ParticleState& ps = r.get<ParticleState>();
    RandomState& rnd = r.get<ScriptState>().random;
    const WorldState& w = r.get<WorldState>();
    EffectState& fx = ps.effects;
    // A system is made again whenever its stored id no longer resolves. The new id replaces the
    // stored one, and its depth is set at once.
    if (!find_system(ps, fx.below)) {
        fx.below = create_system(ps);
        find_system(ps, fx.below)->depth = 100000;
    }
    if (!find_system(ps, fx.above)) {
        fx.above = create_system(ps);
        find_system(ps, fx.above)->depth = -100000;
    }
    // Types are created only once. After that, their ids are reused on every call even if a type
    // has since been destroyed.
    if (!fx.types_made) {
        for (int i = 0; i < kTypeCount; ++i) fx.types[static_cast<size_t>(i)] = create_type(ps);
        fx.types_made = true;
    }
    // Any size other than 0 or 2, including negatives, selects medium.
    const int z = size_arg == 0 ? 0 : size_arg == 2 ? 2 : 1;  // small, medium, large
    const double f = speed_factor(w);
    const int32_t system = above ? fx.above : fx.below;
    // Without a room both extents are 0. Rain and snow then spawn near x = 0, and snow gets a life
    // of 0.
    const double room_width = w.current ? w.current->width : 0;
    const double room_height = w.current ? w.current->height : 0;
    auto type_id = [&](int k, int offset) {
        return fx.types[static_cast<size_t>(kFirstType[k] + offset)];
    };
    // Settings go only to a type that still exists; a destroyed one is left out.
    RParticleType scratch;
    // scratch is reset on every call, so writes meant for a missing type land in a throwaway
    // object. Only the fields a case sets are changed; every other field keeps what the type held
    // before.
    auto type = [&](int32_t id) -> RParticleType& {
        RParticleType* t = find_type(ps, id);
        scratch = RParticleType{};
        return t ? *t : scratch;
    };
    auto make = [&](int32_t id, double px, double py, int32_t c, int64_t n) {
        create_particles_colour(ps, rnd, system, px, py, id, c, n);
    };

    switch (kind) {
        case kExplosion: {
            static constexpr double kSize[3] = {0.1, 0.3, 0.4}, kGrowA[3] = {0.05, 0.1, 0.2},
                                    kGrowB[3] = {0.1, 0.2, 0.4}, kSpeed[3] = {2, 4, 7},
                                    kSlow[3] = {-0.1, -0.18, -0.2}, kLifeLo[3] = {10, 12, 15},
                                    kLifeHi[3] = {15, 17, 20};
            // Size z uses the pair 2z and 2z + 1; for example, medium uses types 2 and 3. Twenty
            // coloured particles come from a, and a single particle from b.
            const int32_t a = type_id(kExplosion, 2 * z), b = type_id(kExplosion, 2 * z + 1);
            RParticleType& ta = type(a);
            shape(ta, kExplosionShape);
            size(ta, kSize[z], kSize[z], kGrowA[z] * f);
            turn_any_way(ta);
            move_any_way(ta);
            speed(ta, kSpeed[z] * f, kSpeed[z] * f, kSlow[z] * f);
            alpha(ta, 0.6, 0);
            // A large explosion at f = 1 lives 15 .. 20 steps; at f = 0.5 it lives 30 .. 40.
            life(ta, steps(kLifeLo[z] / f), steps(kLifeHi[z] / f));
            RParticleType& tb = type(b);
            shape(tb, kExplosionShape);
            size(tb, kSize[z], kSize[z], kGrowB[z] * f);
            turn_any_way(tb);
            alpha(tb, 0.8, 0);
            // This type's speed and direction are never set here, so they keep whatever the type
            // already holds.
            life(tb, steps(kLifeHi[z] / f), steps(kLifeHi[z] / f));
            make(a, x, y, colour, 20);
            make(b, x, y, 0, 1);  // the centre puff is always black
            break;
        }
        case kRing:
        case kEllipse: {
            static constexpr double kRingGrow[3] = {0.15, 0.25, 0.4},
                                    kEllipseGrow[3] = {0.2, 0.35, 0.6}, kLifeLo[3] = {10, 13, 18},
                                    kLifeHi[3] = {12, 15, 20};
            // A ring uses type 6 + z and an ellipse uses type 9 + z.
            const int32_t id = type_id(static_cast<int>(kind), z);
            RParticleType& t = type(id);
            shape(t, kRingShape);
            // Both start at size 0 and grow each step. The ellipse grows faster and is drawn at
            // half height.
            size(t, 0, 0, (kind == kRing ? kRingGrow[z] : kEllipseGrow[z]) * f);
            alpha(t, 1, 0);
            life(t, steps(kLifeLo[z] / f), steps(kLifeHi[z] / f));
            if (kind == kEllipse) {
                t.xscale = 1;
                t.yscale = 0.5;
            }
            make(id, x, y, colour, 1);
            break;
        }
        case kFirework: {
            static constexpr double kFast[3] = {3, 6, 8}, kLifeLo[3] = {15, 20, 30},
                                    kLifeHi[3] = {25, 30, 40}, kFall[3] = {0.1, 0.15, 0.17};
            static constexpr int64_t kCount[3] = {75, 150, 250};
            // All three sizes share offset 1 (type 13). Each call overwrites its settings, so
            // particles still alive from an earlier size take on the new ones.
            const int32_t id = type_id(kFirework, 1);
            RParticleType& t = type(id);
            shape(t, kFlareShape);
            t.size_min = 0.1;
            t.size_max = 0.2;
            t.speed_min = 0.5 * f;
            t.speed_max = kFast[z] * f;
            move_any_way(t);
            alpha(t, 1, 0.4);
            life(t, steps(kLifeLo[z] / f), steps(kLifeHi[z] / f));
            // Gravity pulls toward 270 degrees and grows with size, so larger bursts fall faster.
            t.gravity = kFall[z] * f;
            t.gravity_dir = 270;
            make(id, x, y, colour, kCount[z]);
            break;
        }
        case kSmoke:
        case kSmokeUp: {
            static constexpr double kLo[3] = {0.2, 0.4, 0.4}, kHi[3] = {0.4, 0.7, 1.0},
                                    kLife[3] = {25, 30, 50}, kRise[3] = {3, 5, 6};
            static constexpr int64_t kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
            const int32_t id = type_id(static_cast<int>(kind), z);
            RParticleType& t = type(id);
            shape(t, kExplosionShape);
            size(t, kLo[z], kHi[z], -0.01 * f);
            alpha(t, 0.4, 0);
            life(t, steps(kLife[z] / f), steps(kLife[z] / f));
            if (kind == kSmokeUp) {
                t.speed_min = kRise[z] * f;
                t.speed_max = (kRise[z] + 1) * f;
                t.dir_min = t.dir_max = 90;
            }
            // Each puff is placed at x - h and y - h plus a random next_int(2h) offset per axis.
            // For example, a large puff scatters 16 puffs over about 60 pixels.
            const int64_t h = kSpread[z];
            for (int64_t k = 0; k < kCount[z]; ++k) {
                const double px = x - h + double(rnd.next_int(static_cast<uint64_t>(2 * h)));
                const double py = y - h + double(rnd.next_int(static_cast<uint64_t>(2 * h)));
                make(id, px, py, colour, 1);
            }
            break;
        }
        case kStar:
        case kSpark:
        case kFlare: {
            static constexpr double kSize[3] = {0.4, 0.75, 1.2}, kShrink[3] = {-0.02, -0.03, -0.04},
                                    kLife[3] = {20, 25, 30};
            // Star, spark and flare share the size tables. Each kind takes its own type, kind's
            // first type plus z, and its own shape.
            const int32_t id = type_id(static_cast<int>(kind), z);
            RParticleType& t = type(id);
            shape(t, kind == kStar ? kStarShape : kind == kSpark ? kSparkShape : kFlareShape);
            size(t, kSize[z], kSize[z], kShrink[z] * f);
            turn_any_way(t);
            life(t, steps(kLife[z] / f), steps(kLife[z] / f));
            make(id, x, y, colour, 1);
            break;
        }
        case kCloud: {
            static constexpr double kSize[3] = {2, 4, 8};
            const int32_t id = type_id(kCloud, z);
            RParticleType& t = type(id);
            shape(t, kCloudShape);
            t.size_min = t.size_max = kSize[z];
            t.xscale = 1;
            t.yscale = 0.5;
            t.alpha1 = 0;
            t.alpha2 = 0.3;
            t.alpha3 = 0;
            // A cloud fades in to 0.3 at mid-life and back out, lasting 100 steps at f = 1.
            life(t, steps(100 / f), steps(100 / f));
            make(id, x, y, colour, 1);
            break;
        }
        case kRain: {
            static constexpr int64_t kCount[3] = {2, 5, 9};
            const int32_t id = type_id(kRain, 0);
            RParticleType& t = type(id);
            shape(t, kLine);
            t.size_min = 0.2;
            t.size_max = 0.3;
            t.angle_relative = true;
            // Drops move at 7 × f toward 260 degrees. angle_relative is set on the type.
            t.speed_min = t.speed_max = 7 * f;
            t.dir_min = t.dir_max = 260;
            t.alpha1 = t.alpha2 = t.alpha3 = 0.4;
            life(t, steps(150 / f), steps(150 / f));
            for (int64_t k = 0; k < kCount[z]; ++k) {
                // x is next_real scaled by 1.2 times the room width, and y is negative, up to 30
                // pixels above the top.
                const double px = rnd.next_real() * 1.2 * room_width;
                const double py = double(rnd.next_int(20)) - 30;
                make(id, px, py, colour, 1);
            }
            break;
        }
        case kSnow: {
            static constexpr int64_t kCount[3] = {1, 3, 7};
            const int32_t id = type_id(kSnow, 0);
            RParticleType& t = type(id);
            shape(t, kSnowShape);
            t.size_min = 0.1;
            t.size_max = 0.25;
            t.alpha1 = t.alpha2 = t.alpha3 = 0.6;
            turn_any_way(t);
            t.speed_min = 2.5 * f;
            t.speed_max = 3 * f;
            t.dir_min = 240;
            t.dir_max = 300;
            t.dir_wiggle = 20;
            // Snow lives for half the room height divided by f. For example, a 480-pixel room at f
            // = 1 gives 240 steps.
            const int32_t l = steps(room_height * 0.5 / f);
            life(t, l, l);
            for (int64_t k = 0; k < kCount[z]; ++k) {
                // The 60-pixel shift left offsets the spread, since flakes move anywhere between
                // 240 and 300 degrees and also wiggle.
                const double px = rnd.next_real() * 1.2 * room_width - 60;
                const double py = double(rnd.next_int(20)) - 30;
                make(id, px, py, colour, 1);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace kx
