#pragma once

namespace platform {

// Every thread allocates from one heap, so that memory one thread frees another reuses: with a
// heap per thread, the buffers workers fill and the updater frees pile up as resident memory.
// Called once at start, before any thread.
void useOneHeap();

}  // namespace platform
