/*
 * Chooses the field kernel at run time: the AVX2 build if it was compiled in and the processor
 * reports AVX2, otherwise the base build.
 */
#include "particles/particle_field.h"

#define KX_FIELD_FUNCTION pull_lanes_base
#include "particles/particle_field_body.h"

namespace kx {

void pull_lanes(FieldLanes& f, size_t n, const FieldPull* pulls, size_t count) {
#if defined(KX_FIELD_AVX2)
    if (__builtin_cpu_supports("avx2")) return pull_lanes_avx2(f, n, pulls, count);
#endif
    pull_lanes_base(f, n, pulls, count);
}

}  // namespace kx
