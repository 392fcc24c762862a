/*
 * Runs the headless automation requests: printing the application's resource tree as JSON, or
 * invoking one action on one resource. Both load the settings document and let the application
 * update from it before its resources are read. Invoke then dispatches the action, follows the
 * lifecycle of actions routed to the application, and saves the document only when its root
 * changed. A failure prints one line on the error stream and returns 1.
 */
#include "shell/automation.h"

#include <iostream>

#include <nlohmann/json.hpp>

#include "shell/catalogue.h"
#include "shell/resource_json.h"
#include "shell/resource_tree.h"

namespace shell {

namespace {

// The message on one line: line breaks become blanks.
std::string one_line(std::string_view message) {
  std::string out;
  bool pending_blank = false;
  for (char c : message) {
    if (c == '\n' || c == '\r') {
      // A line break only marks that a blank is due, and only after some text; a run of breaks
      // gives one blank. E.g. "a\n\nb" gives "a b", "a\n b" keeps only its own blank, and a
      // leading or trailing break is dropped.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank && c != ' ') out += ' ';
    pending_blank = false;
    out += c;
  }
  // An empty message, or one made only of line breaks, still prints a reason.
  if (out.empty()) out = "the action failed";
  return out;
}

int report_failure(std::ostream& err, std::string_view message) {
  err << one_line(message) << '\n';
  err.flush();
  return 1;
}

}  // namespace

int run_list_resources(App& app, persist::DocumentStore& store, std::ostream& out) {
  Document document = store.load();
  UpdateContext ctx{document, Clock::now()};
  app.update(ctx);
  out << resource_tree_json(app.resources()) << '\n';
  out.flush();
  // The exit code is 0 only if the stream is still good after writing and flushing.
  return out ? 0 : 1;
}

int run_list_resources(App& app, persist::DocumentStore& store) {
  return run_list_resources(app, store, std::cout);
}

int run_invoke(App& app, const ActionRegistry& registry, persist::DocumentStore& store,
               const InvokeRequest& request, std::ostream& err, const LifecycleWait& wait,
               const LaunchConfig::ErrorTexts& texts) {
  Document document = store.load();
  // An unchanged copy, compared at the end to decide whether anything needs saving.
  const Document loaded = document;
  {
    // Let the application synchronise what it keeps in the document first.
    UpdateContext ctx{document, Clock::now()};
    app.update(ctx);
  }

  const std::optional<Resource> root = app.resources();
  const Resource* resource = root ? find_resource(*root, request.instance_id) : nullptr;
  if (resource == nullptr) {
    return report_failure(err, fill_placeholders(texts.no_resource, {{"id", request.instance_id}}));
  }
  const ActionSpec* action = find_action(*resource, request.action);
  if (action == nullptr) {
    return report_failure(err, fill_placeholders(texts.no_action, {{"id", request.instance_id},
                                                                   {"action", request.action}}));
  }
  // Text given for an action that takes no parameter is refused before anything is dispatched.
  if (request.text && !action->parameter) {
    return report_failure(err,
                          fill_placeholders(texts.takes_no_text, {{"action", request.action}}));
  }

  ActionArgs args;
  args.text_value = request.text;
  const InvocationId invocation = new_invocation_id();
  DispatchReport report =
      dispatch_by_with_context(app, registry, document, *action, args, invocation);
  if (!report.ok()) return report_failure(err, report.error->message);

  // Only actions routed to the application are followed through their lifecycle, under the same
  // invocation id used for dispatch.
  if (report.route == DispatchReport::Route::App) {
    LifecycleResult result = follow_lifecycle(app, document, invocation, nullptr, wait);
    if (result.kind == LifecycleResult::Kind::Failed) {
      return report_failure(err, result.error.message);
    }
  }

  if (document.root() != loaded.root()) {
    // The action itself is done: a settings document that cannot be written
    // (read-only home, full disk) is worth a warning, not a failed run.
    if (auto saved = store.save(document); !saved) {
      err << "warning: "
          << one_line("could not save the settings document: " + saved.error().text()) << '\n';
      err.flush();
    }
  }
  return 0;
}

int run_invoke(App& app, const ActionRegistry& registry, persist::DocumentStore& store,
               const InvokeRequest& request) {
  return run_invoke(app, registry, store, request, std::cerr);
}

int run_automation(const LaunchConfig& config, const AutomationRequest& request, std::ostream& out,
                   std::ostream& err) {
  // The invoke check runs before the application is created; listing resources skips it.
  if (request.kind == AutomationRequest::Kind::Invoke && config.invoke_check) {
    if (std::optional<std::string> why = config.invoke_check()) return report_failure(err, *why);
  }
  std::unique_ptr<App> app = config.default_factory ? config.default_factory() : nullptr;
  if (!app) return report_failure(err, "the program has no application to run");
  HeadlessHost host;
  if (config.window_setup) config.window_setup(host);

  std::unique_ptr<persist::DocumentStore> store = config.persistence_opener
                                                      ? config.persistence_opener(config.app_id)
                                                      : persist::open(config.app_id);
  if (!store) {
    // Without an opened store, a store built from no value and this message is used, so both
    // requests can still run.
    store = std::make_unique<persist::DocumentStore>(std::nullopt,
                                                     "the program keeps no settings document");
  }

  switch (request.kind) {
    case AutomationRequest::Kind::ListResources:
      return run_list_resources(*app, *store, out);
    case AutomationRequest::Kind::Invoke:
      // Invoke uses the headless host's registry as window_setup left it, with a default lifecycle
      // wait.
      return run_invoke(*app, host.registry(), *store, request.invoke, err, {}, config.error_texts);
  }
  // Reached only for a kind value outside the enumerators.
  return 1;
}

int run_automation(const LaunchConfig& config, const AutomationRequest& request) {
  return run_automation(config, request, std::cout, std::cerr);
}

}  // namespace shell
