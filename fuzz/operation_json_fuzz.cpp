// parse_operation on arbitrary text. What parses must write back as compact
// JSON that parses to the same operation; what does not must say why.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "app/vocabulary.h"
#include "fuzz_check.h"

using namespace gitclient;
using fuzzing::escaped;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzzing::as_text(data, size));
  auto parsed = parse_operation(input);
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().text().empty(), escaped(input));
    return 0;
  }
  const GitClientOperation& operation = *parsed;

  const std::string json = to_json(operation);
  auto checked = try_to_json(operation);
  FUZZ_CHECK(checked.ok() && *checked == json, json);

  // Compact and externally tagged under the variant's name.
  const auto value = nlohmann::ordered_json::parse(json, nullptr, false);
  FUZZ_CHECK(!value.is_discarded() && value.dump() == json, json);
  const std::string name(variant_name(operation));
  FUZZ_CHECK(value.is_string() ? value.get<std::string>() == name
                               : value.is_object() && value.size() == 1 && value.contains(name),
             json);

  // Reading it back gives the same operation, which writes the same text.
  auto again = parse_operation(json);
  FUZZ_CHECK(again.ok(), json + ": " + (again.ok() ? "" : again.error().text()));
  FUZZ_CHECK(again->index() == operation.index() && to_json(*again) == json, json);
  FUZZ_CHECK(operation_class(*again) == operation_class(operation), json);
  return 0;
}
