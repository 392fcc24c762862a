// The automation options without a window: --list-resources and --invoke.
// The application is built by the configuration's default factory, then the
// window setup runs against a HeadlessHost that owns the action registry.
#pragma once

#include <iosfwd>
#include <string>

#include "shell/action_registry.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/dispatch.h"
#include "shell/launch.h"
#include "shell/persist.h"

namespace shell {

// The AppHost of a run without a window: remembers the title and owns the
// action registry the window setup fills.
class HeadlessHost : public AppHost {
 public:
  void set_window_title(const std::string& title) override { title_ = title; }
  ActionRegistry& action_registry_mut() override { return registry_; }

  const std::string& title() const { return title_; }
  const ActionRegistry& registry() const { return registry_; }

 private:
  std::string title_;
  ActionRegistry registry_;
};

// Loads the document, runs one app.update, prints the resource tree as JSON
// and a newline to `out`. Returns 0.
int run_list_resources(App& app, persist::DocumentStore& store, std::ostream& out);
int run_list_resources(App& app, persist::DocumentStore& store);

// Loads the document, runs one app.update, finds the resource (depth first)
// and its action, dispatches it (TEXT as its text parameter) through the
// lifecycle dispatch and follows the lifecycle when the operation reports
// progress. Saves the document when it changed. Returns 0 with nothing
// printed on success; on failure prints the message alone on one line to
// `err` and returns 1 (a missing resource or action, or a text the action
// does not take, in the words of `texts`). A document that cannot be saved
// after the action succeeded is a "warning: ..." line on `err`; the status
// stays 0.
int run_invoke(App& app, const ActionRegistry& registry, persist::DocumentStore& store,
               const InvokeRequest& request, std::ostream& err, const LifecycleWait& wait = {},
               const LaunchConfig::ErrorTexts& texts = {});
int run_invoke(App& app, const ActionRegistry& registry, persist::DocumentStore& store,
               const InvokeRequest& request);

// The whole automation run of `request` for `config`: for --invoke first the
// configuration's invoke check (its error fails the run), then the default factory, a
// HeadlessHost through window_setup, the store from persistence_opener (or
// persist::open), then run_list_resources or run_invoke. Returns the exit
// status.
int run_automation(const LaunchConfig& config, const AutomationRequest& request, std::ostream& out,
                   std::ostream& err);
int run_automation(const LaunchConfig& config, const AutomationRequest& request);

}  // namespace shell
