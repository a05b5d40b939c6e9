#include "particles/particle_main.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drawing/support_color.h"
#include "graphics/graphics_state.h"
#include "graphics/texture_main.h"
#include "particles/particle_field.h"
#include "particles/particle_math.h"
#include "script/function_math.h"
#include "script/random.h"
#include "sprites/sprite_main.h"

namespace kx {
namespace {

using particle_math::atan2_deg;
using particle_math::sincos_deg;

// What a particle of a destroyed type, or of no type, is moved and drawn with.
const RParticleType kClearedType{};

const RParticleType& slot(const ParticleState& ps, int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < ps.types.size() ? ps.types[static_cast<size_t>(id)]
                                                                : kClearedType;
}

// A real in min .. max: linear, or gaussian (distribution 1) about the middle.
double value(RandomState& rnd, double lo, double hi, int32_t distribution = 0) {
    if (!(hi > lo)) return lo;
    if (distribution == 1) {
        double d;
        do {
            d = (rnd.next_real() - 0.5) * 6;
        } while (!(rnd.next_real() < std::exp(-d * d / 2)));
        return lo + (hi - lo) * (d + 3) / 6;
    }
    return lo + (hi - lo) * rnd.next_real();
}

// An integer in 0 .. n - 1 (0 when n < 1).
int64_t random_below(RandomState& rnd, int64_t n) {
    return n > 0 ? static_cast<int64_t>(rnd.next_int(static_cast<uint64_t>(n))) : 0;
}

// A count as step, death and burst numbers give it: n < 0 is one with
// chance 1 / -n, so random(-n) is drawn.
int64_t chance_count(RandomState& rnd, int64_t n) {
    if (n >= 0) return n;
    return rnd.next_int(uint64_t(0) - static_cast<uint64_t>(n)) == 0 ? 1 : 0;
}

// A rounded colour as the 32-bit game colour it stands for.
int32_t colour_of(double c) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(round_even(c))));
}

int32_t clamp_i32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

double tri(double h) {
    return h > 2 ? 3 - h : h - 1;
}

int32_t initial_colour(const RParticleType& t, RandomState& rnd) {
    const auto& c = t.colour;
    switch (t.colour_mode) {
        case ColourMode::Rgb: {
            const int64_t r = round_even(value(rnd, c[0], c[1])) & 255;
            const int64_t g = round_even(value(rnd, c[2], c[3])) & 255;
            const int64_t b = round_even(value(rnd, c[4], c[5])) & 255;
            return static_cast<int32_t>(r | g << 8 | b << 16);
        }
        case ColourMode::Hsv: {
            const double h = round_even_real(value(rnd, c[0], c[1]));
            const double s = round_even_real(value(rnd, c[2], c[3]));
            const double v = round_even_real(value(rnd, c[4], c[5]));
            return make_color_hsv(h, s, v);
        }
        case ColourMode::Mix:
            return merge_color(colour_of(c[0]), colour_of(c[1]), rnd.next_real());
        default:
            return colour_of(c[0]);
    }
}

// A new particle of type t at (x, y), its random fields drawn in this order.
void make_particle(const RParticleType& t, int32_t type, double x, double y, RandomState& rnd,
                   RParticle& p) {
    p = RParticle{};
    p.type = type;
    p.x = x;
    p.y = y;
    p.speed = value(rnd, t.speed_min, t.speed_max);
    p.direction = value(rnd, t.dir_min, t.dir_max);
    p.angle = value(rnd, t.angle_min, t.angle_max);
    p.life = clamp_i32(round_even(value(rnd, t.life_min, t.life_max)));
    p.age = 0;
    p.colour = initial_colour(t, rnd);
    p.alpha = t.alpha1;
    p.size = value(rnd, t.size_min, t.size_max);
    p.subimage = t.random_subimage ? static_cast<int32_t>(random_below(rnd, 10000)) : 0;
    p.seed = static_cast<int32_t>(random_below(rnd, 100000));
    p.motion_dir = std::numeric_limits<double>::quiet_NaN();  // nothing cached yet
}

