#include "corvane/malloc_arenas.hpp"

#include <malloc.h>

namespace corvane {

bool limit_malloc_arenas() { return mallopt(M_ARENA_MAX, kMallocArenasMax) == 1; }

}  // namespace corvane
