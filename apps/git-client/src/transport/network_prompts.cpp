/*
 * Holds what the user entered for one remote operation and what its transports found they still
 * need. The entered credentials and passphrase are fixed at create. need_credentials and the
 * passphrase provider each record at most one request of their kind, and note_failure may turn an
 * entered passphrase into a refused request. Every member is accessed under mutex_.
 */
#include "transport/network_prompts.h"

namespace gitclient {

std::string credential_request_origin(const CredentialRequest& request) {
  std::string origin = request.protocol + "://" + request.host;
  if (request.path && !request.path->empty()) origin += "/" + *request.path;
  return origin;
}

std::shared_ptr<NetworkPrompts> NetworkPrompts::create(
    std::optional<EnteredCredentials> credentials, std::optional<EnteredPassphrase> passphrase) {
  // new is used instead of make_shared because the constructor is private. Shared ownership is
  // needed for weak_from_this in passphrase_provider.
  std::shared_ptr<NetworkPrompts> prompts(new NetworkPrompts());
  prompts->credentials_ = std::move(credentials);
  prompts->passphrase_ = std::move(passphrase);
  return prompts;
}

std::optional<Credentials> NetworkPrompts::entered_for(const CredentialScope& scope) const {
  std::lock_guard lock(mutex_);
  if (!credentials_ || credentials_->protocol != scope.protocol ||
      credentials_->host != scope.host || credentials_->path != scope.path) {
    return std::nullopt;
  }
  Credentials copy;
  copy.username = SecretString(credentials_->username.str());
  copy.password = SecretString(credentials_->password.str());
  return copy;
}

bool NetworkPrompts::remember_entered() const {
  std::lock_guard lock(mutex_);
  return credentials_ && credentials_->remember;
}

void NetworkPrompts::need_credentials(const CredentialScope& scope, const std::string& username,
                                      bool refused) {
  std::lock_guard lock(mutex_);
  if (credential_request_) return;
  credential_request_ =
      CredentialRequest{scope.protocol, scope.host, scope.path, username, refused};
}

std::optional<CredentialRequest> NetworkPrompts::credential_request() const {
  std::lock_guard lock(mutex_);
  return credential_request_;
}

SshPassphraseProvider NetworkPrompts::passphrase_provider() {
  // A weak reference, so the provider does not keep the prompts alive; once they are gone, it
  // answers nothing.
  std::weak_ptr<NetworkPrompts> weak = weak_from_this();
  return [weak](const std::string& key_path) -> std::optional<SecretString> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    std::lock_guard lock(self->mutex_);
    if (self->passphrase_ && self->passphrase_->key_path == key_path) {
      // Recorded so that note_failure reads a refusal only for a passphrase actually handed out.
      self->passphrase_given_ = true;
      return SecretString(self->passphrase_->passphrase.str());
    }
    if (!self->passphrase_request_) self->passphrase_request_ = PassphraseRequest{key_path, false};
    return std::nullopt;
  };
}

void NetworkPrompts::note_failure(std::string_view failure) {
  std::lock_guard lock(mutex_);
  if (passphrase_request_ || !passphrase_ || !passphrase_given_) return;
  // Looks for "SSH key " plus the key path plus MSG_PASSPHRASE_REFUSED anywhere in failure. A
  // request already noted is left as it is.
  if (failure.find("SSH key " + passphrase_->key_path + std::string(MSG_PASSPHRASE_REFUSED)) !=
      std::string_view::npos) {
    passphrase_request_ = PassphraseRequest{passphrase_->key_path, true};
  }
}

std::optional<PassphraseRequest> NetworkPrompts::passphrase_request() const {
  std::lock_guard lock(mutex_);
  return passphrase_request_;
}

}  // namespace gitclient
