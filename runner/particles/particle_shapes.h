#pragma once
// The built-in particle shapes: fourteen 64 x 64 grey-level images (0 black,
// 255 white) centred on pixel (32, 32). A shape sprite is pure white whose
// alpha is its shape's grey level, so a particle takes its colour from its
// type and its coverage from the shape.
#include <cstdint>
#include <vector>

namespace kx {

inline constexpr int kShapeCount = 14;  // pt_shape_pixel (0) .. pt_shape_snow (13)
inline constexpr int kShapeSize = 64;

// Row by row, kShapeSize * kShapeSize grey levels; empty outside 0 .. 13.
std::vector<uint8_t> particle_shape_image(int shape);

}  // namespace kx
