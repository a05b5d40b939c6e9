#pragma once
// The ready-made effects: twelve kinds in three sizes, drawn by two particle
// systems of their own, one below everything (depth 100000) and one above
// (depth -100000).
#include <cstdint>

namespace kx {

struct Runtime;
struct ParticleState;

// size 0 small, 2 large, any other medium; a kind outside 0 .. 11 does nothing.
void effect_create(Runtime& r, bool above, int64_t kind, double x, double y, int64_t size,
                   int32_t colour);
// Empties both effect systems (their types and settings stay).
void effect_clear(ParticleState& ps);

}  // namespace kx
