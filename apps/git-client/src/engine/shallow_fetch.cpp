/*
 * Fetches into a shallow clone over the program's own transports by running git-upload-pack's
 * protocol v0 conversation directly. fetch_into_shallow reads the advertisement, chooses
 * references through the refspecs and follows tags. It then sends the wants, the clone's shallow
 * boundary and its haves in a single round ending in "done". The pack is indexed into the pack
 * directory, and the new history must be connected down to the boundary or to commits the clone
 * had. Only then are references moved, tags created and FETCH_HEAD written. Unforced
 * non-fast-forward updates are skipped and reported together as one error at the end.
 */
#include "engine/shallow_fetch.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

#include "engine/op_helpers.h"
#include "engine/remote_ops.h"
#include "engine/shallow_history.h"
#include "engine/wire_text.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"
#include "transport/http_transport.h"
#include "transport/http_url.h"
#include "transport/pkt_line.h"
#include "transport/transport.h"

namespace gitclient {

namespace {

using RefspecPtr = GitOwner<git_refspec, git_refspec_free>;
using OdbPtr = GitOwner<git_odb, git_odb_free>;
using IndexerPtr = GitOwner<git_indexer, git_indexer_free>;

// An advertised reference with a valid name. peeled is set from a "^{}" line that directly follows
// it.
struct AdvertisedRef {
  std::string name;
  git_oid id;
  std::optional<git_oid> peeled;  // the object an annotated tag points at
};

struct Advertisement {
  std::vector<AdvertisedRef> refs;
  std::set<std::string> capabilities;
};

// A name counts only when libgit2 accepts it and it is valid UTF-8. A failing check leaves valid
// at 0, and its error is cleared.
bool is_valid_ref_name(const std::string& name) {
  int valid = 0;
  if (git_reference_name_is_valid(&valid, name.c_str()) != 0) git_error_clear();
  return valid == 1 && is_valid_utf8(name);
}

// Reads the reference advertisement of git-upload-pack (protocol v0). Over
// HTTP it starts with the "# service=" packet and a flush.
Result<Advertisement> read_advertisement(PktReader& reader, bool http) {
  // Over HTTP the body must open with the upload-pack service packet and then a flush.
  if (http) {
    auto first = reader.next();
    if (!first.ok()) return std::move(first).error();
    if (first->kind != PktKind::Data || !first->data.starts_with("# service=git-upload-pack"))
      return Error("Git server did not send a smart HTTP reference advertisement");
    auto flush = reader.next();
    if (!flush.ok()) return std::move(flush).error();
    if (flush->kind != PktKind::Flush)
      return Error("Git server did not send a smart HTTP reference advertisement");
  }
  Advertisement out;
  bool first_line = true;
  for (;;) {
    // The limit is checked before each packet, so reading stops at the first packet after it is
    // passed.
    if (reader.consumed() > HTTP_ADVERTISEMENT_LIMIT) return Error(MSG_ADVERTISEMENT_TOO_LARGE);
    auto pkt = reader.next();
    if (!pkt.ok()) return std::move(pkt).error();
    if (pkt->kind == PktKind::Flush) break;
    if (pkt->kind != PktKind::Data)
      return Error("Git server sent an invalid reference advertisement");
    std::string_view line = line_of(pkt->data);
    if (line.starts_with("ERR ")) return remote_error(line.substr(4));
    // A leading "version 1" line is skipped, and the capabilities are still read from the next
    // line.
    if (first_line && line == "version 1") continue;
    // Capabilities follow a NUL on the first reference line only. The line is cut there so the id
    // and name parse alike on every line.
    if (first_line) {
      const std::size_t nul = line.find('\0');
      if (nul != std::string_view::npos) {
        std::string_view caps = line.substr(nul + 1);
        line = line.substr(0, nul);
        while (!caps.empty()) {
          const std::size_t space = caps.find(' ');
          const std::string_view cap = caps.substr(0, space);
          if (!cap.empty()) out.capabilities.insert(std::string(cap));
          if (space == std::string_view::npos) break;
          caps.remove_prefix(space + 1);
        }
      }
      first_line = false;
    }
    // A line needs the hex id, one space and at least one name character, which is GIT_OID_HEXSZ +
    // 2 bytes.
    if (line.size() < GIT_OID_HEXSZ + 2 || line[GIT_OID_HEXSZ] != ' ')
      return Error("Git server sent an invalid reference advertisement");
    const auto id = parse_oid(line.substr(0, GIT_OID_HEXSZ));
    if (!id) return Error("Git server sent an invalid reference advertisement");
    std::string name(line.substr(GIT_OID_HEXSZ + 1));
    if (name == "capabilities^{}") continue;  // an empty repository
    // A peeled line names its tag plus "^{}". For example, "<id> refs/tags/v1^{}" sets the peeled
    // id of the previous entry when that entry is refs/tags/v1; otherwise the line is dropped.
    if (name.ends_with("^{}")) {
      name.resize(name.size() - 3);
      if (!out.refs.empty() && out.refs.back().name == name) out.refs.back().peeled = *id;
      continue;
    }
    // Invalid names are skipped silently, so a peeled line after such a name finds no match and is
    // dropped too.
    if (!is_valid_ref_name(name)) continue;
    out.refs.push_back(AdvertisedRef{std::move(name), *id, std::nullopt});
  }
  return out;
}

// One advertised reference chosen by a refspec.
struct Chosen {
  // This points into Advertisement::refs, which must not change while Chosen entries are in use.
  const AdvertisedRef* ref;
  std::string destination;  // empty: FETCH_HEAD only
  bool force;
};

// The commits the local references point at (tags peeled), for "have" lines.
std::vector<git_oid> local_tips(git_repository* repo) {
  // References that don't peel to a commit are skipped. When the iterator cannot be made, no tips
  // are returned, and the request then carries no haves.
  std::vector<git_oid> tips;
  git_reference_iterator* raw = nullptr;
  if (git_reference_iterator_new(&raw, repo) != 0) {
    git_error_clear();
    return tips;
  }
  ReferenceIteratorPtr it(raw);
  git_reference* ref_raw = nullptr;
  while (git_reference_next(&ref_raw, it.get()) == 0) {
    ReferencePtr ref(ref_raw);
    git_object* peeled = nullptr;
    if (git_reference_peel(&peeled, ref.get(), GIT_OBJECT_COMMIT) != 0) {
      git_error_clear();
      continue;
    }
    ObjectPtr commit(peeled);
    tips.push_back(*git_object_id(commit.get()));
  }
  // The loop ends on libgit2's end-of-iteration code, whose error is cleared here.
  git_error_clear();
  return tips;
}

// The request of one negotiation round: wants with capabilities, the
// clone's boundary, then what the clone has, and done.
std::string negotiation_request(const std::vector<git_oid>& wants, const std::string& caps,
                                const std::set<std::string>& boundary,
                                const std::vector<git_oid>& haves) {
  // Capabilities go only on the first want. For example, two wants give "want A caps\n" and "want
  // B\n". The boundary's "shallow" lines come next, in set order, then a flush, the haves and
  // "done". "done" asks for the pack at once, so the negotiation is a single round.
  std::string out;
  for (std::size_t i = 0; i < wants.size(); ++i) {
    out += pkt_line("want " + full_oid(wants[i]) + (i == 0 ? " " + caps : std::string()) + "\n");
  }
  for (const std::string& hex : boundary) out += pkt_line("shallow " + hex + "\n");
  out += PKT_FLUSH;
  for (const git_oid& have : haves) out += pkt_line("have " + full_oid(have) + "\n");
  out += pkt_line("done\n");
  return out;
}

// Reads the server's acknowledgements: ACK or NAK lines (git's upload-pack
// may acknowledge several commits even without multi_ack), up to the first
// packet of the pack (or the raw pack without side band).
Status read_acknowledgements(PktReader& reader, bool side_band) {
  // At most SHALLOW_FETCH_ACK_LINES lines are read before the pack; a longer run of lines is an
  // error.
  for (std::size_t lines = 0; lines < SHALLOW_FETCH_ACK_LINES; ++lines) {
    // Without side band the pack follows unframed, so the reader first checks whether the next
    // bytes begin a raw pack.
    if (!side_band) {
      auto raw = reader.at_raw_pack();
      if (!raw.ok()) return std::move(raw).error();
      if (*raw) return {};
    }
    // The packet is peeked and not taken, so the pack's first side-band packet stays in the reader
    // for receive_pack.
    auto pkt = reader.peek();
    if (!pkt.ok()) return std::move(pkt).error();
    if (pkt->kind != PktKind::Data) return Error("Git server sent no pack");
    const std::string_view line = line_of(pkt->data);
    // With side band, a data packet whose first byte is 1, 2 or 3 is a band packet and starts the
    // pack stream.
    if (side_band && !line.empty() && line.front() >= 1 && line.front() <= 3) return {};
    GC_TRY(reader.next());
    if (line == "NAK" || line.starts_with("ACK ")) continue;
    if (line.starts_with("ERR ")) return remote_error(line.substr(4));
    // The request carries no deepen line, so shallow or unshallow lines are refused rather than
    // applied.
    if (line.starts_with("shallow ") || line.starts_with("unshallow "))
      return Error("Git server tried to change the shallow clone's boundary");
    return Error("Git server sent an unexpected line while negotiating");
  }
  return Error("Git server sent more than " + std::to_string(SHALLOW_FETCH_ACK_LINES) +
               " lines while negotiating");
}

// Receives the pack (through the side band when one was asked for) into
// the repository's pack directory, resolving a thin pack against `odb`.
Status receive_pack(git_repository* repo, git_odb* odb, PktReader& reader, bool side_band,
                    ServerMessages* messages, TransferProgress* progress) {
  git_indexer* raw = nullptr;
  git_indexer_options options = GIT_INDEXER_OPTIONS_INIT;
  // The path is built on the common directory, so a linked worktree writes into the shared object
  // store.
  const std::string pack_dir = std::string(git_repository_commondir(repo)) + "objects/pack";
  if (const int rc = git_indexer_new(&raw, pack_dir.c_str(), 0, odb, &options); rc < 0)
    return libgit2_error(rc);
  IndexerPtr indexer(raw);
  git_indexer_progress stats{};
  std::uint64_t received = 0;
  // received counts the bytes fed to the indexer. It overwrites the indexer's own received_bytes
  // after each append, so progress shows the payload bytes.
  const auto append = [&](const char* data, std::size_t size) -> Status {
    received += size;
    if (const int rc = git_indexer_append(indexer.get(), data, size, &stats); rc < 0)
      return libgit2_error(rc, "cannot index the received pack");
    // The indexer counts objects; the bytes are those read off the wire.
    stats.received_bytes = static_cast<std::size_t>(received);
    if (progress != nullptr && record_indexer_progress(*progress, stats) != 0)
      return Error(std::string(TEXT_TRANSFER_CANCELLED));
    return {};
  };
  if (side_band) {
    for (;;) {
      auto pkt = reader.next();
      if (!pkt.ok()) return std::move(pkt).error();
      if (pkt->kind == PktKind::Flush) break;
      // Here an empty packet is an error, because every pack packet needs a band byte.
      if (pkt->kind != PktKind::Data || pkt->data.empty())
        return Error("Git server sent an invalid side band packet");
      const std::string_view payload = pkt->data.substr(1);
      switch (pkt->data.front()) {
        case 1:
          GC_TRY(append(payload.data(), payload.size()));
          break;
        case 2:
          if (messages != nullptr) messages->add_sideband(payload);
          break;
        case 3:
          return remote_error(payload);
        default:
          return Error("Git server sent an invalid side band packet");
      }
    }
  } else {
    // The raw pack is read in 64 KiB pieces until read_raw returns 0.
    std::vector<char> buffer(65536);
    for (;;) {
      auto got = reader.read_raw(buffer.data(), buffer.size());
      if (!got.ok()) return std::move(got).error();
      if (*got == 0) break;
      GC_TRY(append(buffer.data(), *got));
    }
  }
  // Wants were sent, so a pack with no bytes at all is refused before commit.
  if (received == 0) return Error("Git server sent no pack");
  if (const int rc = git_indexer_commit(indexer.get(), &stats); rc < 0)
    return libgit2_error(rc, "cannot index the received pack");
  // The object database is refreshed so the new pack's objects are found by check_connected and by
  // the reference updates.
  if (const int rc = git_odb_refresh(odb); rc < 0) return libgit2_error(rc);
  return {};
}

// Every commit the fetch brought, walked from `tips` down to what the clone
// had (`known`) or its boundary, must have its tree and its parents: a
// server that left history out is refused before any reference moves.
Status check_connected(git_repository* repo, git_odb* odb, const std::vector<git_oid>& tips,
                       const std::set<std::string>& known, const std::set<std::string>& boundary) {
  // seen starts as known, so the walk stops at commits the clone already had. Boundary commits
  // have their tree checked but their parents are not followed. A tip that doesn't peel to a
  // commit only has to exist.
  std::set<std::string> seen = known;
  std::vector<git_oid> pending;
  for (const git_oid& tip : tips) {
    git_object* raw = nullptr;
    if (git_object_lookup(&raw, repo, &tip, GIT_OBJECT_ANY) != 0) {
      git_error_clear();
      return Error("Git server did not send " + full_oid(tip));
    }
    ObjectPtr object(raw);
    git_object* peeled = nullptr;
    if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) == 0) {
      pending.push_back(*git_object_id(peeled));
      git_object_free(peeled);
    } else {
      git_error_clear();
    }
  }
  while (!pending.empty()) {
    const git_oid id = pending.back();
    pending.pop_back();
    const std::string hex = full_oid(id);
    // A commit reached by two paths is checked once.
    if (!seen.insert(hex).second) continue;
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) != 0) {
      git_error_clear();
      return Error("Git server sent an incomplete history: commit " + hex + " is missing");
    }
    CommitPtr commit(raw);
    if (git_odb_exists(odb, git_commit_tree_id(commit.get())) != 1)
      return Error("Git server sent an incomplete history: the tree of " + hex + " is missing");
    if (boundary.count(hex) != 0) continue;
    for (unsigned p = 0, n = git_commit_parentcount(commit.get()); p < n; ++p)
      pending.push_back(*git_commit_parent_id(commit.get(), p));
  }
  return {};
}

