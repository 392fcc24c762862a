// parse_action on arbitrary text: what parses writes back as compact JSON that
// parses to the same action.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "app/vocabulary.h"
#include "fuzz_check.h"

using namespace gitclient;
using fuzzing::escaped;

// Property checks for parse_action on arbitrary bytes read as text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzzing::as_text(data, size));
  auto parsed = parse_action(input);
  // A rejected input must come with a non-empty message.
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().text().empty(), escaped(input));
    return 0;
  }
  const std::string json = to_json(*parsed);
  // Parsing without exceptions; since ordered_json keeps key order, dump() equals json only if
  // to_json wrote compact JSON.
  const auto value = nlohmann::ordered_json::parse(json, nullptr, false);
  FUZZ_CHECK(!value.is_discarded() && value.dump() == json, json);
  FUZZ_CHECK(
      value.is_object() && value.size() == 1 && value.contains(std::string(variant_name(*parsed))),
      json);
  auto again = parse_action(json);
  // Parsing the output again must give the same alternative and identical JSON.
  FUZZ_CHECK(again.ok() && again->index() == parsed->index() && to_json(*again) == json, json);
  return 0;
}
