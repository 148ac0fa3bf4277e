#include "corvane/malloc_arenas.hpp"

#include <malloc.h>

namespace corvane {

// Called at start-up, before any thread: mallopt is not for later.
bool limit_malloc_arenas() {
    return mallopt(M_ARENA_MAX, kMallocArenasMax) == 1;  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace corvane
