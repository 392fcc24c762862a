/*
 * Caches catalogue texts by key: each key is looked up on its first request and served from the
 * map afterwards, and format fills placeholders in that cached text.
 */
#include "app/resource_texts.h"

namespace gitclient {

const std::string& ResourceTexts::operator()(std::string_view key) {
  if (const auto it = texts_.find(key); it != texts_.end()) return it->second;
  return texts_.emplace(std::string(key), catalogue_.lookup(key)).first->second;
}

std::string ResourceTexts::format(std::string_view key, shell::MessageArgs args) {
  return shell::fill_placeholders((*this)(key), args);
}

}  // namespace gitclient