// Counts the particles of every system, before anything that creates some.
void count_all(ParticleState& ps) {
    ps.counted = 0;
    for (const RParticleSystem& s : ps.systems) ps.counted += s.particles.size();
}

// How many more particles system s may take under both limits.
int64_t room_left(const ParticleState& ps, const RParticleSystem& s) {
    const size_t own = kMaxParticles - std::min(kMaxParticles, s.particles.size());
    const size_t all = kMaxAllParticles - std::min(kMaxAllParticles, ps.counted);
    return static_cast<int64_t>(std::min(own, all));
}

// Appends up to n particles of an existing type, as the limits allow.
void append_particles(ParticleState& ps, RParticleSystem& s, RandomState& rnd, int32_t type,
                      double x, double y, int64_t n, const int32_t* colour) {
    const RParticleType* t = find_type(ps, type);
    if (!t || n <= 0) return;
    std::vector<RParticle>& list = s.particles;
    n = std::min(n, room_left(ps, s));
    ps.counted += static_cast<size_t>(std::max<int64_t>(n, 0));
    for (int64_t k = 0; k < n; ++k) {
        list.emplace_back();
        make_particle(*t, type, x, y, rnd, list.back());
        if (colour) list.back().colour = *colour;
    }
}

// A step or death number: n particles, or for n < 0 one with chance 1/-n.
void spawn(ParticleState& ps, RParticleSystem& s, RandomState& rnd, int32_t number, int32_t type,
           double x, double y) {
    append_particles(ps, s, rnd, type, x, y, chance_count(rnd, number), nullptr);
}

bool region_valid(const RRegion& g) {
    return g.xmin < g.xmax && g.ymin < g.ymax;
}
bool in_region(const RRegion& g, const RParticle& p) {
    return p.x >= g.xmin && p.x <= g.xmax && p.y >= g.ymin && p.y <= g.ymax;
}
// The particle's place in the region scaled to -1 .. 1 each way.
void unit_place(const RRegion& g, const RParticle& p, double& u, double& v) {
    u = (p.x - (g.xmin + g.xmax) / 2) * 2 / (g.xmax - g.xmin);
    v = (p.y - (g.ymin + g.ymax) / 2) * 2 / (g.ymax - g.ymin);
}
// Inside an ellipse or diamond of the region; other shapes answer `other`.
bool in_shape(int32_t shape, const RRegion& g, const RParticle& p, bool other) {
    if (shape != kShapeEllipse && shape != kShapeDiamond) return other;
    double u, v;
    unit_place(g, p, u, v);
    return shape == kShapeEllipse ? u * u + v * v <= 1 : std::fabs(u) + std::fabs(v) <= 1;
}

void burst_from(ParticleState& ps, RParticleSystem& s, RandomState& rnd, const REmitter& e,
                int32_t type, int64_t n) {
    n = chance_count(rnd, n);
    // Positions are drawn even for a missing type; the limits bound the work.
    n = std::min(n, room_left(ps, s));
    const RRegion& g = e.region;
    for (int64_t k = 0; k < n; ++k) {
        double a, b;
        for (;;) {
            a = value(rnd, 0, 1, e.distribution);
            b = value(rnd, 0, 1, e.distribution);
            if (e.shape == kShapeEllipse) {
                if ((a - 0.5) * (a - 0.5) + (b - 0.5) * (b - 0.5) <= 0.25) break;
            } else if (e.shape == kShapeDiamond) {
                if (std::fabs(a - 0.5) + std::fabs(b - 0.5) <= 0.5) break;
            } else {
                break;
            }
        }
        const double x = g.xmin + a * (g.xmax - g.xmin);
        const double y = g.ymin + (e.shape == kShapeLine ? a : b) * (g.ymax - g.ymin);
        append_particles(ps, s, rnd, type, x, y, 1, nullptr);
    }
}

