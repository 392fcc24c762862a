// The snapshot's relative dates in the user's language.
#include "app/git_client_app.h"

namespace gitclient {

void GitClientApp::localize_snapshot_dates(const LoadedSnapshot& loaded) {
  if (!date_format_) return;
  const int64_t now = loaded.dates_seconds ? *loaded.dates_seconds
                      : wall_clock_        ? wall_clock_()
                                           : system_seconds();
  localize_commit_dates(state_.snapshot.commits, date_format_.get(), now);
}

}  // namespace gitclient
