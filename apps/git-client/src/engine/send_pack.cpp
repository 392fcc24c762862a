/*
 * Pushes references over the program's own HTTP or SSH subtransport by running git-receive-pack's
 * conversation directly. send_pack first resolves each refspec to a destination and a new id. It
 * then opens the subtransport for the push URL and reads the advertisement. The lease,
 * fast-forward and delete checks all happen locally before anything is written. It writes the
 * commands and then a pack, streamed from a plan of the objects the remote's references do not
 * reach. It reads the report back and checks it, and only after it succeeds does update_tracking
 * move the remote-tracking references.
 */
#include "engine/send_pack.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "engine/op_helpers.h"
#include "engine/push_pack.h"
#include "engine/remote_ops.h"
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

// The remote's references in advertised order, with peeled "^{}" entries left out, and the
// capability words taken from the first reference line.
struct Advertisement {
  std::vector<std::pair<std::string, git_oid>> refs;
  std::set<std::string> capabilities;
};

// The reference advertisement of git-receive-pack (protocol v0); over HTTP
// it starts with the "# service=" packet and a flush.
Result<Advertisement> read_advertisement(PktReader& reader, bool http) {
  const char* invalid = "Git server sent an invalid reference advertisement";
  // Over HTTP the body must open with exactly the service packet and then a flush; over SSH the
  // reference lines start at once.
  if (http) {
    auto first = reader.next();
    if (!first.ok()) return std::move(first).error();
    if (first->kind != PktKind::Data || !first->data.starts_with("# service=git-receive-pack"))
      return Error("Git server did not send a smart HTTP reference advertisement");
    auto flush = reader.next();
    if (!flush.ok()) return std::move(flush).error();
    if (flush->kind != PktKind::Flush)
      return Error("Git server did not send a smart HTTP reference advertisement");
  }
  Advertisement out;
  bool first_line = true;
  for (;;) {
    // The size check runs before each packet is read, so an advertisement stops at the first
    // packet after it passes the limit.
    if (reader.consumed() > HTTP_ADVERTISEMENT_LIMIT) return Error(MSG_ADVERTISEMENT_TOO_LARGE);
    auto pkt = reader.next();
    if (!pkt.ok()) return std::move(pkt).error();
    if (pkt->kind == PktKind::Flush) break;
    if (pkt->kind != PktKind::Data) return Error(invalid);
    std::string_view line = line_of(pkt->data);
    if (line.starts_with("ERR ")) return remote_error(line.substr(4));
    // A leading "version 1" line is skipped while first_line stays true, so the capabilities are
    // still read from the reference line that follows it.
    if (first_line && line == "version 1") continue;
    // Only the first reference line carries capabilities, after a NUL byte. The line is cut at the
    // NUL, so the id and name parse the same way on every line. For example, "<id>
    // refs/heads/main\0report-status delete-refs" yields the two words report-status and
    // delete-refs.
    if (first_line) {
      const std::size_t nul = line.find('\0');
      if (nul != std::string_view::npos) {
        std::string_view caps = line.substr(nul + 1);
        line = line.substr(0, nul);
        // Words are split on single spaces; the empty words that doubled spaces produce are
        // dropped.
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
    if (line.size() < GIT_OID_HEXSZ + 2 || line[GIT_OID_HEXSZ] != ' ') return Error(invalid);
    const auto id = parse_oid(line.substr(0, GIT_OID_HEXSZ));
    if (!id) return Error(invalid);
    std::string name(line.substr(GIT_OID_HEXSZ + 1));
    // The empty-repository placeholder and every peeled entry are dropped. As a result,
    // remote_value and the pack's exclusion list see only real references.
    if (name == "capabilities^{}" || name.ends_with("^{}")) continue;
    out.refs.emplace_back(std::move(name), *id);
  }
  return out;
}

// libgit2's refusal, with its class and code, as the libgit2 path reports it.
Error non_fast_forward(const char* message) {
  git_error_set_str(GIT_ERROR_REFERENCE, message);
  return libgit2_error(GIT_ENONFASTFORWARD);
}

// One command line of the request. old_id is what the remote holds (zero when it lacks the
// reference); a zero new_id deletes it.
struct Command {
  git_oid old_id{};
  git_oid new_id{};
  std::string reference;
};

// The report of receive-pack: "unpack ok", then "ok REF" or "ng REF REASON"
// per command.
Status check_report(std::string_view report_pkts) {
  // failure keeps only the first "ng" line; unpacked records that an "unpack ok" line was seen.
  std::optional<std::string> failure;
  bool unpacked = false;
  // The report is raw pkt-lines, either re-framed or collected from band 1, so each four-hex-digit
  // length is decoded here. For example, "000eunpack ok\n" gives 0x000e = 14 bytes: the 4 length
  // bytes plus 10 of text.
  while (report_pkts.size() >= 4) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = report_pkts[static_cast<std::size_t>(i)];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return Error(MSG_PKT_BAD_LENGTH);
      length = length * 16 + static_cast<std::size_t>(digit);
    }
    // A flush ends the report, and anything after it is ignored. Fewer than four bytes left also
    // ends the loop without an error.
    if (length == 0) break;
    // A length of 1 to 3 cannot cover its own header, and a length beyond what remains would read
    // past the buffer.
    if (length < 4 || length > report_pkts.size()) return Error(MSG_PKT_BAD_LENGTH);
    const std::string_view line = line_of(report_pkts.substr(4, length - 4));
    report_pkts.remove_prefix(length);
    // A failed unpack returns at once, before any "ng" lines that follow it are read.
    if (line.starts_with("unpack ")) {
      if (line.substr(7) != "ok")
        return Error("remote unpack failed: " + utf8_lossy(line.substr(7)));
      unpacked = true;
    } else if (line.starts_with("ng ") && !failure) {
      const std::string_view rest = line.substr(3);
      const std::size_t space = rest.find(' ');
      const std::string ref = utf8_lossy(rest.substr(0, space));
      const std::string reason =
          space == std::string_view::npos ? std::string() : utf8_lossy(rest.substr(space + 1));
      failure = "remote rejected " + ref + ": " + reason;
    }
  }
  // A rejection is reported ahead of a missing unpack line. A report with only "ok" lines still
  // fails because it has no "unpack ok".
  if (failure) return Error(*failure);
  if (!unpacked) return Error("Git server sent no report of the push");
  return {};
}