// What the step needs of a type, taken once a step: the increments, the
// gravity as a velocity, the step and death spawns, and whether its initial
// colour draws at random.
struct TypeStep {
    const RParticleType* t = &kClearedType;
    double speed_incr = 0, dir_incr = 0, angle_incr = 0, size_incr = 0;
    double speed_wiggle = 0, dir_wiggle = 0;
    bool gravity = false;
    double gx = 0, gy = 0;
    int32_t step_number = 0, step_type = 0, death_number = 0, death_type = 0;
    bool colour_draws = false;

    explicit TypeStep(const RParticleType& type) : t(&type) {
        speed_incr = type.speed_incr, dir_incr = type.dir_incr, angle_incr = type.angle_incr;
        size_incr = type.size_incr;
        speed_wiggle = type.speed_wiggle, dir_wiggle = type.dir_wiggle;
        gravity = type.gravity != 0;
        if (gravity) {
            double sn, cs;
            sincos_deg(type.gravity_dir, sn, cs);
            gx = cs * type.gravity;
            gy = -sn * type.gravity;
        }
        step_number = type.step_number, step_type = type.step_type;
        death_number = type.death_number, death_type = type.death_type;
        colour_draws = type.colour_mode == ColourMode::Rgb || type.colour_mode == ColourMode::Hsv ||
                       type.colour_mode == ColourMode::Mix;
    }
};

// cos and sin of d degrees: the particle keeps the last direction it moved
// along with them, and that is mostly the direction it has now.
inline void turn(RParticle& p, double d) {
    if (d != p.motion_dir) {
        sincos_deg(d, p.motion_sin, p.motion_cos);
        p.motion_dir = d;
    }
}

// One step of a system. Life, motion, deflectors, changers, destroyers and
// appearance are ordered rules, but of them only the spawns of the life
// stage, the changers and a fresh particle's random colour draw from the
// generator. So one pass over the particles does everything for each (a
// block at a time, stage by stage within the block); it only notes which
// particles the changers take (their tests need nothing a changer's draws
// give) and which colours draw, and those follow, changer by changer and then
// in particle order, so the draws come in the rules' order.
class Step {
public:
    Step(ParticleState& ps, RParticleSystem& s, RandomState& rnd) : m_ps(ps), m_s(s), m_rnd(rnd) {
        m_types.reserve(ps.types.size() + 1);
        for (const RParticleType& t : ps.types) m_types.emplace_back(t);
        m_types.emplace_back(kClearedType);  // for ids out of range
        for (const RAttractor& a : s.attractors)
            if (a.exists && a.force != 0 && a.distance != 0)
                m_pulls.push_back({a.x, a.y, a.force, a.distance, a.kind, a.additive});
        // Any attractor slot, even an empty one, sends every particle through
        // the velocity sum.
        m_field = !s.attractors.empty();
        for (const RDeflector& d : s.deflectors)
            if (d.exists && region_valid(d.region)) m_deflectors.push_back(d);
        for (const RChanger& c : s.changers)
            if (c.exists && region_valid(c.region) && find_type(ps, c.type2))
                m_changers.push_back(c);
        m_taken.resize(m_changers.size());
        for (const RDestroyer& d : s.destroyers)
            if (d.exists && region_valid(d.region)) m_destroyers.push_back(d);
    }

