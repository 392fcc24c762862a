// The interface between libgit2's smart protocol bridge and the system's own
// subtransports (smart HTTP, SSH). The bridge (transport.cpp) adapts these to
// git_smart_subtransport / git_smart_subtransport_stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace gitclient {

// The four smart-protocol actions, numbered as inside the system.
enum class Service : uint8_t {
  UploadPackLs = 0,   // fetch: reference advertisement
  UploadPack = 1,     // fetch: negotiation and pack
  ReceivePackLs = 2,  // push: reference advertisement
  ReceivePack = 3,    // push: commands and pack
};

inline bool is_upload_pack(Service s) {
  return s == Service::UploadPackLs || s == Service::UploadPack;
}
inline bool is_listing(Service s) {
  return s == Service::UploadPackLs || s == Service::ReceivePackLs;
}

// Bytes produced piece by piece: `size` of them in all, `read` giving the
// next ones (0 at the end), `rewind` going back to the first.
struct StreamSource {
  std::uint64_t size = 0;
  std::function<Result<std::size_t>(char* buffer, std::size_t size)> read;
  std::function<Status()> rewind;
};

// A byte stream of one action. Failures are plain sentences naming the
// failing step; the bridge hands them to libgit2 as network errors.
class SubtransportStream {
 public:
  virtual ~SubtransportStream() = default;
  // Reads at most `size` bytes; 0 means the stream has ended.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  // Takes some (at least one) of the bytes and reports how many.
  virtual Result<std::size_t> write(const char* data, std::size_t size) = 0;
  // Writes the bytes of `source` after those written so far. Here it reads
  // them through and writes them piece by piece; a stream that sends its
  // request body whole (HTTP) reads them while it sends instead of holding
  // them.
  virtual Status write_source(const StreamSource& source) {
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
      auto got = source.read(buffer.data(), buffer.size());
      if (!got.ok()) return std::move(got).error();
      if (*got == 0) return {};
      std::size_t at = 0;
      while (at < *got) {
        auto wrote = write(buffer.data() + at, *got - at);
        if (!wrote.ok()) return std::move(wrote).error();
        at += std::max<std::size_t>(*wrote, 1);
      }
    }
  }
};

// How an action's request goes out beyond the service. Only upload-pack
// asks for protocol version 2 (the listing's request and every command
// after it); a subtransport that cannot ask serves the plain action.
struct ActionOptions {
  bool protocol_v2 = false;
  // The answer lists references (a version 2 "ls-refs" command): it is held
  // to the bounds of a reference advertisement instead of a fetch answer's.
  bool lists_references = false;
};

class Subtransport {
 public:
  virtual ~Subtransport() = default;
  // True for stateless RPC (HTTP): a new stream per action. False (SSH): one
  // connection carries the exchange and the non-listing action reuses the
  // listing action's stream.
  virtual bool is_rpc() const = 0;
  // Opens the stream of an action. A failure's Error::code() is the libgit2
  // code to return (-1 for failures made from a message alone) and its
  // Error::klass() the libgit2 error class.
  virtual Result<std::shared_ptr<SubtransportStream>> action(std::string_view url,
                                                             Service service) = 0;
  // The action with `options`; the default ignores them.
  virtual Result<std::shared_ptr<SubtransportStream>> action_with(std::string_view url,
                                                                  Service service,
                                                                  const ActionOptions& options) {
    static_cast<void>(options);
    return action(url, service);
  }
  virtual Status close() = 0;
};

}  // namespace gitclient
