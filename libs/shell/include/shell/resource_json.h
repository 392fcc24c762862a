// The resource tree as compact JSON, as --list-resources prints it.
//
//   null, or {"kind","id","label","actions":[...],"children":[...]}
//   action: {"name","label","type","payload":<JSON value>,"class":"view"|"change",
//            "destructive":bool[,"parameter":{"key","label","example"}]}
//
// Fields appear in exactly this order. An action whose payload is not valid
// JSON is left out.
#pragma once

#include <optional>
#include <string>

#include "shell/actions.h"

namespace shell {

std::string resource_tree_json(const std::optional<Resource>& root);

}  // namespace shell
