// RAII owners for libssh handles.
#pragma once

#include <libssh/libssh.h>

#include <memory>

namespace gitclient {

// Each deleter does nothing for a null handle, so an empty or reset pointer frees nothing;
// otherwise it calls the libssh free function for its own handle type, as the unique_ptr aliases
// below rely on.
struct SshSessionDeleter {
  void operator()(ssh_session s) const {
    if (s != nullptr) ssh_free(s);
  }
};
struct SshChannelDeleter {
  void operator()(ssh_channel c) const {
    if (c != nullptr) ssh_channel_free(c);
  }
};
struct SshKeyDeleter {
  void operator()(ssh_key k) const {
    if (k != nullptr) ssh_key_free(k);
  }
};
struct SshEventDeleter {
  void operator()(ssh_event e) const {
    if (e != nullptr) ssh_event_free(e);
  }
};

using SshSessionPtr = std::unique_ptr<ssh_session_struct, SshSessionDeleter>;
using SshChannelPtr = std::unique_ptr<ssh_channel_struct, SshChannelDeleter>;
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyDeleter>;
using SshEventPtr = std::unique_ptr<ssh_event_struct, SshEventDeleter>;

}  // namespace gitclient