// Moves the remote-tracking references of the updated references, as the
// remote's fetch refspecs map them.
Status update_tracking(git_repository* repo, git_remote* remote,
                       const std::vector<Command>& commands) {
  const std::size_t specs = git_remote_refspec_count(remote);
  for (const Command& c : commands) {
    for (std::size_t i = 0; i < specs; ++i) {
      const git_refspec* spec = git_remote_get_refspec(remote, i);
      if (spec == nullptr || git_refspec_direction(spec) != GIT_DIRECTION_FETCH) continue;
      if (git_refspec_src_matches(spec, c.reference.c_str()) != 1) continue;
      GitBuf tracking;
      if (const int rc = git_refspec_transform(tracking.get(), spec, c.reference.c_str()); rc < 0)
        return libgit2_error(rc);
      const std::string name(tracking.get()->ptr, tracking.get()->size);
      // A zero new id means the reference was deleted on the remote. The tracking reference is
      // deleted if it exists; a failed lookup is not an error, and its error state is cleared.
      if (git_oid_is_zero(&c.new_id)) {
        git_reference* raw = nullptr;
        if (git_reference_lookup(&raw, repo, name.c_str()) == 0) {
          ReferencePtr ref(raw);
          if (const int rc = git_reference_delete(ref.get()); rc < 0) return libgit2_error(rc);
        }
        git_error_clear();
        continue;
      }
      git_reference* raw = nullptr;
      // Force is 1, so whatever the tracking reference held is overwritten. The created handle is
      // wrapped only so that it gets freed.
      if (const int rc =
              git_reference_create(&raw, repo, name.c_str(), &c.new_id, 1, "update by push");
          rc < 0)
        return libgit2_error(rc);
      ReferencePtr created(raw);
    }
  }
  return {};
}

// A transport failure as libgit2's smart protocol reports it (with the class
// and code the subtransport gave), so that both push paths read alike.
Error as_network_error(const Error& e) {
  // With no libgit2 class on the error, GIT_ERROR_NET is used. A non-negative code becomes
  // GIT_ERROR, and passwords in URLs are stripped from the text.
  git_error_set_str(e.klass() != GIT_ERROR_NONE ? e.klass() : GIT_ERROR_NET,
                    text_without_url_passwords(e.chain()).c_str());
  return libgit2_error(e.code() < 0 ? e.code() : GIT_ERROR);
}

