// The shape images are computed, not stored: each is a small formula over the
// pixel's distance and direction from the centre, and the mottled ones use a
// fixed value noise, so every run builds the very same pixels.
#include "particles/particle_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kx {
namespace {

// Used to turn degrees into radians in bar, star, spark and snow, and the atan2 angle into a
// fraction of a turn in explosion.
constexpr double kPi = std::numbers::pi;

// Rounds to the nearest grey level and caps it at 255: 127.5 gives 128 and 300 gives 255. Zero,
// negative values and NaN give 0, because !(v > 0) is true for each of them.
uint8_t level(double v) {
    if (!(v > 0)) return 0;
    return static_cast<uint8_t>(std::min(255.0, std::floor(v + 0.5)));
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Distance of pixel (x, y) from the centre pixel.
double radius(int x, int y) {
    // The centre is pixel (32, 32), so pixel (35, 36) lies at distance 5.
    const double dx = x - 32, dy = y - 32;
    return std::sqrt(dx * dx + dy * dy);
}

// Value noise: a hash on the integer lattice, blended smoothly between points.
double lattice(int64_t ix, int64_t iy, uint32_t seed) {
    // The multiplications are on uint32_t, so they wrap modulo 2^32. The xor-shifts then mix the
    // high bits into the low ones. Dividing by 2^32 puts the result in [0, 1).
    uint32_t h = static_cast<uint32_t>(ix) * 374761393u + static_cast<uint32_t>(iy) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return h / 4294967296.0;
}
// Smoothstep: it maps 0 to 0 and 1 to 1 with zero slope at both ends, so the blended noise shows
// no creases along lattice lines. For example, 0.25 gives 0.15625.
double smooth(double t) {
    return t * t * (3 - 2 * t);
}
// cell is the lattice spacing in pixels. The four corner values are blended with smoothed weights,
// so the result stays between their extremes, within [0, 1). For x = 20 and cell 16, fx is 1.25,
// ix is 1 and tx is smooth(0.25) = 0.15625.
double noise(double x, double y, double cell, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double tx = smooth(fx - ix), ty = smooth(fy - iy);
    const auto i = static_cast<int64_t>(ix), j = static_cast<int64_t>(iy);
    const double a = lattice(i, j, seed), b = lattice(i + 1, j, seed);
    const double c = lattice(i, j + 1, seed), d = lattice(i + 1, j + 1, seed);
    const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}
// Three octaves, in 0 .. 1.
double fractal(double x, double y, uint32_t seed) {
    // The weights 0.5, 0.3 and 0.2 sum to 1, which keeps the sum in 0 .. 1. Each octave halves the
    // cell and uses its own seed.
    return noise(x, y, 16, seed) * 0.5 + noise(x, y, 8, seed + 1) * 0.3 +
           noise(x, y, 4, seed + 2) * 0.2;
}
// Noise around a circle: t in 0 .. n wraps.
double ring_noise(double t, int n, uint32_t seed) {
    // The ((k % n) + n) % n form keeps indices non-negative, since % keeps the sign of k. The last
    // interval then blends back into index 0: for n = 12 and t = 11.5, a comes from index 11 and b
    // from index 0, so the value is continuous all the way round.
    const double i = std::floor(t);
    const double f = smooth(t - i);
    const auto k = static_cast<int64_t>(i);
    const double a = lattice(((k % n) + n) % n, 0, seed);
    const double b = lattice((((k + 1) % n) + n) % n, 0, seed);
    return a + (b - a) * f;
}

// A bar from the centre (cx, cy) in direction deg (counter-clockwise, y up on
// screen): full within half_width of its axis, fading to nothing one pixel
// further, over 0 .. length along it.
double bar(double dx, double dy, double deg, double length, double half_width) {
    // uy negates the sine because image y grows downward. t is the distance along the axis and d
    // the distance across it. For half_width 2, a pixel at d = 2.5 gets 0.5.
    const double ux = std::cos(deg * kPi / 180), uy = -std::sin(deg * kPi / 180);
    const double t = dx * ux + dy * uy;
    const double d = std::fabs(dx * uy - dy * ux);
    if (t < -half_width || t > length + 1) return 0;
    return clamp01(half_width + 1 - d) * clamp01(length + 1 - t);
}

// Even-odd rule: each edge that a rightward ray from (px, py) crosses flips the result. The
// straddle test skips horizontal edges, so the division never divides by zero. j starts at the
// last vertex, which closes the polygon.
bool inside_polygon(double px, double py, const double* xs, const double* ys, int n) {
    bool in = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        if ((ys[i] > py) != (ys[j] > py) &&
            px < (xs[j] - xs[i]) * (py - ys[i]) / (ys[j] - ys[i]) + xs[i])
            in = !in;
    }
    return in;
}

double pixel_shape(int x, int y) {
    const int dx = std::abs(x - 32), dy = std::abs(y - 32);
    if (dx == 0 && dy == 0) return 255;
    if (dx + dy == 1) return 138;
    if (dx == 1 && dy == 1) return 64;
    if ((dx == 2 && dy == 0) || (dx == 0 && dy == 2)) return 32;
    return 0;
}

// The centre lies between pixels, at 31.5. The disk is full inside radius 27, and two steps of 192
// and 128 soften its edge.
double disk(int x, int y) {
    const double dx = x - 31.5, dy = y - 31.5;
    const double d = std::sqrt(dx * dx + dy * dy);
    return d < 27 ? 255 : d < 28 ? 192 : d < 29 ? 128 : 0;
}

// Covers columns and rows 3 .. 60, with a one-pixel border at half level.
double square(int x, int y) {
    if (x < 3 || x > 60 || y < 3 || y > 60) return 0;
    return x == 3 || x == 60 || y == 3 || y == 60 ? 128 : 255;
}

double line(int x, int y) {
    static constexpr std::array<int, 11> kRows = {76,  178, 255, 255, 255, 255,
                                                  255, 255, 229, 127, 25};
    static constexpr std::array<int, 4> kEnds = {51, 102, 153, 204};
    if (y < 27 || y > 37 || x < 4 || x > 59) return 0;
    // Columns 4 and 59 have from_end 0. Row 29 (255) at x = 5 (from_end 1, end level 102) gives
    // 255 * 102 / 255 = 102.
    const int from_end = std::min(x - 4, 59 - x);
    const int col = from_end < 4 ? kEnds[static_cast<size_t>(from_end)] : 255;
    return double(kRows[static_cast<size_t>(y - 27)]) * col / 255;
}

double star(int x, int y) {
    constexpr double cx = 33, cy = 33, outer = 28, inner = outer * 0.381966;
    double xs[10], ys[10];
    // Ten vertices, 36 degrees apart, alternate between the outer and inner radius, starting
    // straight up at 90 degrees; y is flipped for the image.
    for (int k = 0; k < 10; ++k) {
        const double a = (90 + 36 * k) * kPi / 180;
        const double rr = k % 2 ? inner : outer;
        xs[k] = cx + rr * std::cos(a);
        ys[k] = cy - rr * std::sin(a);
    }
    if (!inside_polygon(x, y, xs, ys, 10)) return 0;
    const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // Falls linearly from 230 at the star's centre to 185 at distance outer, below which it is
    // clamped.
    return std::clamp(230 - 45 * d / outer, 185.0, 230.0);
}

double circle(int x, int y) {
    const double e = radius(x, y) - 26.03;
    // A Gaussian band that peaks at 215 on radius 26.03. Two pixels off it (e = 2) it is 215 *
    // exp(-1.4), about 53.
    return 215 * std::exp(-0.35 * e * e);
}

double ring(int x, int y) {
    const double r = radius(x, y);
    // Rises as the cube of r / 24 to 225 at r = 24, so r = 12 gives about 28. It then falls
    // linearly to 0 at r = 28.
    if (r <= 24) return 225 * (r / 24) * (r / 24) * (r / 24);
    return r < 28 ? 225 * (28 - r) / 4 : 0;
}

double sphere(int x, int y) {
    const double r = radius(x, y);
    return r < 30 ? 245 * (1 - r / 30) : 0;
}

double flare(int x, int y) {
    // 407 at the centre is clamped to 253. The floor of 8 leaves even the corners faintly covered.
    return std::clamp(407 * std::exp(-0.121 * radius(x, y)), 8.0, 253.0);
}

double spark(int x, int y) {
    static constexpr double kTurn[12] = {0, 7, -5, 4, -8, 3, 6, -4, 5, -6, 2, -3};
    static constexpr double kLength[12] = {28, 17, 23, 14, 26, 19, 25, 15, 27, 18, 21, 16};
    const double dx = x - 32, dy = y - 32, r = radius(x, y);
    // The core is full up to r = 2 and gone at r = 6.
    double v = r <= 2 ? 1 : clamp01(1 - (r - 2) / 4);
    for (int k = 0; k < 12; ++k) {
        // The rays are spaced 30 degrees apart, each bent by kTurn. Each ray fades linearly over
        // its kLength and across 1.2 pixels, and only pixels ahead of the centre (t >= 0) belong
        // to it. The brightest of core and rays is kept.
        const double deg = 30 * k + kTurn[k];
        const double ux = std::cos(deg * kPi / 180), uy = -std::sin(deg * kPi / 180);
        const double t = dx * ux + dy * uy;
        if (t < 0 || t > kLength[k]) continue;
        const double d = std::fabs(dx * uy - dy * ux);
        v = std::max(v, (1 - t / kLength[k]) * clamp01(1 - d / 1.2));
    }
    return 255 * v;
}

double explosion(int x, int y) {
    const double dx = x - 32, dy = y - 32, r = radius(x, y);
    // turn is the direction as a fraction 0 .. 1 of a full turn. ring_noise over 12 wrapping
    // points moves the edge between 25 and 30 pixels without a seam at the wrap.
    const double turn = std::atan2(dy, dx) / (2 * kPi) + 0.5;
    const double edge = 27.5 + 2.5 * (2 * ring_noise(turn * 12, 12, 21) - 1);
    const double mottle = std::clamp(195 + 24 * (2 * fractal(x, y, 31) - 1), 180.0, 210.0);
    return mottle * clamp01((edge - r) / 3);
}

// Faded over the last pixels of each side, so a quad's edges never show.
double cloud(int x, int y) {
    const double n = fractal(x, y, 11);
    const double border = std::min({x, 63 - x, y, 63 - y});
    // Noise below 0.45 is empty, and the rise above it is doubled and capped at 1. The border
    // factor is 0.1 on the outermost pixels and reaches 1 at border 9.
    return 110 * std::min(1.0, std::max(0.0, (n - 0.45) / 0.55) * 2) * clamp01((border + 1) / 10);
}

double smoke(int x, int y) {
    const double dx = x - 32, dy = y - 32;
    // The Gaussian blob is 215 at the centre, and fractal noise varies it by up to 12 percent
    // either way.
    const double blob = 215 * std::exp(-(dx * dx + dy * dy) / 292);
    return blob * (1 + 0.12 * (2 * fractal(x, y, 41) - 1));
}

double snow(int x, int y) {
    const double dx = x - 32, dy = y - 32, r = radius(x, y);
    // The central disc is full within radius 12 and gone at 13. Six arms of length 25.5 start at
    // 90 degrees, 60 degrees apart.
    double v = clamp01(13 - r);
    for (int k = 0; k < 6; ++k) {
        const double deg = 90 + 60 * k;
        v = std::max(v, bar(dx, dy, deg, 25.5, 2));
        // Two short branches off each arm, pointing outwards.
        const double bx = dx - 17 * std::cos(deg * kPi / 180);
        const double by = dy + 17 * std::sin(deg * kPi / 180);
        v = std::max(v, bar(bx, by, deg + 45, 6, 1));
        v = std::max(v, bar(bx, by, deg - 45, 6, 1));
    }
    return 255 * v;
}

using ShapeFn = double (*)(int, int);
// Indexed by pt_shape_* number.
constexpr ShapeFn kShapes[kShapeCount] = {pixel_shape, disk,  square, line,  star,
                                          circle,      ring,  sphere, flare, spark,
                                          explosion,   cloud, smoke,  snow};

}  // namespace

std::vector<uint8_t> particle_shape_image(int shape) {
    // An out-of-range shape returns an empty vector, not an image. Otherwise each pixel goes to
    // index y * kShapeSize + x, row by row.
    if (shape < 0 || shape >= kShapeCount) return {};
    std::vector<uint8_t> out(static_cast<size_t>(kShapeSize) * kShapeSize);
    const ShapeFn f = kShapes[shape];
    for (int y = 0; y < kShapeSize; ++y)
        for (int x = 0; x < kShapeSize; ++x)
            out[static_cast<size_t>(y) * kShapeSize + static_cast<size_t>(x)] = level(f(x, y));
    return out;
}

}  // namespace kx