    void run() {
        std::vector<RParticle>& list = m_s.particles;
        const size_t present = list.size();
        size_t kept = 0;
        // Particles go through the stages a block at a time, so that the
        // costly part of the motion runs on vectors. A block is copied out
        // first: spawns may move the array, and the kept particles are
        // written back below the block.
        for (size_t i = 0; i < present;) {
            const size_t end = std::min(present, i + FieldLanes::kMax);
            size_t n = 0;
            for (; i < end; ++i) {
                RParticle& p = m_block[n];
                p = list[i];
                ++p.age;
                const TypeStep& t = type_of(p.type);
                m_type[n] = &t;
                if (p.age >= p.life) {
                    if (t.death_number != 0)
                        spawn(m_ps, m_s, m_rnd, t.death_number, t.death_type, p.x, p.y);
                    continue;
                }
                if (t.step_number != 0)
                    spawn(m_ps, m_s, m_rnd, t.step_number, t.step_type, p.x, p.y);
                ++n;
            }
            settle_block(n, kept);
        }
        // Those spawned in this step move too, but do not age.
        for (size_t j = present; j < list.size();) {
            const size_t n = std::min(list.size() - j, FieldLanes::kMax);
            std::copy_n(list.begin() + static_cast<std::ptrdiff_t>(j), n, m_block.begin());
            for (size_t b = 0; b < n; ++b) m_type[b] = &type_of(m_block[b].type);
            j += n;
            settle_block(n, kept);
        }
        list.resize(kept);
        for (size_t k = 0; k < m_changers.size(); ++k)
            for (int64_t i : m_taken[k]) change(i, m_changers[k]);
        for (size_t i : m_later) appear(list[i], type_of(list[i].type));
    }

private:
    const TypeStep& type_of(int32_t id) const {
        const size_t n = m_types.size() - 1;
        return m_types[id >= 0 && static_cast<size_t>(id) < n ? static_cast<size_t>(id) : n];
    }

    // Everything after the life stage for the first n particles of the
    // block, writing those that stay to the list from index `kept` on.
    void settle_block(size_t n, size_t& kept) {
        std::vector<RParticle>& list = m_s.particles;
        size_t lanes = 0;
        const bool field = m_field;
        for (size_t b = 0; b < n; ++b) {
            RParticle& p = m_block[b];
            const TypeStep& t = *m_type[b];
            m_lane[b] = kNoLane;
            p.speed += t.speed_incr;
            if (p.speed < 0) p.speed = 0;
            p.direction += t.dir_incr;
            p.angle += t.angle_incr;
            if (t.gravity || field) {
                turn(p, p.direction);
                double vx = p.motion_cos * p.speed, vy = -p.motion_sin * p.speed;
                if (t.gravity) {
                    vx += t.gx;
                    vy += t.gy;
                }
                m_lanes.px[lanes] = p.x, m_lanes.py[lanes] = p.y;
                m_lanes.vx[lanes] = vx, m_lanes.vy[lanes] = vy;
                m_lane[b] = static_cast<uint8_t>(lanes++);
            }
        }
        if (lanes != 0) {
            const size_t padded = (lanes + 3) & ~size_t(3);
            for (size_t l = lanes; l < padded; ++l)
                m_lanes.px[l] = m_lanes.py[l] = m_lanes.vx[l] = m_lanes.vy[l] = 0;
            pull_lanes(m_lanes, padded, m_pulls.data(), m_pulls.size());
        }
        for (size_t b = 0; b < n; ++b) {
            RParticle& p = m_block[b];
            const TypeStep& t = *m_type[b];
            const double xprevious = p.x, yprevious = p.y;
            move(p, t, m_lane[b]);
            if (settle(p, t, kept, xprevious, yprevious)) list[kept++] = p;
        }
    }

    // The rest of the motion, after the field's lanes have their results.
    [[gnu::always_inline]] void move(RParticle& p, const TypeStep& t, uint8_t lane) const {
        double sx = 0, sy = 0;
        if (lane != kNoLane) {
            const FieldLanes& f = m_lanes;
            const double vx = f.vx[lane], vy = f.vy[lane], speed = f.speed[lane];
            sx = f.sx[lane], sy = f.sy[lane];
            p.speed = speed;
            if (vx == 0 && vy == 0) {
                p.direction = 0;
            } else {
                double d = f.dir[lane];
                if (f.scalar[lane]) {
                    d = atan2_deg(-vy, vx);
                    if (d < 0) d += 360;
                    if (d >= 360) d -= 360;
                }
                p.direction = d;
                // The cosine and sine of the new direction are the velocity's
                // own, to the last bit or two.
                if (speed < HUGE_VAL) {
                    p.motion_dir = d;
                    p.motion_cos = f.cosine[lane];
                    p.motion_sin = f.sine[lane];
                }
            }
        }
        // The wiggles follow from age and seed; they leave speed and direction be.
        const int64_t age = p.age, seed = p.seed;
        double s2 = p.speed, d2 = p.direction;
        if (t.speed_wiggle != 0) s2 += t.speed_wiggle * tri(double((age + 4 * seed) % 20) / 5);
        if (t.dir_wiggle != 0) d2 += t.dir_wiggle * tri(double((age + 3 * seed) % 24) / 6);
        turn(p, d2);
        p.x += sx + p.motion_cos * s2;
        p.y += sy - p.motion_sin * s2;
    }

