#pragma once
// The particles subsystem: particle types and systems, their update after the
// end step, their place in the room's depth merge, and the ready-made effects.
#include "core/subsystem.h"
#include "particles/particle_main.h"

namespace kx {

class FunctionTable;

extern const Subsystem kParticleSubsystem;

// part_*, effect_* built-in functions.
void register_function_particles(FunctionTable& table);

}  // namespace kx
