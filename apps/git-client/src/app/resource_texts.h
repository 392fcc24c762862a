// The resource tree's human texts in the user's language: the labels of its
// collections and actions and the words of the actions' parameters. Kinds,
// ids and action names never change.
#pragma once

#include "shell/actions.h"
#include "shell/catalogue.h"

namespace gitclient {

// Every label of `root` that is one of the catalogue's resource texts
// ("git-resource-…" in the default locale) replaced by the chosen locale's;
// nothing changes in the default locale.
void localize_resource_texts(shell::Resource& root, const shell::I18nManager& catalogue);

}  // namespace gitclient