    // Deflectors, changers, destroyers and appearance for a moved particle
    // that will sit at index `at`; false when a destroyer removes it.
    [[gnu::always_inline]] bool settle(RParticle& p, const TypeStep& t, size_t at, double xprevious,
                                       double yprevious) {
        for (const RDeflector& d : m_deflectors) {
            if (!in_region(d.region, p)) continue;
            if (d.kind == 1) {
                p.direction = 180 - p.direction;
                if (p.direction < 0) p.direction += 360;
                p.x = 2 * xprevious - p.x;
            } else {
                p.direction = 360 - p.direction;
                p.y = 2 * yprevious - p.y;
            }
            p.speed -= d.friction;
            if (p.speed < 0) p.speed = 0;
        }
        // A changer leaves the position be, so whether a destroyer takes the
        // particle is known now; a changer takes it by its type then, which
        // each changer before sets.
        bool doomed = false;
        for (const RDestroyer& d : m_destroyers)
            if (in_region(d.region, p) &&
                (d.shape == kShapeRectangle || in_shape(d.shape, d.region, p, false))) {
                doomed = true;
                break;
            }
        bool taken = false;
        int32_t type = p.type;
        for (size_t k = 0; k < m_changers.size(); ++k) {
            const RChanger& c = m_changers[k];
            if (type != c.type1 || !in_region(c.region, p) || !in_shape(c.shape, c.region, p, true))
                continue;
            // A doomed particle is changed too, for the draws: into nothing.
            m_taken[k].push_back(doomed ? -1 : static_cast<int64_t>(at));
            type = c.type2;
            taken = true;
        }
        if (doomed) return false;
        if (taken || ((p.age <= 0 || p.life <= 0) && t.colour_draws))
            m_later.push_back(at);
        else
            appear(p, t);
        return true;
    }

    // Changes the particle at index i (-1: one a destroyer takes, for the draws).
    void change(int64_t i, const RChanger& c) {
        RParticle n;
        RParticle& p = i < 0 ? n : m_s.particles[static_cast<size_t>(i)];
        make_particle(*find_type(m_ps, c.type2), c.type2, p.x, p.y, m_rnd, n);
        if (i < 0) return;
        if (c.kind == 0) {
            p = n;
        } else if (c.kind == 1) {
            p.type = c.type2;
            p.angle = n.angle;
            p.colour = n.colour;
            p.alpha = n.alpha;
            p.size = n.size;
            p.subimage = n.subimage;
        } else {
            p.type = c.type2;
            p.speed = n.speed;
            p.direction = n.direction;
        }
    }

    [[gnu::always_inline]] void appear(RParticle& p, const TypeStep& ts) {
        const RParticleType& t = *ts.t;
        p.size += ts.size_incr;
        if (p.size < 0) p.size = 0;
        if (p.age <= 0 || p.life <= 0) {
            p.colour = initial_colour(t, m_rnd);
        } else if (t.colour_mode == ColourMode::Two || t.colour_mode == ColourMode::Three) {
            if (p.type != m_colour_key.type || p.age != m_colour_key.age ||
                p.life != m_colour_key.life) {
                m_colour_key = {p.type, p.age, p.life};
                if (t.colour_mode == ColourMode::Two) {
                    m_memo_colour = merge_color(colour_of(t.colour[0]), colour_of(t.colour[1]),
                                                std::min(double(p.age) / p.life, 1.0));
                } else {
                    const double f = std::min(2.0 * p.age / p.life, 2.0);
                    m_memo_colour =
                        f >= 1 ? merge_color(colour_of(t.colour[1]), colour_of(t.colour[2]), f - 1)
                               : merge_color(colour_of(t.colour[0]), colour_of(t.colour[1]), f);
                }
            }
            p.colour = m_memo_colour;
        }
        if (p.type != m_alpha_key.type || p.age != m_alpha_key.age || p.life != m_alpha_key.life) {
            m_alpha_key = {p.type, p.age, p.life};
            const double e = p.life <= 0 ? 1 : 2.0 * p.age / p.life;
            m_memo_alpha = e >= 1 ? (2 - e) * t.alpha2 + (e - 1) * t.alpha3
                                  : (1 - e) * t.alpha1 + e * t.alpha2;
        }
        p.alpha = m_memo_alpha;
    }

