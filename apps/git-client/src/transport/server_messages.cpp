/*
 * Collects what a server prints outside the protocol into a bounded list of lines guarded by one
 * mutex. Bytes from the sideband and from standard error each build up in their own Source's
 * partial line. A newline hands that line to keep(), which strips control characters, drops empty
 * lines and sideband progress lines, prefixes sideband lines with "remote: " and evicts the oldest
 * line once SERVER_MESSAGE_LINES are held. lines() returns a copy that also carries each source's
 * unfinished line, filtered the same way, so text cut off by a failure still shows.
 */
#include "transport/server_messages.h"

#include "support/utf8.h"

namespace gitclient {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// git's own progress and summary lines ("Counting objects: 100% (3/3), done.",
// "Enumerating objects: 5, done.", "Total 3 (delta 0), reused 0 (delta 0)").
bool is_progress_line(std::string_view line) {
  // The summary line has no "label: number" shape, so it is recognised by its own words; "Total 3
  // (delta 0), reused 0 (delta 0)" matches here.
  if (line.starts_with("Total ") && line.find("(delta ") != std::string_view::npos) return true;
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  // The label before ": " may hold only ASCII letters and spaces, so a label with digits or
  // punctuation, such as a path, never counts as progress.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ')) return false;
  }
  std::string_view rest = line.substr(colon + 2);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty() || !is_digit(rest.front())) return false;
  std::size_t i = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i;
  rest.remove_prefix(i);
  // After the number only "% (" or an exact ", done." counts: "Counting objects: 100% (3/3),
  // done." continues with "% (", "Enumerating objects: 5, done." ends with exactly ", done.",
  // while "Resolving: 5 files" is kept.
  return rest.starts_with("% (") || rest == ", done.";
}

// Terminal escape sequences ("ESC [ … letter") and other control characters
// become nothing; tabs become spaces.
std::string printable(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // A sequence is ESC, '[', parameters, then a final byte in '@'..'~'. The while loop stops on
    // that final byte and the for loop's ++i skips it; an unterminated sequence swallows the rest
    // of the text.
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
    } else if (c == '\t') {
      out.push_back(' ');
    } else if (u >= 0x20 && u != 0x7f) {
      // Bytes from 0x80 up pass because they are at least 0x20, so multibyte UTF-8 survives; only
      // C0 controls and DEL are dropped.
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Trailing spaces, including those made from tabs, are trimmed, so a line of blanks becomes
  // empty and keep() or lines() drops it.
  return out;
}

}  // namespace

void ServerMessages::add_sideband(std::string_view bytes) {
  // add() and keep() touch the shared sources and lines without locking, so each public entry
  // point takes the mutex once around them.
  std::lock_guard lock(mutex_);
  add(sideband_, bytes, true);
}

void ServerMessages::add_stderr(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  add(stderr_, bytes, false);
}

// Lines longer than SERVER_MESSAGE_LINE_BYTES keep their first bytes; later bytes are dropped
// until the next newline or CR resets the partial line.
void ServerMessages::add(Source& source, std::string_view bytes, bool sideband) {
  for (const char c : bytes) {
    if (c == '\n') {
      // clear() after the move puts partial back into a known empty state before the next byte is
      // appended.
      keep(std::move(source.partial), sideband);
      source.partial.clear();
    } else if (c == '\r') {
      // A progress update that the next one overwrites on a terminal.
      source.partial.clear();
    } else if (source.partial.size() < SERVER_MESSAGE_LINE_BYTES) {
      source.partial.push_back(c);
    }
  }
}

void ServerMessages::keep(std::string line, bool sideband) {
  std::string text = printable(line);
  if (text.empty() || (sideband && is_progress_line(text))) return;
  if (sideband) text = "remote: " + text;
  // Oldest-first eviction: with 40 lines held, a 41st pushes out the first, so the most recent
  // lines survive.
  if (lines_.size() == SERVER_MESSAGE_LINES) lines_.erase(lines_.begin());
  lines_.push_back(std::move(text));
}

void ServerMessages::note_redirect(std::string url) {
  std::lock_guard lock(mutex_);
  redirect_ = std::move(url);
}

std::optional<std::string> ServerMessages::redirect() const {
  std::lock_guard lock(mutex_);
  return redirect_;
}

std::vector<std::string> ServerMessages::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out = lines_;
  // Unfinished lines are appended to the copy only, sideband first, so a later newline still
  // completes them through keep() as usual.
  for (const auto* source : {&sideband_, &stderr_}) {
    std::string text = printable(source->partial);
    if (text.empty() || (source == &sideband_ && is_progress_line(text))) continue;
    out.push_back(source == &sideband_ ? "remote: " + text : text);
  }
  return out;
}

// with_server_lines("fetch failed", {"remote: denied"}) gives "fetch failed\nremote: denied"; an
// empty list leaves the text unchanged.
std::string with_server_lines(std::string text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    text += '\n';
    text += line;
  }
  return text;
}

}  // namespace gitclient
