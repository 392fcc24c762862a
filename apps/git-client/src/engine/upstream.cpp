/*
 * Resolves a local branch's upstream reference name from configuration and decides whether a
 * branch tip is merged. upstream_ref_name reads branch.<name>.remote and .merge, returns merge as
 * is for remote ".", and otherwise maps it through the first matching fetch refspec of a remote
 * that has a url or pushurl. is_merged_branch checks whether the tip is reachable from HEAD, then
 * from that upstream's tip. libgit2 errors along the way count as absence and are cleared.
 */
#include "engine/upstream.h"

#include <vector>

#include "support/git_handles.h"

namespace gitclient {
namespace {

// A configuration string, or nothing when it is missing or unreadable.
std::optional<std::string> config_string(git_config* config, const std::string& key) {
  GitBuf buf;
  // A missing key and a read error both give nothing.
  if (git_config_get_string_buf(buf.get(), config, key.c_str()) != 0) return std::nullopt;
  return std::string(buf.buf.ptr, buf.buf.size);
}

int collect_value(const git_config_entry* entry, void* payload) {
  static_cast<std::vector<std::string>*>(payload)->emplace_back(entry->value);
  return 0;
}

// Whether `tip` is `from` or one of its ancestors.
bool reachable_from(git_repository* repo, const git_oid& tip, const git_oid* from) {
  if (from == nullptr) return false;
  if (git_oid_equal(&tip, from) != 0) return true;
  // Returns 1 for a descendant, 0 for none and negative on error; only 1 counts, so an error reads
  // as not merged.
  const int rc = git_graph_descendant_of(repo, from, &tip);
  git_error_clear();
  return rc == 1;
}

}  // namespace

std::optional<std::string> upstream_ref_name(git_config* config, const std::string& branch) {
  const std::optional<std::string> remote = config_string(config, "branch." + branch + ".remote");
  const std::optional<std::string> merge = config_string(config, "branch." + branch + ".merge");
  if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
  // "." is the local repository, so merge is already a local reference name.
  if (*remote == ".") return merge;
  int valid = 0;
  if (git_remote_name_is_valid(&valid, remote->c_str()) != 0 || !valid) return std::nullopt;
  const std::string prefix = "remote." + *remote;
  // A remote counts as existing only when it has a url or a pushurl.
  if (!config_string(config, prefix + ".url") && !config_string(config, prefix + ".pushurl")) {
    return std::nullopt;  // no such remote
  }
  std::vector<std::string> fetch;
  const std::string fetch_key = prefix + ".fetch";
  git_config_get_multivar_foreach(config, fetch_key.c_str(), nullptr, collect_value, &fetch);
  std::vector<GitOwner<git_refspec, git_refspec_free>> specs;
  for (const std::string& text : fetch) {
    git_refspec* raw = nullptr;
    // One unparsable refspec fails the whole resolution rather than being skipped.
    if (git_refspec_parse(&raw, text.c_str(), 1) != 0)
      return std::nullopt;  // the remote is unreadable
    specs.emplace_back(raw);
  }
  for (const auto& spec : specs) {
    if (!git_refspec_src_matches(spec.get(), merge->c_str())) continue;
    GitBuf out;
    if (git_refspec_transform(out.get(), spec.get(), merge->c_str()) != 0) return std::nullopt;
    return std::string(out.buf.ptr, out.buf.size);
  }
  return std::nullopt;
}

bool is_merged_branch(git_repository* repo, git_config* config, const std::string& branch,
                      const git_oid& tip) {
  git_oid head{};
  // A missing or unborn HEAD leaves only the upstream to check.
  const bool has_head = git_reference_name_to_id(&head, repo, "HEAD") == 0;
  git_error_clear();
  if (reachable_from(repo, tip, has_head ? &head : nullptr)) return true;
  if (config == nullptr) return false;
  const std::optional<std::string> upstream = upstream_ref_name(config, branch);
  if (!upstream) return false;
  git_oid upstream_tip{};
  const bool found = git_reference_name_to_id(&upstream_tip, repo, upstream->c_str()) == 0;
  git_error_clear();
  return found && reachable_from(repo, tip, &upstream_tip);
}

}  // namespace gitclient
