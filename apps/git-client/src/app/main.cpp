#include <malloc.h>

#include <iostream>

#include "app/launch.h"

int main(int argc, char** argv) {
  // The repository readers run on several threads at once; with an allocator
  // arena per thread each keeps the memory it freed, and the process peaks
  // about a quarter higher on a large repository for no gain in speed.
  mallopt(M_ARENA_MAX, 1);
  auto catalogue = gitclient::install_catalogue();
  if (!catalogue) {
    std::cerr << "Git Client locale initialization failed: " << catalogue.error().text() << "\n";
    return 1;
  }
  return shell::run_or_exit(gitclient::make_launch_config(catalogue.value()), argc, argv);
}
