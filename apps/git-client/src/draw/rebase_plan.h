// The interactive rebase list being edited on the history screen: the
// commits above a base, oldest first as git's todo list has them, each with
// its action. Plain data shared by the application state and the views.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

// The values match the engine's TodoAction.
enum class PlanAction : uint8_t { Pick = 0, Reword = 1, Edit = 2, Squash = 3, Fixup = 4, Drop = 5 };

inline constexpr std::array<std::string_view, 6> PLAN_ACTION_NAMES = {"pick",   "reword", "edit",
                                                                      "squash", "fixup",  "drop"};

inline std::string_view plan_action_name(PlanAction action) {
  return PLAN_ACTION_NAMES[static_cast<std::size_t>(action)];
}

struct RebasePlanRow {
  std::string id;  // full id
  std::string summary;
  PlanAction action = PlanAction::Pick;

  friend bool operator==(const RebasePlanRow&, const RebasePlanRow&) = default;
};

struct RebasePlan {
  std::string base;  // full id of the commit the rows go onto
  std::string head;  // full id of HEAD when the list was made
  std::vector<RebasePlanRow> rows;
  std::size_t selected = 0;
  // The row the pointer holds (pressed on it, not yet released): moving the
  // pointer over another row moves it there.
  std::optional<std::size_t> dragging;

  friend bool operator==(const RebasePlan&, const RebasePlan&) = default;
};

// The plan as git's todo list text ("pick <id> <summary>" lines).
inline std::string plan_todo_text(const RebasePlan& plan) {
  std::string out;
  for (const RebasePlanRow& row : plan.rows)
    out += std::string(plan_action_name(row.action)) + " " + row.id + " " + row.summary + "\n";
  return out;
}

}  // namespace gitclient