// This guard is declared right after the subtransport. It therefore runs after every later local
// (streams, readers, the pack reader) is destroyed, and before the subtransport itself is freed.
// The result of close is ignored.
struct SubtransportCloser {
  Subtransport* subtransport;
  ~SubtransportCloser() {
    if (subtransport != nullptr) (void)subtransport->close();
  }
};

// The push URL when one is set, otherwise the fetch URL; it is null only when the remote has
// neither.
const char* push_url_of(git_remote* remote) {
  const char* url = git_remote_pushurl(remote);
  return url != nullptr ? url : git_remote_url(remote);
}

}  // namespace

// Any OwnTransport value other than Http or Ssh, None included, makes this false.
bool send_pack_serves(git_remote* remote) {
  const char* url = push_url_of(remote);
  if (url == nullptr) return false;
  const OwnTransport own = own_transport_of(url);
  return own == OwnTransport::Http || own == OwnTransport::Ssh;
}

// Every local refusal happens before a command is written: refspec resolution, the lease, fast
// forward and deletion support. A refused push therefore sends nothing, and local references move
// only after the report shows every command succeeded.
Result<SendPackOutcome> send_pack(git_repository* repo, git_remote* remote,
                                  const std::vector<std::string>& refspecs,
                                  const std::optional<PushLease>& lease,
                                  std::shared_ptr<ServerMessages> messages,
                                  TransferProgress* progress) {
  SendPackOutcome outcome;
  const char* url_text = push_url_of(remote);
  if (url_text == nullptr || !send_pack_serves(remote))
    return Error("no built-in transport for this remote URL");
  const std::string url = url_text;

  // What is to go where, resolved before anything is sent.
  struct Update {
    git_oid new_id{};
    std::string destination;
    bool force = false;
  };
  std::vector<Update> updates;
  // Refspecs are parsed in the push direction (0). Without a destination, the source name is used.
  // An empty source (":DST") leaves new_id zero, which becomes a delete command.
  for (const std::string& text : refspecs) {
    git_refspec* raw = nullptr;
    if (const int rc = git_refspec_parse(&raw, text.c_str(), 0); rc < 0) return libgit2_error(rc);
    RefspecPtr spec(raw);
    Update u;
    u.force = git_refspec_force(spec.get()) == 1;
    const char* src = git_refspec_src(spec.get());
    const char* dst = git_refspec_dst(spec.get());
    u.destination = dst != nullptr && *dst != '\0' ? dst : (src != nullptr ? src : "");
    if (src != nullptr && *src != '\0') {
      git_object* object = nullptr;
      // The source goes through revparse, so any revision expression resolves, not just a
      // reference name. The id is copied before the object is freed.
      if (const int rc = git_revparse_single(&object, repo, src); rc < 0) return libgit2_error(rc);
      u.new_id = *git_object_id(object);
      git_object_free(object);
    }
    updates.push_back(std::move(u));
  }

  git_config* config_raw = nullptr;
  if (const int rc = git_repository_config(&config_raw, repo); rc < 0) return libgit2_error(rc);
  ConfigPtr config(config_raw);
  if (auto registered = ensure_transports_registered(); !registered.ok())
    return Error(registered.error().text());
  if (progress != nullptr) progress->phase.store(TransferPhase::Connecting);
  // The subtransport is chosen by the push URL's kind (a remote may fetch
  // from a local path and push over SSH); its actions go to that URL.
  auto made = make_remote_subtransport(remote, config.get(), HttpLimits{}, messages, url_text);
  if (!made.ok()) return as_network_error(made.error());
  std::unique_ptr<Subtransport> subtransport = std::move(made.value());
  SubtransportCloser closer{subtransport.get()};
  // is_rpc tells HTTP, where each action is a separate request, from SSH, where one stream carries
  // the advertisement, the commands, the pack and the report.
  const bool http = subtransport->is_rpc();

  auto listing = subtransport->action(url, Service::ReceivePackLs);
  if (!listing.ok()) return as_network_error(listing.error());
  PktReader listing_reader(**listing);
  auto advertised = read_advertisement(listing_reader, http);
  if (!advertised.ok()) return as_network_error(advertised.error());
  const Advertisement& ad = *advertised;
  // This is a linear search by full name. A reference the remote lacks gives the zero id, which is
  // the old id a create must send.
  const auto remote_value = [&](const std::string& name) {
    for (const auto& [ref, id] : ad.refs) {
      if (ref == name) return id;
    }
    return git_oid{};
  };

  // A lease on a reference the remote lacks holds only when expected is zero. A stale lease
  // returns a normal outcome with stale set and nothing sent.
  if (lease) {
    const git_oid there = remote_value(lease->reference);
    if (!git_oid_equal(&there, &lease->expected)) {
      outcome.stale = true;
      return outcome;
    }
  }

  git_odb* odb_raw = nullptr;
  if (const int rc = git_repository_odb(&odb_raw, repo); rc < 0) return libgit2_error(rc);
  GitOwner<git_odb, git_odb_free> odb(odb_raw);
  std::vector<Command> commands;
  for (const Update& u : updates) {
    Command c;
    c.reference = u.destination;
    c.new_id = u.new_id;
    c.old_id = remote_value(u.destination);
    // The leased value is sent as the old id. It equals the advertised one here, because the check
    // above returned otherwise.
    if (lease && lease->reference == u.destination) c.old_id = lease->expected;
    // When both ids are zero (deleting a reference the remote lacks), the command is also skipped
    // here.
    if (git_oid_equal(&c.old_id, &c.new_id)) continue;  // up to date
    // Fast forward is checked only for an unforced update of an existing remote reference to a
    // non-zero id; creates and deletes skip it. The remote's old commit must exist locally before
    // descent can be tested.
    if (!u.force && !git_oid_is_zero(&c.old_id) && !git_oid_is_zero(&c.new_id)) {
      if (git_odb_exists(odb.get(), &c.old_id) != 1) {
        return non_fast_forward(
            "cannot push because a reference that you are trying to update on the remote "
            "contains commits that are not present locally.");
      }
      // Anything other than 1 refuses, including an error from the graph walk. That error is
      // cleared so only the non-fast-forward text is reported.
      if (git_graph_descendant_of(repo, &c.new_id, &c.old_id) != 1) {
        git_error_clear();
        return non_fast_forward("cannot push non-fastforwardable reference");
      }
    }
    commands.push_back(std::move(c));
  }
  // Everything is up to date: the outcome has sent_pack false, and only the listing was exchanged.
  if (commands.empty()) return outcome;
  if (std::any_of(commands.begin(), commands.end(),
                  [](const Command& c) { return git_oid_is_zero(&c.new_id); }) &&
      ad.capabilities.count("delete-refs") == 0)
    return Error("the remote does not allow deleting references");

  // The pack: what the new values reach and the remote's references do not.
  if (progress != nullptr) progress->phase.store(TransferPhase::Counting);
  // tips are the new ids of the non-deleting commands. remote_has is every advertised id, so
  // objects those reach are left out of the pack.
  std::vector<git_oid> tips;
  for (const Command& c : commands) {
    if (!git_oid_is_zero(&c.new_id)) tips.push_back(c.new_id);
  }
  std::vector<git_oid> remote_has;
  for (const auto& [ref, id] : ad.refs) remote_has.push_back(id);
  std::optional<PushPackPlan> plan;
  // A push made only of deletions plans no pack, so plan stays empty and nothing follows the
  // flush.
  if (!tips.empty()) {
    auto objects = list_push_objects(repo, tips, remote_has);
    if (!objects.ok()) return std::move(objects).error();
    PushPackOptions options;
    // Offset deltas are used only when the server advertises ofs-delta. Thin packs are used unless
    // it advertises no-thin.
    options.ofs_delta = ad.capabilities.count("ofs-delta") != 0;
    options.thin = ad.capabilities.count("no-thin") == 0;
    auto planned = plan_push_pack(repo, *objects, options);
    if (!planned.ok()) return std::move(planned).error();
    plan = std::move(planned.value());
    if (progress != nullptr) {
      const auto n = static_cast<std::uint32_t>(plan->entries.size());
      // The plan is already complete, so its object count is reported as both done and total. A
      // non-zero return from the recorder cancels the push.
      if (record_pack_building(*progress, GIT_PACKBUILDER_ADDING_OBJECTS, n, n) != 0)
        return Error(std::string(TEXT_TRANSFER_CANCELLED));
    }
  }

  // The commands, then the pack.
  std::string caps = "report-status";
  // With side-band-64k the report comes back split into bands; without it, the report comes as
  // plain pkt-lines.
  const bool side_band = ad.capabilities.count("side-band-64k") != 0;
  if (side_band) caps += " side-band-64k";
  // The agent word is sent only when the server advertised an agent capability of its own.
  if (ad.capabilities.count("agent") != 0 ||
      std::any_of(ad.capabilities.begin(), ad.capabilities.end(),
                  [](const std::string& c) { return c.starts_with("agent="); }))
    caps += " agent=git/2.0-gitclient";
  std::string request;
  // Each command is one pkt-line, "OLD NEW REF\n". Only the first carries the capabilities, after
  // a NUL. For example, creating main sends a zero old id, the new id and refs/heads/main.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    std::string line = full_oid(c.old_id) + " " + full_oid(c.new_id) + " " + c.reference;
    if (i == 0) line += std::string(1, '\0') + caps;
    request += pkt_line(line + "\n");
  }
  // The flush ends the command list; the pack, when there is one, follows it directly.
  request += PKT_FLUSH;

  // Over SSH the commands, the pack and the report share the stream the advertisement came on.
  // Over HTTP a ReceivePack action opens a new one.
  std::shared_ptr<SubtransportStream> exchange = *listing;
  if (http) {
    auto opened = subtransport->action(url, Service::ReceivePack);
    if (!opened.ok()) return as_network_error(opened.error());
    exchange = std::move(opened.value());
  }
  if (auto wrote = write_all(*exchange, request); !wrote.ok())
    return as_network_error(wrote.error());
  // The pack is read as it goes out: over HTTP while the request is sent
  // (when the answer is first read, below), over SSH piece by piece; never
  // held whole. The reader lives until the answer is in.
  std::unique_ptr<PushPackReader> pack_reader;
  if (plan) {
    if (progress != nullptr) progress->phase.store(TransferPhase::Writing);
    const auto total = static_cast<unsigned>(plan->entries.size());
    // The callback fails only when a progress recorder is present and returns non-zero. That
    // failure surfaces as a write error from write_source.
    pack_reader = std::make_unique<PushPackReader>(
        *plan, [progress, total](std::uint32_t written, std::uint64_t bytes) -> Status {
          if (progress != nullptr &&
              record_push_transfer(*progress, written, total, static_cast<std::size_t>(bytes)) != 0)
            return Error(std::string(TEXT_TRANSFER_CANCELLED));
          return {};
        });
    // The source gives the transport the pack's exact size and a rewind, so it can read the pack
    // again from its start.
    StreamSource source;
    source.size = plan->size;
    PushPackReader* r = pack_reader.get();
    source.read = [r](char* buffer, std::size_t size) { return r->read(buffer, size); };
    source.rewind = [r] { return r->rewind(); };
    if (auto wrote = exchange->write_source(source); !wrote.ok())
      return as_network_error(wrote.error());
    // These outcome fields are set only after write_source has returned successfully.
    outcome.sent_pack = true;
    outcome.objects = total;
    outcome.pack_bytes = plan->size;
  }

  // The report, on band 1 with side band; the server's own lines on band 2.
  std::optional<PktReader> fresh;
  // Over HTTP the answer is a new body with its own reader. Over SSH the listing reader goes on
  // reading the same stream.
  if (http) fresh.emplace(*exchange);
  PktReader& reader = http ? *fresh : listing_reader;
  std::string report;
  for (;;) {
    auto pkt = reader.next();
    if (!pkt.ok()) return as_network_error(pkt.error());
    if (pkt->kind == PktKind::Flush) break;
    // Packets that are neither data nor a flush are skipped.
    if (pkt->kind != PktKind::Data) continue;
    // Without side band, each data packet is re-framed with pkt_line. With side band, band 1
    // already holds pkt-lines and is appended as is. Either way, check_report parses one format.
    if (!side_band) {
      report += pkt_line(pkt->data);
      continue;
    }
    // The first byte of a side-band packet is its band number; empty packets are skipped.
    if (pkt->data.empty()) continue;
    const std::string_view payload = pkt->data.substr(1);
    switch (pkt->data.front()) {
      case 1:
        report.append(payload);
        break;
      case 2:
        if (messages) messages->add_sideband(payload);
        break;
      case 3:
        return as_network_error(remote_error(payload));
      default:
        return as_network_error(Error("Git server sent an invalid side band packet"));
    }
  }
  // The tracking references move only after the report succeeds. Any rejection leaves all of them
  // as they were.
  GC_TRY(check_report(report));
  GC_TRY(update_tracking(repo, remote, commands));
  return outcome;
}

}  // namespace gitclient
