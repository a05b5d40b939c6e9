#pragma once
// Trigonometry in degrees for the particle step, which needs a sine, a cosine
// and an arc tangent several times for every particle: the argument is
// reduced exactly by quarter turns (or eighths of the tangent), then short
// polynomials give results within about an ulp of the exact ones. The
// operations are fixed, so every machine computes the same bits, and whole
// quarter turns come out exact (cos 270 is 0, not a rounding of it).
#include <cmath>
#include <cstdint>

namespace kx::particle_math {

inline constexpr double kPi = 0x1.921fb54442d18p+1;
inline constexpr double kDegToRad = 0x1.1df46a2529d39p-6;  // pi / 180
inline constexpr double kRadToDeg = 0x1.ca5dc1a63c1f8p+5;  // 180 / pi

// sin and cos of x radians for |x| a little over pi / 4 at most: Taylor
// series cut where the next term is below half an ulp.
inline void sincos_reduced(double x, double& s, double& c) {
    const double z = x * x;
    s = x +
        x * z *
            (-1.0 / 6 +
             z * (1.0 / 120 + z * (-1.0 / 5040 +
                                   z * (1.0 / 362880 + z * (-1.0 / 39916800 +
                                                            z * (1.0 / 6227020800.0 +
                                                                 z * (-1.0 / 1307674368000.0)))))));
    const double tail =
        z * z *
        (1.0 / 24 +
         z * (-1.0 / 720 +
              z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600 +
                                                            z * (-1.0 / 87178291200.0 +
                                                                 z * (1.0 / 20922789888000.0)))))));
    c = 1 - (0.5 * z - tail);
}

// sin and cos of d degrees.
inline void sincos_deg(double d, double& s, double& c) {
    double r = d;
    int64_t quarter = 0;
    if (!(std::fabs(d) <= 45)) {
        if (!(std::fabs(d) < 0x1p45)) {
            if (!std::isfinite(d)) {
                s = c = d - d;  // NaN
                return;
            }
            r = std::fmod(d, 360.0);  // exact
        }
        const double q = std::nearbyint(r * (1.0 / 90));
        quarter = static_cast<int64_t>(q);
        r -= q * 90;  // exact: q * 90 lies within a factor of two of r
    }
    double sn, cs;
    sincos_reduced(r * kDegToRad, sn, cs);
    switch (quarter & 3) {
        case 0:
            s = sn, c = cs;
            break;
        case 1:
            s = cs, c = -sn;
            break;
        case 2:
            s = -sn, c = -cs;
            break;
        default:
            s = -cs, c = sn;
            break;
    }
}

// atan(k / 8), k = 0 .. 8.
inline constexpr double kAtanEighths[9] = {
    0x0.0p+0,
    0x1.fd5ba9aac2f6ep-4,
    0x1.f5b75f92c80ddp-3,
    0x1.6f61941e4def1p-2,
    0x1.dac670561bb4fp-2,
    0x1.1e00babdefeb4p-1,
    0x1.4978fa3269ee1p-1,
    0x1.700a7c5784634p-1,
    0x1.921fb54442d18p-1,
};

// The angle of (x, y) in degrees, -180 .. 180, as atan2(y, x) gives it.
[[gnu::always_inline]] inline double atan2_deg(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (!(ax < HUGE_VAL && ay < HUGE_VAL) || (ax == 0 && ay == 0))
        return std::atan2(y, x) * kRadToDeg;
    const bool steep = ay > ax;
    double lo = steep ? ax : ay, hi = steep ? ay : ax;  // lo / hi in 0 .. 1
    // Far from 1 both are scaled by a power of two (exactly), so that no
    // step below loses digits to the ends of the range.
    if (hi < 0x1p-900) {
        lo *= 0x1p600, hi *= 0x1p600;
    } else if (hi > 0x1p900) {
        lo *= 0x1p-600, hi *= 0x1p-600;
    }
    // The nearest eighth; a float quotient is near enough to choose it
    // (one of double reals where floats do not reach).
    float q = float(lo) / float(hi);
    if (!(q >= 0 && q <= 1)) q = float(lo / hi);
    const int k = static_cast<int>(q * 8 + 0.5f);
    const double c = k / 8.0;
    // atan(lo / hi) = atan c + atan u, |u| <= about 1/16; for k = 0, u is the quotient.
    const double u = (lo - c * hi) / (hi + c * lo);
    const double z = u * u;
    double a =
        kAtanEighths[k] +
        (u +
         u * z *
             (-1.0 / 3 +
              z * (1.0 / 5 +
                   z * (-1.0 / 7 +
                        z * (1.0 / 9 + z * (-1.0 / 11 +
                                            z * (1.0 / 13 + z * (-1.0 / 15 + z * (1.0 / 17)))))))));
    if (steep) a = kPi / 2 - a;
    if (x < 0) a = kPi - a;
    a *= kRadToDeg;
    return std::signbit(y) ? -a : a;
}

}  // namespace kx::particle_math
