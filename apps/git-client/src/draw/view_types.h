// Small shared types of the window's views: which screen is shown, and the
// armed second click of a two-click action.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gitclient {

enum class Screen : uint8_t { Changes = 0, History = 1, Branches = 2 };

// The armed second click of a two-click action.
struct PendingConfirmation {
  enum class Kind : uint8_t { DiscardFileArmed = 0, DiscardHunkArmed = 1, NoneArmed = 2 };
  Kind kind = Kind::NoneArmed;
  std::size_t hunk = 0;  // with DiscardHunkArmed

  static PendingConfirmation none() { return {}; }
  static PendingConfirmation discard_file() { return {Kind::DiscardFileArmed, 0}; }
  static PendingConfirmation discard_hunk(std::size_t h) { return {Kind::DiscardHunkArmed, h}; }
  bool is_discard_file() const { return kind == Kind::DiscardFileArmed; }
  bool is_discard_hunk(std::size_t h) const { return kind == Kind::DiscardHunkArmed && hunk == h; }
  bool operator==(const PendingConfirmation&) const = default;
};

}  // namespace gitclient
