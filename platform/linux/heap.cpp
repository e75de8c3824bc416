#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void useOneHeap() {
    // glibc gives threads heaps ("arenas") of their own by default.
    mallopt(M_ARENA_MAX, 1);
}

}  // namespace platform
