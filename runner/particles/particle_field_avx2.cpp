// The field kernel with 256-bit vectors, for processors that have them.
#define KX_FIELD_FUNCTION pull_lanes_avx2
#include "particles/particle_field_body.h"
