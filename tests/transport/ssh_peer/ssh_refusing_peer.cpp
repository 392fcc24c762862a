// ssh_refusing_peer HOST_KEY_FILE
// Listens on 127.0.0.1 at a free port, prints the port, then serves
// connections one after another until killed: any public key is accepted,
// session channels open, and every exec request gets a failure reply.
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

// The message-based server interface is the compact one for a test peer.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

void serve(ssh_session session) {
  if (ssh_handle_key_exchange(session) != SSH_OK) return;
  while (ssh_message message = ssh_message_get(session)) {
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PUBLICKEY) {
      switch (ssh_message_auth_publickey_state(message)) {
        case SSH_PUBLICKEY_STATE_NONE:
          ssh_message_auth_reply_pk_ok_simple(message);
          break;
        case SSH_PUBLICKEY_STATE_VALID:
          ssh_message_auth_reply_success(message, 0);
          break;
        default:
          ssh_message_reply_default(message);
      }
    } else if (type == SSH_REQUEST_AUTH) {
      ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PUBLICKEY);
      ssh_message_reply_default(message);
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
      ssh_message_channel_request_open_reply_accept(message);
    } else {
      ssh_message_reply_default(message);  // exec included: a failure reply
    }
    ssh_message_free(message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ssh_refusing_peer HOST_KEY_FILE\n");
    return 2;
  }
  ssh_bind bind = ssh_bind_new();
  const unsigned int any_port = 0;
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT, &any_port);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, argv[1]);
  if (ssh_bind_listen(bind) != SSH_OK) {
    std::fprintf(stderr, "listen: %s\n", ssh_get_error(bind));
    return 1;
  }
  sockaddr_in address{};
  socklen_t len = sizeof address;
  getsockname(ssh_bind_get_fd(bind), reinterpret_cast<sockaddr*>(&address), &len);
  std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);
  while (true) {
    ssh_session session = ssh_new();
    if (ssh_bind_accept(bind, session) == SSH_OK) serve(session);
    ssh_disconnect(session);
    ssh_free(session);
  }
}
