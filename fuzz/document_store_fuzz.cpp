// The document store reading whatever bytes lie in its file. A JSON object is
// taken as it is; anything else is moved aside unchanged and the store starts
// empty. Either way the store can save afterwards, and what it saved loads
// back equal.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "shell/persist.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

fs::path g_root;
// Arrays and objects inside each other that the store accepts.
constexpr int kMaxNesting = 512;

void remove_root() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> damaged_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("document.json.damaged-")) {
      out.push_back(entry.path());
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/gc-fuzz-store-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_root = pattern;
  std::atexit(remove_root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(fuzzing::as_text(data, size));
  const fs::path dir = g_root / "app";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const fs::path file = dir / "document.json";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<std::string> notices;
  auto store = shell::persist::open_in(g_root, "app",
                                       [&](std::string_view line) { notices.emplace_back(line); });
  const shell::Document document = store->load();
  // The parser reports how many containers enclose each new array or object;
  // documents nested deeper than the store's limit count as damaged.
  int levels = 0;
  const json::parser_callback_t count_levels = [&](int depth, json::parse_event_t event, json&) {
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      levels = std::max(levels, depth + 1);
    }
    return true;
  };
  const json expected = json::parse(bytes, count_levels, false);
  if (!expected.is_discarded() && expected.is_object() && levels <= kMaxNesting) {
    FUZZ_CHECK(document.root() == expected, "an object was not taken as it is");
    FUZZ_CHECK(notices.empty(), notices.front());
    FUZZ_CHECK(read_file(file) == bytes, "a good file was changed by loading");
  } else {
    FUZZ_CHECK(document.root() == json::object(), "a damaged file did not give an empty document");
    FUZZ_CHECK(notices.size() == 1, std::to_string(notices.size()) + " notices");
    FUZZ_CHECK(!fs::exists(file), "the damaged file was left in place");
    const auto copies = damaged_copies(dir);
    FUZZ_CHECK(copies.size() == 1 && read_file(copies.front()) == bytes,
               "the damaged file was not kept unchanged");
  }

  // The store saves over what it read and reads its own file back.
  shell::Document changed = document;
  changed.root()["fuzz"] = true;
  auto saved = store->save(changed);
  FUZZ_CHECK(saved.ok(), saved.ok() ? "" : saved.error().text());
  auto again = shell::persist::open_in(
      g_root, "app", [&](std::string_view line) { FUZZ_CHECK(false, std::string(line)); });
  FUZZ_CHECK(again->load().root() == changed.root(), "saved document does not load back equal");
  return 0;
}
