#include <iostream>

#include "app/launch.h"

int main(int argc, char** argv) {
  auto catalogue = gitclient::install_catalogue();
  if (!catalogue) {
    std::cerr << "Git Client locale initialization failed: " << catalogue.error().text() << "\n";
    return 1;
  }
  return shell::run_or_exit(gitclient::make_launch_config(catalogue.value()), argc, argv);
}
