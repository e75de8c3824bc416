#include "platform/heap.h"

namespace platform {

void useOneHeap() {
    // The C runtime allocates from the one process heap already.
}

}  // namespace platform
