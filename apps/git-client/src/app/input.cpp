// Keys, pointer and semantic actions.
#include "app/git_client_app.h"

namespace gitclient {

bool GitClientApp::handle_event(const shell::Event&, shell::EventContext&) { return false; }

bool GitClientApp::perform_action(std::string_view, const shell::ActionRequest&) { return false; }

}  // namespace gitclient
