#pragma once
// The costly part of a particle's motion, done for a block of particles at
// once with vector instructions: the attractors' pull on the velocity, its
// length, its direction in degrees and that direction's cosine and sine.
// Every lane computes exactly what the scalar motion computes, operation for
// operation (no fused multiply-add), so the result does not depend on the
// width of the machine's vectors. Plain data only: the file built with wider
// instructions must not emit any inline function other code could pick up.
#include <cstddef>
#include <cstdint>

namespace kx {

struct FieldPull {
    double x, y, force, distance;
    int32_t kind;  // 0 constant, 1 linear, 2 quadratic
    bool additive;
};

struct FieldLanes {
    static constexpr size_t kMax = 64;  // a multiple of every vector width
    // In: positions and velocities. Out: the pulled velocity, the shift of
    // the attractors that are not additive, the speed, the direction (0 for
    // no velocity) and its cosine and sine (valid where the speed is finite),
    // and whether the direction must come from the scalar arc tangent (an
    // infinite or extreme velocity).
    alignas(64) double px[kMax], py[kMax], vx[kMax], vy[kMax];
    alignas(64) double sx[kMax], sy[kMax], speed[kMax], dir[kMax], cosine[kMax], sine[kMax];
    alignas(64) uint8_t scalar[kMax];
};

// Lanes 0 .. n - 1 (n a multiple of 4, at most kMax).
void pull_lanes(FieldLanes& f, size_t n, const FieldPull* pulls, size_t count);
void pull_lanes_base(FieldLanes& f, size_t n, const FieldPull* pulls, size_t count);
void pull_lanes_avx2(FieldLanes& f, size_t n, const FieldPull* pulls, size_t count);

}  // namespace kx
