// Input events as the shell hands them to the application.
// Positions are in device pixels; the application divides them by the scale.
#pragma once

#include <cstdint>
#include <string>

#include "shell/geometry.h"

namespace shell {

enum class EventKind : uint8_t {
  KeyPress = 0,
  KeyRelease = 1,
  PointerMove = 2,
  PointerPress = 3,
  PointerRelease = 4,
  Wheel = 5,
  // Input-method composition: `text` is the pre-edit string (empty ends it).
  ImePreedit = 6,
  // Input-method commit: `text` is the committed string.
  ImeCommit = 7,
  FocusOut = 8,
  // The window got the keyboard focus back (the user returned to it).
  FocusIn = 9,
};

enum class Key : uint16_t {
  None = 0,  // a character key: see `text`
  Enter = 1,
  Escape = 2,
  Tab = 3,
  Backspace = 4,
  Delete = 5,
  ArrowLeft = 6,
  ArrowRight = 7,
  ArrowUp = 8,
  ArrowDown = 9,
  Home = 10,
  End = 11,
  PageUp = 12,
  PageDown = 13,
  F5 = 14,
  // The context menu key, and F10 (Shift+F10 opens a context menu too).
  Menu = 15,
  F10 = 16,
};

enum class MouseButton : uint8_t { None = 0, Primary = 1, Secondary = 2, Middle = 3 };

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

struct Event {
  EventKind kind = EventKind::KeyPress;
  // Keys.
  Key key = Key::None;
  std::string text;  // the character(s) of a character key; IME text
  Modifiers modifiers;
  bool is_repeat = false;
  // Pointer and wheel, in device pixels.
  Point position;
  MouseButton button = MouseButton::None;
  int click_count = 1;
  // Wheel: pixel deltas when the device reports them, else line deltas
  // (positive y = content moves down, i.e. the user scrolls up).
  bool has_pixel_delta = false;
  Point pixel_delta;
  Point line_delta;
};

}  // namespace shell
