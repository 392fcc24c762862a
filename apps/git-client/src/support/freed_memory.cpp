/*
 * Hands heap pages the allocator has freed back to the system.
 */
#include "support/freed_memory.h"

#include <malloc.h>

namespace gitclient {

void return_freed_memory() {
  malloc_trim(0);
}

}  // namespace gitclient
