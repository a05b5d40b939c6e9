// The body of the field kernel, built once per instruction set: the file that
// includes it names the function (KX_FIELD_FUNCTION). Four lanes of GCC
// vector types; the compiler maps them onto whatever vectors the file is
// built for. Internal names only, and no inline function of a header called,
// so that the builds do not mix.
#include "particles/particle_field.h"
#include "particles/particle_math.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kx {
namespace {

// Four doubles fill 32 bytes. Comparisons of v4d yield v4l lanes of all ones or zero, which pick
// uses as masks. v4f and v4i carry the four-lane float quotient and its rounded index.
typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

using particle_math::kAtanEighths;
using particle_math::kPi;
using particle_math::kRadToDeg;

[[gnu::always_inline]] inline v4d splat(double v) {
    return v4d{v, v, v, v};
}
// A bitwise select: lanes whose mask is all ones take a, and zero lanes take b.
[[gnu::always_inline]] inline v4d pick(v4l m, v4d a, v4d b) {
    return (v4d)(((v4l)a & m) | ((v4l)b & ~m));
}
// memcpy makes the load independent of alignment. i advances by 4, so each call covers lanes i ..
// i + 3.
[[gnu::always_inline]] inline v4d load(const double* p) {
    v4d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(double* p, v4d v) {
    __builtin_memcpy(p, &v, sizeof v);
}
// Square root is correctly rounded on every path, so each branch gives the same bits as the scalar
// code.
[[gnu::always_inline]] inline v4d root(v4d v) {
#if defined(__AVX__)
    return (v4d)_mm256_sqrt_pd((__m256d)v);
#elif defined(__SSE2__)
    const __m128d lo = _mm_sqrt_pd(__m128d{v[0], v[1]}), hi = _mm_sqrt_pd(__m128d{v[2], v[3]});
    return v4d{lo[0], lo[1], hi[0], hi[1]};
#else
    return v4d{__builtin_sqrt(v[0]), __builtin_sqrt(v[1]), __builtin_sqrt(v[2]),
               __builtin_sqrt(v[3])};
#endif
}

}  // namespace

void KX_FIELD_FUNCTION(FieldLanes& f, size_t n, const FieldPull* pulls, size_t count) {
    const v4d zero = splat(0);
    // INT64_MIN in every lane is the sign bit alone, used for absolute values and sign tests.
    const v4l sign = v4l{} + INT64_MIN;
    for (size_t i = 0; i < n; i += 4) {
        const v4d px = load(f.px + i), py = load(f.py + i);
        v4d vx = load(f.vx + i), vy = load(f.vy + i), sx = zero, sy = zero;
        for (size_t a = 0; a < count; ++a) {
            const FieldPull& at = pulls[a];
            const v4d dist = splat(at.distance);
            const v4d dx = splat(at.x) - px, dy = splat(at.y) - py;
            const v4d r = root(dx * dx + dy * dy);
            // A pull acts only where the distance is at most at.distance and not zero. At r = 0, g
            // is infinite or NaN, but pick discards it.
            const v4l on = ~(r > dist) & ~(r == zero);
            v4d g = splat(at.force) / r;
            if (at.kind == 1) {
                // Linear scales g by (dist - r) / dist, and quadratic scales it by that ratio
                // squared. For example, dist 100 and r 25 give 0.75 and 0.5625.
                g = g * ((dist - r) / dist);
            } else if (at.kind == 2) {
                const v4d k = (dist - r) / dist;
                g = g * (k * k);
            }
            // Additive pulls change the velocity itself. The others are summed into sx and sy and
            // stored as the shift.
            if (at.additive) {
                vx = pick(on, vx + dx * g, vx);
                vy = pick(on, vy + dy * g, vy);
            } else {
                sx = pick(on, sx + dx * g, sx);
                sy = pick(on, sy + dy * g, sy);
            }
        }
        const v4d speed = root(vx * vx + vy * vy);
        const v4l still = (vx == zero) & (vy == zero);
        // The direction: atan2(-vy, vx) in degrees, 0 .. 360.
        const v4d y = -vy, x = vx;
        const v4d ax = (v4d)((v4l)x & ~sign), ay = (v4d)((v4l)y & ~sign);
        const v4d huge = splat(__builtin_huge_val());
        // NaN fails both comparisons with huge, so NaN lanes are flagged together with infinite
        // ones.
        v4l odd = ~((ax < huge) & (ay < huge));
        const v4l steep = ay > ax;
        // Swapping so that lo ≤ hi keeps lo / hi in 0 .. 1. Steep lanes are mirrored back later
        // with pi / 2 - d.
        const v4d lo = pick(steep, ax, ay), hi = pick(steep, ay, ax);
        odd |= (hi < splat(0x1p-900)) | (hi > splat(0x1p900));
        // The float quotient only chooses k = round(8q) and c = k / 8. The angle then comes from
        // atan(lo / hi) = atan(c) + atan(u), with u computed in double, so the float's error does
        // not reach the result.
        const v4f q = __builtin_convertvector(lo, v4f) / __builtin_convertvector(hi, v4f);
        const v4i q_ok = (q >= v4f{} + 0.0f) & (q <= v4f{} + 1.0f);
        odd |= ~__builtin_convertvector(q_ok, v4l);
        const v4i k = __builtin_convertvector(q * 8.0f + 0.5f, v4i);
        const v4d c = __builtin_convertvector(k, v4d) / 8.0;
        const v4d u = (lo - c * hi) / (hi + c * lo);
        const v4d z = u * u;
        v4d t;
        for (int l = 0; l < 4; ++l)
            t[l] = kAtanEighths[static_cast<uint32_t>(k[l]) <= 8 ? k[l] : 0];
        // The odd-power series for atan(u) runs up to u^17. Since c is the nearest eighth, u stays
        // small.
        v4d d =
            t +
            (u + u * z *
                     (-1.0 / 3 +
                      z * (1.0 / 5 +
                           z * (-1.0 / 7 +
                                z * (1.0 / 9 +
                                     z * (-1.0 / 11 +
                                          z * (1.0 / 13 + z * (-1.0 / 15 + z * (1.0 / 17)))))))));
        d = pick(steep, kPi / 2 - d, d);
        d = pick(x < zero, kPi - d, d);
        d = d * kRadToDeg;
        // The sign is tested on y's bits, so -0.0 is negated too. The two following picks wrap the
        // result into 0 .. 360.
        d = pick((v4l)y < 0, -d, d);
        d = pick(d < zero, d + 360.0, d);
        d = pick(d >= splat(360), d - 360.0, d);
        d = pick(still, zero, d);
        // inv is infinite where the speed is 0.
        const v4d inv = 1.0 / speed;
        store(f.vx + i, vx);
        store(f.vy + i, vy);
        store(f.sx + i, sx);
        store(f.sy + i, sy);
        store(f.speed + i, speed);
        store(f.dir + i, d);
        store(f.cosine + i, vx * inv);
        store(f.sine + i, -vy * inv);
        // Still lanes already have direction 0, so they are never handed to the scalar arc
        // tangent.
        odd &= ~still;
        for (int l = 0; l < 4; ++l) f.scalar[i + l] = odd[l] != 0;
    }
}

}  // namespace kx