    ParticleState& m_ps;
    RParticleSystem& m_s;
    RandomState& m_rnd;
    std::vector<TypeStep> m_types;
    std::vector<FieldPull> m_pulls;
    static constexpr uint8_t kNoLane = 255;
    static_assert(FieldLanes::kMax < kNoLane);
    std::array<RParticle, FieldLanes::kMax> m_block;
    std::array<uint8_t, FieldLanes::kMax> m_lane;  // each particle's field lane, if any
    std::array<const TypeStep*, FieldLanes::kMax> m_type;
    FieldLanes m_lanes;
    bool m_field = false;
    std::vector<RDeflector> m_deflectors;
    std::vector<RChanger> m_changers;
    std::vector<std::vector<int64_t>> m_taken;  // per changer, the particles it takes
    std::vector<RDestroyer> m_destroyers;
    std::vector<size_t> m_later;  // particles whose appearance waits for the changers
    // Colours of modes 1 and 2 and the alpha are the same for every particle
    // of one type, age and life, and those come in runs.
    struct Key {
        int32_t type = -1, age = 0, life = 0;
    };
    Key m_colour_key, m_alpha_key;
    int32_t m_memo_colour = 0;
    double m_memo_alpha = 1;
};

void update_streams(ParticleState& ps, RParticleSystem& s, RandomState& rnd) {
    for (size_t k = 0; k < s.emitters.size(); ++k) {
        const REmitter e = s.emitters[k];
        if (e.exists && e.stream_number != 0)
            burst_from(ps, s, rnd, e, e.stream_type, e.stream_number);
    }
}

// The shape textures on the device the graphics state draws with now.
void ensure_shape_textures(ParticleState& ps, GraphicsState& g) {
    ShapeSprites& sh = ps.shapes;
    const void* device = g.texture_table.device();
    if (!sh.built || sh.device == device) return;
    // Ids of another device mean nothing in this table: dropped, not freed.
    sh.link.maker = nullptr;
    for (CSprite& s : sh.sprites) s.free_textures();
    sh.device = device;
    if (!device) return;
    sh.link.maker = &g.texture_maker;
    for (CSprite& s : sh.sprites) s.make_textures();
}

}  // namespace

// ---------------------------------------------------------------- types

int32_t create_type(ParticleState& ps) {
    size_t i = 0;
    while (i < ps.types.size() && ps.types[i].exists) ++i;
    if (i == ps.types.size()) ps.types.emplace_back();
    ps.types[i] = RParticleType{};
    ps.types[i].exists = true;
    return static_cast<int32_t>(i);
}

void destroy_type(ParticleState& ps, int32_t id) {
    if (RParticleType* t = find_type(ps, id)) *t = RParticleType{};
}

RParticleType* find_type(ParticleState& ps, int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= ps.types.size()) return nullptr;
    RParticleType& t = ps.types[static_cast<size_t>(id)];
    return t.exists ? &t : nullptr;
}

void clear_type(ParticleState& ps, int32_t id) {
    if (RParticleType* t = find_type(ps, id)) {
        *t = RParticleType{};
        t->exists = true;
    }
}

// ---------------------------------------------------------------- systems

