/*
 * Helpers for wire-protocol text: strict hexadecimal object ids, trimming one trailing line feed,
 * and a printable remote error message.
 */
#include "engine/wire_text.h"

#include <string>

#include "support/utf8.h"

namespace gitclient {

std::optional<git_oid> parse_oid(std::string_view hex) {
  // Only the full length is accepted; git_oid_fromstrn alone would also take a shorter prefix.
  if (hex.size() != GIT_OID_HEXSZ) return std::nullopt;
  git_oid id;
  if (git_oid_fromstrn(&id, hex.data(), hex.size()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return id;
}

std::string_view line_of(std::string_view data) {
  if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
  return data;
}

Error remote_error(std::string_view text) {
  std::string shown = utf8_lossy(line_of(text));
  // Control characters and DEL are removed so the remote's text cannot affect the terminal.
  std::erase_if(shown, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  return Error("remote error: " + shown);
}

}  // namespace gitclient
