// RAII owners for libgit2 handles. No handle outlives the function that
// opened it (the transports' session slots excepted).
#pragma once

#include <git2.h>

#include <memory>

namespace gitclient {

template <typename T, void (*Free)(T*)>
struct GitDeleter {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};

template <typename T, void (*Free)(T*)>
using GitOwner = std::unique_ptr<T, GitDeleter<T, Free>>;

using RepositoryPtr = GitOwner<git_repository, git_repository_free>;
using ReferencePtr = GitOwner<git_reference, git_reference_free>;
using ReferenceIteratorPtr = GitOwner<git_reference_iterator, git_reference_iterator_free>;
using BranchIteratorPtr = GitOwner<git_branch_iterator, git_branch_iterator_free>;
using ObjectPtr = GitOwner<git_object, git_object_free>;
using CommitPtr = GitOwner<git_commit, git_commit_free>;
using TreePtr = GitOwner<git_tree, git_tree_free>;
using TagPtr = GitOwner<git_tag, git_tag_free>;
using IndexPtr = GitOwner<git_index, git_index_free>;
using ConfigPtr = GitOwner<git_config, git_config_free>;
using DiffPtr = GitOwner<git_diff, git_diff_free>;
using PatchPtr = GitOwner<git_patch, git_patch_free>;
using RevwalkPtr = GitOwner<git_revwalk, git_revwalk_free>;
using SignaturePtr = GitOwner<git_signature, git_signature_free>;
using RemotePtr = GitOwner<git_remote, git_remote_free>;
using StatusListPtr = GitOwner<git_status_list, git_status_list_free>;
using AnnotatedCommitPtr = GitOwner<git_annotated_commit, git_annotated_commit_free>;
using CredentialPtr = GitOwner<git_credential, git_credential_free>;

// A git_buf that is disposed of on scope exit.
struct GitBuf {
  git_buf buf = GIT_BUF_INIT;
  GitBuf() = default;
  GitBuf(const GitBuf&) = delete;
  GitBuf& operator=(const GitBuf&) = delete;
  ~GitBuf() { git_buf_dispose(&buf); }
  git_buf* get() { return &buf; }
};

// A git_strarray filled by libgit2 and disposed of on scope exit.
struct GitStrArray {
  git_strarray arr{nullptr, 0};
  GitStrArray() = default;
  GitStrArray(const GitStrArray&) = delete;
  GitStrArray& operator=(const GitStrArray&) = delete;
  ~GitStrArray() { git_strarray_dispose(&arr); }
  git_strarray* get() { return &arr; }
};

}  // namespace gitclient