int32_t create_system(ParticleState& ps) {
    build_shape_sprites(ps);
    size_t i = 0;
    while (i < ps.systems.size() && ps.systems[i].exists) ++i;
    if (i == ps.systems.size()) ps.systems.emplace_back();
    ps.systems[i] = RParticleSystem{};
    ps.systems[i].exists = true;
    return static_cast<int32_t>(i);
}

void destroy_system(ParticleState& ps, int32_t id) {
    if (RParticleSystem* s = find_system(ps, id)) *s = RParticleSystem{};
}

RParticleSystem* find_system(ParticleState& ps, int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= ps.systems.size()) return nullptr;
    RParticleSystem& s = ps.systems[static_cast<size_t>(id)];
    return s.exists ? &s : nullptr;
}

const RParticleSystem* find_system(const ParticleState& ps, int32_t id) {
    return find_system(const_cast<ParticleState&>(ps), id);
}

void clear_system(ParticleState& ps, int32_t id) {
    if (RParticleSystem* s = find_system(ps, id)) {
        *s = RParticleSystem{};
        s->exists = true;
    }
}

// ---------------------------------------------------------------- particles

void create_particles(ParticleState& ps, RandomState& rnd, int32_t system, double x, double y,
                      int32_t type, int64_t count) {
    if (RParticleSystem* s = find_system(ps, system)) {
        count_all(ps);
        append_particles(ps, *s, rnd, type, x, y, count, nullptr);
    }
}

void create_particles_colour(ParticleState& ps, RandomState& rnd, int32_t system, double x,
                             double y, int32_t type, int32_t colour, int64_t count) {
    if (RParticleSystem* s = find_system(ps, system)) {
        count_all(ps);
        append_particles(ps, *s, rnd, type, x, y, count, &colour);
    }
}

void clear_particles(ParticleState& ps, int32_t system) {
    RParticleSystem* s = find_system(ps, system);
    if (!s) return;
    // A large array goes back to the heap; a small one is kept for the next burst.
    if (s->particles.capacity() > 65536)
        std::vector<RParticle>().swap(s->particles);
    else
        s->particles.clear();
}

int64_t particle_count(const ParticleState& ps, int32_t system) {
    const RParticleSystem* s = find_system(ps, system);
    return s ? static_cast<int64_t>(s->particles.size()) : 0;
}

void burst(ParticleState& ps, RandomState& rnd, int32_t system, int32_t emitter, int32_t type,
           int64_t number) {
    RParticleSystem* s = find_system(ps, system);
    const REmitter* e = find_element<REmitter>(ps, system, emitter);
    if (!s || !e) return;
    count_all(ps);
    burst_from(ps, *s, rnd, REmitter(*e), type, number);
}

// ---------------------------------------------------------------- the step

void update_system(ParticleState& ps, RandomState& rnd, int32_t system) {
    RParticleSystem* s = find_system(ps, system);
    if (!s) return;
    count_all(ps);
    Step(ps, *s, rnd).run();
    count_all(ps);
    update_streams(ps, *s, rnd);
}

void update_all_automatic(ParticleState& ps, RandomState& rnd) {
    for (size_t i = 0; i < ps.systems.size(); ++i)
        if (ps.systems[i].exists && ps.systems[i].automatic_update)
            update_system(ps, rnd, static_cast<int32_t>(i));
}

// ---------------------------------------------------------------- drawing

