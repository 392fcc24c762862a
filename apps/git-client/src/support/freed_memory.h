// Returning memory the process freed to the system.
#pragma once

namespace gitclient {

// Hands the pages of memory freed so far back to the system. The allocator
// keeps what a burst of work freed (each thread's arena, in pieces between
// live blocks) and counts it as the process's until it is reused; after the
// repository is read, that is most of what the reading used. Takes a few
// milliseconds (about 2 ms for 30 MiB freed, 8 ms for 100 MiB).
void return_freed_memory();

}  // namespace gitclient
