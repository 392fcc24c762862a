// The resource tree's human texts in the user's language: the labels of its
// collections and actions and the words of the actions' parameters, asked
// by key ("git-resource-…") where the tree is made. Kinds, ids and action
// names never change.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/catalogue.h"

namespace gitclient {

// The texts of one tree build: each key is looked up in the catalogue once,
// however many items carry its text.
class ResourceTexts {
 public:
  explicit ResourceTexts(const shell::I18nManager& catalogue) : catalogue_(catalogue) {}

  // The text of `key`.
  const std::string& operator()(std::string_view key);
  // The text of `key` with its placeholders filled.
  std::string format(std::string_view key, shell::MessageArgs args);

 private:
  const shell::I18nManager& catalogue_;
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace gitclient
