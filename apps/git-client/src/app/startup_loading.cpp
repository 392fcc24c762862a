// Opening large repositories: what the start-up benchmark is told.
#include <fstream>

#include "app/git_client_app.h"

namespace gitclient {

void GitClientApp::note_frame() {
  if (!frame_log_ || logged_settled_) return;
  std::ofstream out(*frame_log_, std::ios::app);
  const auto tell = [&](bool& logged, const char* what) {
    if (logged) return;
    logged = true;
    out << what << '\n';
  };
  tell(logged_content_, "content");
  tell(logged_settled_, "settled");
}

}  // namespace gitclient
