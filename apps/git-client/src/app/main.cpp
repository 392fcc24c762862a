#include <malloc.h>

#include <iostream>

#include "app/launch.h"

int main(int argc, char** argv) {
  // The repository readers run on several threads at once; with an allocator
  // arena per thread each keeps the memory it freed, and the process peaks
  // up to a quarter higher on a large repository. Two arenas keep most of
  // that; one would make the readers wait on each other's allocations
  // (about a fifth slower to the first frame with content).
  mallopt(M_ARENA_MAX, 2);
  auto catalogue = gitclient::install_catalogue();
  if (!catalogue) {
    std::cerr << "Git Client locale initialization failed: " << catalogue.error().text() << "\n";
    return 1;
  }
  return shell::run_or_exit(gitclient::make_launch_config(catalogue.value()), argc, argv);
}