void draw_system(ParticleState& ps, GraphicsState& g, const SpriteList& sprites, int32_t system) {
    const RParticleSystem* s = find_system(ps, system);
    if (!s || s->particles.empty()) return;
    ensure_shape_textures(ps, g);
    GraphicsDevice& device = g.device;
    const bool interpolation = device.interpolation();
    device.set_interpolation(true);
    // An additive particle draws with bm_add and leaves bm_normal behind; the
    // switch back waits for the next particle that is not additive, so a run
    // of additive particles goes to the device as one batch.
    bool adding = false;
    auto one = [&](const RParticle& p) {
        const RParticleType& t = slot(ps, p.type);
        const CSprite* sprite = sprites.get(t.sprite);
        if (!sprite) {
            if (t.shape < 0 || t.shape >= kShapeCount || !ps.shapes.built) return;
            sprite = &ps.shapes.sprites[static_cast<size_t>(t.shape)];
        }
        const int32_t count = sprite->subimage_count();
        if (count == 0) return;
        int64_t sub = p.subimage;
        if (t.animate) {
            if (t.stretch) {
                const double f = std::floor(double(count) * p.age / p.life);
                sub += std::isfinite(f) ? static_cast<int64_t>(std::clamp(f, -1e15, 1e15)) : 0;
            } else {
                sub += p.age;
            }
        }
        const int64_t age = p.age, seed = p.seed;
        double angle = p.angle;
        if (t.angle_relative) angle += p.direction;
        if (t.angle_wiggle != 0) angle += t.angle_wiggle * tri(double((age + 2 * seed) % 16) / 4);
        double size = p.size;
        if (t.size_wiggle != 0) size += t.size_wiggle * tri(double((age + seed) % 16) / 4);
        if (t.additive != adding) {
            device.set_blend_mode(t.additive ? 1 : 0);
            adding = t.additive;
        }
        sprite_draw_ext(g, *sprite, sub, s->x + p.x, s->y + p.y, t.xscale * size, t.yscale * size,
                        angle, p.colour, p.alpha);
    };
    if (s->old_to_new)
        for (const RParticle& p : s->particles) one(p);
    else
        for (auto it = s->particles.rbegin(); it != s->particles.rend(); ++it) one(*it);
    if (adding) device.set_blend_mode(0);
    device.set_interpolation(interpolation);
}

void build_shape_sprites(ParticleState& ps) {
    ShapeSprites& sh = ps.shapes;
    if (sh.built) return;
    for (int k = 0; k < kShapeCount; ++k) {
        const std::vector<uint8_t> grey = particle_shape_image(k);
        // The common white base image with the shape's grey as its alpha.
        CBitmap32 image = CBitmap32::blank(kShapeSize, kShapeSize, 0xffffffffu);
        for (size_t i = 0; i < grey.size(); ++i)
            image.pixels[i] = 0x00ffffffu | static_cast<uint32_t>(grey[i]) << 24;
        CSprite& s = sh.sprites[static_cast<size_t>(k)];
        s.set_texture_link(&sh.link);
        s.set_stored(kShapeSize, kShapeSize, 0, {0, 0, kShapeSize - 1, kShapeSize - 1}, {image});
        s.set_origin(kShapeSize / 2, kShapeSize / 2);
        s.set_transparent(false);
        s.set_smooth(false);
        s.set_preload(false);
        s.set_precise(false);
    }
    sh.built = true;
    sh.device = nullptr;  // textures come with the first drawing
}

void release_shape_textures(ParticleState& ps, GraphicsState* g) {
    ShapeSprites& sh = ps.shapes;
    // Freed only on the table that made them; elsewhere the ids are stale.
    if (!g || sh.device != g->texture_table.device()) sh.link.maker = nullptr;
    for (CSprite& s : sh.sprites) s.free_textures();
    sh.link.maker = nullptr;
    sh.device = nullptr;
}

namespace {
// The greatest depth of the existing automatically drawn systems among those
// `take` accepts; -1000000000 when there is none.
template <class Take>
double greatest_depth(const ParticleState& ps, Take take) {
    double best = -1000000000;
    bool any = false;
    for (const RParticleSystem& s : ps.systems)
        if (s.exists && s.automatic_draw && take(s.depth) && (!any || s.depth > best)) {
            best = s.depth;
            any = true;
        }
    return best;
}
}  // namespace

double first_particle_depth(const ParticleState& ps) {
    return greatest_depth(ps, [](double v) { return v == v; });  // a NaN depth is no depth
}

double next_particle_depth(const ParticleState& ps, double d) {
    return greatest_depth(ps, [d](double v) { return v < d; });
}

}  // namespace kx
