// The Basic challenge detection and the smart-HTTP content-type check on
// arbitrary header values. Checked by relations that must hold whatever the
// value: values are judged one by one, a closed element in front changes
// nothing, the scheme's case does not matter, and the content type must be
// exactly the expected one up to its parameters.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transport/http_transport.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

bool visible(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

std::string upper(std::string v) {
  for (char& c : v) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzzing::as_text(data, size);
  std::vector<std::string> values;
  for (std::size_t start = 0;;) {
    const std::size_t nl = input.find('\n', start);
    values.emplace_back(input.substr(start, nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }

  const bool any = has_basic_challenge(values);
  bool each = false;
  for (const std::string& v : values) {
    const bool one = has_basic_challenge({v});
    each = each || one;
    if (!visible(v)) {
      FUZZ_CHECK(!one, "a value with control bytes counted: " + escaped(v));
      continue;
    }
    FUZZ_CHECK(has_basic_challenge({"Bearer realm=\"a,b\", " + v}) == one, escaped(v));
    FUZZ_CHECK(has_basic_challenge({upper(v)}) == one, escaped(v));
  }
  FUZZ_CHECK(any == each, "values are not judged one by one");

  // Content type: the first value against both smart-HTTP types.
  for (const std::string_view expected :
       {std::string_view("application/x-git-upload-pack-advertisement"),
        std::string_view("application/x-git-receive-pack-result")}) {
    const std::string& v = values.front();
    const bool ok = content_type_matches(&v, expected);
    const bool want = visible(v) && v.starts_with(expected) &&
                      (v.size() == expected.size() || v[expected.size()] == ';');
    FUZZ_CHECK(ok == want, escaped(v));
    const std::string with_parameters = std::string(expected) + ";" + v;
    FUZZ_CHECK(content_type_matches(&with_parameters, expected) == visible(v), escaped(v));
  }
  FUZZ_CHECK(!content_type_matches(nullptr, "application/x-git-upload-pack-result"), "");
  return 0;
}
