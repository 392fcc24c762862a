// What the window and headless frames do around an application between
// frames: deliver events with their context, record the user actions the
// application reports, and keep the document store in step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/action_history.h"
#include "shell/action_registry.h"
#include "shell/app.h"
#include "shell/document.h"

namespace shell::persist {
class DocumentStore;
}

namespace shell::ui {

class AppSession {
 public:
  // `store` may be null (nothing is saved). Notices (save failures, rejected
  // actions) go to `notice`, once per distinct text.
  AppSession(App& app, Document& document, const ActionRegistry& registry,
             persist::DocumentStore* store, std::function<void(const std::string&)> notice = {});
  ~AppSession();

  App& app() { return app_; }
  Document& document() { return document_; }

  // Hands an event to the application, then settles. Returns whether the
  // application used it.
  bool deliver(const Event& event, double scale, Clipboard* clipboard, Clock::time_point now);
  // A semantic action on a control, then settles.
  bool perform(std::string_view target_id, const ActionRequest& request);
  // Records every pending user action (applying its document effect) and
  // saves the document when it changed since the last save.
  void settle();

  const ActionHistory& history() const { return history_; }

 private:
  void tell(const std::string& text);

  App& app_;
  Document& document_;
  const ActionRegistry& registry_;
  persist::DocumentStore* store_;
  std::function<void(const std::string&)> notice_;
  ActionHistory history_;
  std::unique_ptr<Document> saved_;  // the document as last loaded or saved
  std::string last_notice_;
};

}  // namespace shell::ui