// The id the named reference resolves to, or nullopt when it cannot be resolved; that error is
// cleared.
std::optional<git_oid> reference_target(git_repository* repo, const std::string& name) {
  git_oid id;
  if (git_reference_name_to_id(&id, repo, name.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return id;
}

// The reference a fetch of the current branch merges: branch.<b>.merge when
// branch.<b>.remote is this remote.
std::optional<std::string> merge_reference(git_repository* repo, git_config* config,
                                           const std::string& remote_name) {
  // Returns nothing for an unborn HEAD or one that isn't a branch. For example, on main with
  // branch.main.remote=origin and branch.main.merge=refs/heads/main, fetching origin gives
  // refs/heads/main.
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  ReferencePtr head(raw);
  if (!git_reference_is_branch(head.get())) return std::nullopt;
  const std::string branch = git_reference_shorthand(head.get());
  const auto text = [&](const std::string& key) -> std::optional<std::string> {
    GitBuf buf;
    if (git_config_get_string_buf(buf.get(), config, key.c_str()) != 0) {
      git_error_clear();
      return std::nullopt;
    }
    return std::string(buf.get()->ptr, buf.get()->size);
  };
  // A missing branch.<b>.remote reads as nullopt, which never equals remote_name.
  if (text("branch." + branch + ".remote") != remote_name) return std::nullopt;
  return text("branch." + branch + ".merge");
}

// "branch 'main'", "tag 'v1'" or "'refs/x'" as FETCH_HEAD names a reference.
std::string fetch_head_description(const std::string& name) {
  // The prefixes are 11 and 10 characters long. For example, refs/heads/main gives "branch 'main'"
  // and refs/tags/v1 gives "tag 'v1'".
  if (name.starts_with("refs/heads/")) return "branch '" + name.substr(11) + "'";
  if (name.starts_with("refs/tags/")) return "tag '" + name.substr(10) + "'";
  return "'" + name + "'";
}

Status write_fetch_head(git_repository* repo, const std::string& content) {
  // git_repository_path ends with a slash, so FETCH_HEAD lands directly in the git directory.
  const std::string path = std::string(git_repository_path(repo)) + "FETCH_HEAD";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  // Any previous FETCH_HEAD is truncated. The stream state is checked after close, so a failure to
  // open, write or close is reported.
  if (!out) return Error("cannot write " + path);
  return {};
}

// Closes the subtransport however the fetch ends.
struct SubtransportCloser {
  // Declared right after the subtransport, so it runs after every later local is destroyed and
  // before the subtransport is freed.
  Subtransport* subtransport;
  ~SubtransportCloser() {
    if (subtransport != nullptr) (void)subtransport->close();
  }
};

}  // namespace

// Nothing local changes until the pack is indexed and its history connected. References that were
// already updated stay when a rejection is reported at the end.
Result<std::vector<FetchedTip>> fetch_into_shallow(git_repository* repo, git_remote* remote,
                                                   const std::string& remote_name,
                                                   const std::vector<std::string>& refspecs,
                                                   std::shared_ptr<ServerMessages> messages,
                                                   TransferProgress* progress) {
  const char* url_text = git_remote_url(remote);
  // The fetch URL must be one an own transport serves.
  if (url_text == nullptr || own_transport_of(url_text) == OwnTransport::None)
    return Error(std::string(MSG_SHALLOW_FETCH));
  const std::string url = url_text;

  std::vector<RefspecPtr> specs;
  for (const std::string& text : refspecs) {
    git_refspec* raw = nullptr;
    // The refspecs are parsed in the fetch direction (1).
    if (const int rc = git_refspec_parse(&raw, text.c_str(), 1); rc < 0) return libgit2_error(rc);
    specs.emplace_back(raw);
  }
  const git_remote_autotag_option_t tag_option = git_remote_autotag(remote);

  git_config* config_raw = nullptr;
  if (const int rc = git_repository_config(&config_raw, repo); rc < 0) return libgit2_error(rc);
  ConfigPtr config(config_raw);
  git_odb* odb_raw = nullptr;
  if (const int rc = git_repository_odb(&odb_raw, repo); rc < 0) return libgit2_error(rc);
  OdbPtr odb(odb_raw);
  const auto has_object = [&](const git_oid& id) { return git_odb_exists(odb.get(), &id) == 1; };

  if (auto registered = ensure_transports_registered(); !registered.ok())
    return Error(registered.error().text());
  // No URL is passed, so the subtransport is made for the remote's fetch URL.
  auto made = make_remote_subtransport(remote, config.get(), HttpLimits{}, messages);
  if (!made.ok()) return std::move(made).error();
  std::unique_ptr<Subtransport> subtransport = std::move(made.value());
  SubtransportCloser closer{subtransport.get()};
  const bool http = subtransport->is_rpc();

  auto listing = subtransport->action(url, Service::UploadPackLs);
  if (!listing.ok()) return std::move(listing).error();
  PktReader listing_reader(**listing);
  auto advertised = read_advertisement(listing_reader, http);
  if (!advertised.ok()) return std::move(advertised).error();
  const Advertisement& ad = *advertised;

  // What the refspecs choose, in the order advertised; a destination is
  // written once, by the first refspec that names it.
  std::vector<Chosen> chosen;
  std::set<std::string> destinations;
  // The advertised order drives the outer loop and the refspecs the inner one. Each reference
  // takes the first matching refspec with a usable destination. An invalid or already-taken
  // destination tries the next refspec. A refspec with no destination always takes the reference,
  // for FETCH_HEAD only.
  for (const AdvertisedRef& ref : ad.refs) {
    for (const RefspecPtr& spec : specs) {
      if (git_refspec_src_matches(spec.get(), ref.name.c_str()) != 1) continue;
      std::string destination;
      if (git_refspec_dst(spec.get()) != nullptr && *git_refspec_dst(spec.get()) != '\0') {
        GitBuf buf;
        if (const int rc = git_refspec_transform(buf.get(), spec.get(), ref.name.c_str()); rc < 0)
          return libgit2_error(rc);
        destination.assign(buf.get()->ptr, buf.get()->size);
        if (!is_valid_ref_name(destination) || !destinations.insert(destination).second) continue;
      }
      chosen.push_back(Chosen{&ref, std::move(destination), git_refspec_force(spec.get()) == 1});
      break;
    }
  }
  // Tags: all of them with tagOpt --tags; by default those pointing at what
  // the clone has or is about to receive (git's tag following).
  std::set<std::string> wanted_commits;
  // These are the chosen references' advertised ids; they are compared with each tag's target.
  for (const Chosen& c : chosen) wanted_commits.insert(full_oid(c.ref->id));
  std::vector<const AdvertisedRef*> followed;
  // Tags that exist locally, or that a refspec already writes, are skipped. A tag's target is its
  // peeled id when one was advertised.
  if (tag_option != GIT_REMOTE_DOWNLOAD_TAGS_NONE) {
    for (const AdvertisedRef& ref : ad.refs) {
      if (!ref.name.starts_with("refs/tags/") || reference_target(repo, ref.name)) continue;
      if (destinations.count(ref.name) != 0) continue;
      const git_oid& target = ref.peeled ? *ref.peeled : ref.id;
      if (tag_option == GIT_REMOTE_DOWNLOAD_TAGS_ALL || has_object(target) ||
          wanted_commits.count(full_oid(target)) != 0) {
        followed.push_back(&ref);
      }
    }
  }

  std::vector<git_oid> wants;
  std::set<std::string> wanted;
  // Objects already present are not asked for, and duplicates are dropped. wants is empty when
  // everything is up to date.
  const auto want = [&](const git_oid& id) {
    if (!has_object(id) && wanted.insert(full_oid(id)).second) wants.push_back(id);
  };
  for (const Chosen& c : chosen) want(c.ref->id);
  for (const AdvertisedRef* tag : followed) want(tag->id);

  const std::set<std::string> boundary = shallow_boundary(repo);
  if (!wants.empty()) {
    // The shallow capability is required only when something has to be fetched.
    if (ad.capabilities.count("shallow") == 0) return Error(MSG_SERVER_NOT_SHALLOW_CAPABLE);
    const bool side_band_64k = ad.capabilities.count("side-band-64k") != 0;
    const bool side_band = side_band_64k || ad.capabilities.count("side-band") != 0;
    // side-band-64k is preferred over side-band. For example, side-band-64k and ofs-delta give
    // "side-band-64k ofs-delta shallow no-progress". With neither, the string starts with "
    // shallow", and that leading space is erased below.
    std::string caps = side_band_64k ? "side-band-64k" : side_band ? "side-band" : "";
    for (const char* cap : {"ofs-delta", "thin-pack", "include-tag"}) {
      if (ad.capabilities.count(cap) != 0) caps += std::string(caps.empty() ? "" : " ") + cap;
    }
    caps += " shallow no-progress";
    if (caps.front() == ' ') caps.erase(0, 1);

    // known comes from shallow_reachable over the same tips and boundary, and seeds what
    // check_connected treats as present. The haves are capped at SHALLOW_FETCH_HAVE_LIMIT.
    const std::vector<git_oid> tips = local_tips(repo);
    const std::set<std::string> known = shallow_reachable(repo, tips, boundary);
    const std::vector<git_oid> haves =
        shallow_history_order(repo, tips, boundary, SHALLOW_FETCH_HAVE_LIMIT);
    const std::string request = negotiation_request(wants, caps, boundary, haves);

    // Over SSH the request, acknowledgements and pack share the listing stream. Over HTTP an
    // UploadPack action opens a new one.
    std::shared_ptr<SubtransportStream> exchange = *listing;
    if (http) {
      auto opened = subtransport->action(url, Service::UploadPack);
      if (!opened.ok()) return std::move(opened).error();
      exchange = std::move(opened.value());
    }
    GC_TRY(write_all(*exchange, request));
    std::optional<PktReader> fresh;
    if (http) fresh.emplace(*exchange);
    PktReader& reader = http ? *fresh : listing_reader;
    // The acknowledgements and the pack are read through the same reader, so packets peeked by one
    // are consumed by the next.
    GC_TRY(read_acknowledgements(reader, side_band));
    GC_TRY(receive_pack(repo, odb.get(), reader, side_band, messages.get(), progress));
    std::vector<git_oid> fetched_tips;
    // Only the chosen references are checked for connectivity; followed tags are not.
    for (const Chosen& c : chosen) fetched_tips.push_back(c.ref->id);
    GC_TRY(check_connected(repo, odb.get(), fetched_tips, known, boundary));
  } else if (!http) {
    // Nothing wanted: a flush ends the conversation, as git ends it.
    GC_TRY(write_all(**listing, PKT_FLUSH));
  }

  // The references, then FETCH_HEAD.
  const std::string reflog_message = "fetch " + remote_name;
  std::vector<FetchedTip> updates;
  std::vector<std::string> rejected;
  // Refspecs without a destination only reach FETCH_HEAD. References already at the advertised id
  // are left out of the result.
  for (const Chosen& c : chosen) {
    if (c.destination.empty()) continue;
    const std::optional<git_oid> current = reference_target(repo, c.destination);
    if (current && git_oid_equal(&*current, &c.ref->id)) continue;
    git_reference* raw = nullptr;
    int rc = 0;
    // A new reference is created without force, so one appearing meanwhile makes the call fail. An
    // existing one is replaced only if it still holds current.
    if (!current) {
      rc = git_reference_create(&raw, repo, c.destination.c_str(), &c.ref->id, 0,
                                reflog_message.c_str());
    } else {
      // A tag never counts as a fast forward, so changing an existing tag needs a forced refspec.
      // A rejection skips the reference, and the fetch goes on.
      const bool fast_forward = !c.destination.starts_with("refs/tags/") &&
                                shallow_descends_from(repo, c.ref->id, *current, boundary);
      if (!c.force && !fast_forward) {
        rejected.push_back(c.destination);
        continue;
      }
      rc = git_reference_create_matching(&raw, repo, c.destination.c_str(), &c.ref->id, 1,
                                         &*current, reflog_message.c_str());
    }
    if (rc < 0) return libgit2_error(rc, "cannot update " + c.destination);
    ReferencePtr updated(raw);
    // A created reference is reported with a zero old id.
    updates.push_back(FetchedTip{c.destination, current.value_or(git_oid{}), c.ref->id});
  }
  // Tags whose objects arrived (include-tag sends those pointing into what
  // the pack brings) or were there, with what they point at.
  std::vector<const AdvertisedRef*> new_tags;
  for (const AdvertisedRef& ref : ad.refs) {
    // These are the same filters as tag following, plus: tags created by the loop above, or by a
    // refspec, are skipped.
    if (tag_option == GIT_REMOTE_DOWNLOAD_TAGS_NONE || !ref.name.starts_with("refs/tags/") ||
        destinations.count(ref.name) != 0 || reference_target(repo, ref.name))
      continue;
    const AdvertisedRef* tag = &ref;
    // A tag is created only when its object, and its peeled target when advertised, are now
    // present. A followed tag the server didn't include is skipped without error.
    if (!has_object(tag->id) || (tag->peeled && !has_object(*tag->peeled))) continue;
    git_reference* raw = nullptr;
    if (const int rc = git_reference_create(&raw, repo, tag->name.c_str(), &tag->id, 0,
                                            reflog_message.c_str());
        rc < 0)
      return libgit2_error(rc, "cannot create " + tag->name);
    ReferencePtr created(raw);
    new_tags.push_back(tag);
    updates.push_back(FetchedTip{tag->name, git_oid{}, tag->id});
  }

  // merge is compared with advertised names, so only the configured branch's line loses
  // not-for-merge.
  const std::optional<std::string> merge = merge_reference(repo, config.get(), remote_name);
  const std::string shown_url = text_without_url_passwords(url);
  std::string for_merge, not_for_merge;
  // Every chosen reference is listed, with or without a destination. The merge line goes first,
  // for example "<id>\t\tbranch 'main' of URL". Each other line reads "<id>\tnot-for-merge\t…",
  // and the URL has its password removed.
  for (const Chosen& c : chosen) {
    const bool merged = merge && *merge == c.ref->name;
    (merged ? for_merge : not_for_merge) +=
        full_oid(c.ref->id) + (merged ? "\t\t" : "\tnot-for-merge\t") +
        fetch_head_description(c.ref->name) + " of " + shown_url + "\n";
  }
  for (const AdvertisedRef* tag : new_tags) {
    not_for_merge += full_oid(tag->id) + "\tnot-for-merge\t" + fetch_head_description(tag->name) +
                     " of " + shown_url + "\n";
  }
  // FETCH_HEAD is written even when some updates were rejected.
  GC_TRY(write_fetch_head(repo, for_merge + not_for_merge));

  // The names are joined with ", ". The updates that succeeded, the new tags and FETCH_HEAD remain
  // in place despite this error.
  if (!rejected.empty()) {
    std::string names;
    for (const std::string& name : rejected) names += (names.empty() ? "" : ", ") + name;
    return Error("rejected non-fast-forward update of " + names);
  }
  return updates;
}

}  // namespace gitclient
