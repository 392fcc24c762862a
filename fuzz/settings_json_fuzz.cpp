// The settings readers on any JSON document a damaged or hand-edited store
// may hold. Reading never changes the document (peek) or changes only the
// "settings" key (load); what is written reads back; other keys survive.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "fuzz_check.h"
#include "shell/document.h"

using namespace gitclient;
using json = nlohmann::ordered_json;

namespace {

// The root without its "settings" key (a non-object root counts as empty).
json others(const json& root) {
  if (!root.is_object()) return json::object();
  json copy = root;
  copy.erase("settings");
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the values written back; the rest is the document.
  const uint8_t bits = data[0];
  json parsed = json::parse(fuzzing::as_text(data + 1, size - 1), nullptr, false);
  if (parsed.is_discarded()) return 0;
  const std::string text = parsed.dump();

  shell::Document document;
  document.root() = parsed;
  const ViewSettings peeked = peek_settings(document);
  FUZZ_CHECK(document.root().dump() == text, "peek_settings changed the document");
  if (parsed.is_object() && parsed.contains("settings")) {
    FUZZ_CHECK(read_settings(parsed["settings"]) == peeked, text);
  } else {
    FUZZ_CHECK(peeked == ViewSettings{}, text);
  }

  const ViewSettings loaded = load_settings(document);
  FUZZ_CHECK(loaded == peeked, text);
  FUZZ_CHECK(document.root().is_object() && document.root()["settings"].is_object(), text);
  FUZZ_CHECK(others(document.root()) == others(parsed), "load_settings changed another key");

  ViewSettings wanted;
  wanted.split = (bits & 1) != 0;
  wanted.show_whitespace = (bits & 2) != 0;
  wanted.syntax_highlight = (bits & 4) != 0;
  wanted.wrap_lines = (bits & 8) != 0;
  write_settings(document, wanted);
  FUZZ_CHECK(load_settings(document) == wanted && peek_settings(document) == wanted, text);
  FUZZ_CHECK(others(document.root()) == others(parsed), "write_settings changed another key");

  // Each action changes its one value and nothing else.
  apply_action(document, act::SetDiffLayout{(bits & 16) != 0 ? "split" : "SPLIT"});
  wanted.split = (bits & 16) != 0;
  apply_action(document, act::SetWrapLines{(bits & 32) != 0});
  wanted.wrap_lines = (bits & 32) != 0;
  FUZZ_CHECK(peek_settings(document) == wanted, text);
  FUZZ_CHECK(others(document.root()) == others(parsed), "apply_action changed another key");
  return 0;
}
