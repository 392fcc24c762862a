/*
 * Runs an App against its Document between frames. deliver and perform hand input to the app and
 * then call settle. settle drains the actions the app queued, records each into the history
 * through the registry, and saves the document when its root differs from the copy taken at
 * construction or at the last save. Notices go out through tell, which drops a text equal to the
 * one sent just before.
 */
#include "ui/app_session.h"

#include <nlohmann/json.hpp>

#include "shell/persist.h"

namespace shell::ui {

// saved_ starts as a copy of the document, so the first settle saves only if something has changed
// since construction.
AppSession::AppSession(App& app, Document& document, const ActionRegistry& registry,
                       persist::DocumentStore* store,
                       std::function<void(const std::string&)> notice)
    : app_(app),
      document_(document),
      registry_(registry),
      store_(store),
      notice_(std::move(notice)),
      saved_(std::make_unique<Document>(document)) {}

AppSession::~AppSession() = default;

void AppSession::tell(const std::string& text) {
  // Only back-to-back repeats are dropped: the sequence A, B, A sends all three.
  if (text == last_notice_) return;
  last_notice_ = text;
  if (notice_) notice_(text);
}

bool AppSession::deliver(const Event& event, double scale, Clipboard* clipboard,
                         Clock::time_point now) {
  EventContext ctx{scale, document_, clipboard, now};
  const bool used = app_.handle_event(event, ctx);
  settle();
  return used;
}

bool AppSession::perform(std::string_view target_id, const ActionRequest& request) {
  const bool used = app_.perform_action(target_id, request);
  settle();
  return used;
}

void AppSession::settle() {
  while (std::optional<RecordedAction> action = app_.take_pending_invocation()) {
    // The type name is copied before the action is moved into record_user_action, so the notice
    // can still name it.
    const std::string type = action->type_name;
    if (auto error = record_user_action(history_, registry_, document_, std::move(*action))) {
      tell("could not record " + type + ": " + error->message);
    }
  }
  // Recording happens even without a store; the early return skips only saving.
  if (store_ == nullptr || document_.root() == saved_->root()) return;
  // A failed save is reported once and not retried until the document
  // changes again.
  if (auto saved = store_->save(document_); !saved) {
    tell("could not save settings: " + saved.error().text());
  }
  *saved_ = document_;
}

}  // namespace shell::ui
