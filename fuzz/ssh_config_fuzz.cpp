// apply_ssh_config_text on arbitrary text, for a fixed host, with every
// Include answered by the same text (so nesting is as deep as the input
// makes it). Properties: it never crashes or loops; a failure is one of the
// documented messages; a Port that is set is never 0; and when the text
// applies, putting "Host *\n  User first\n" in front makes User "first"
// unless the text set none (first value wins).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "transport/ssh_config.h"

using namespace gitclient;
using fuzzing::escaped;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzzing::as_text(data, size));
  const SshConfigIncluder include = [&](const std::string&) {
    return std::vector<std::string>{text};
  };
  SshHostOptions options;
  const Status applied = apply_ssh_config_text(text, "host.example", "/home/u", include, options);
  if (!applied.ok()) {
    const std::string message = applied.error().chain();
    if (message.rfind("bad ", 0) != 0 && message != "SSH configuration includes nest too deeply" &&
        message != "SSH configuration includes too many files") {
      fuzzing::property_failed(__FILE__, __LINE__, "undocumented failure",
                               escaped(message) + " for " + escaped(text));
    }
    return 0;
  }
  if (options.port && *options.port == 0)
    fuzzing::property_failed(__FILE__, __LINE__, "port 0", escaped(text));
  SshHostOptions first;
  const Status again = apply_ssh_config_text("Host *\n  User first\n" + text, "host.example",
                                             "/home/u", include, first);
  if (again.ok() && first.user != std::optional<std::string>("first"))
    fuzzing::property_failed(__FILE__, __LINE__, "first User does not win", escaped(text));
  return 0;
}
