/*
 * Translates between libgit2's protocol version 0 fetch conversation and git protocol version 2.
 * V2Subtransport wraps an inner subtransport, and its listing action returns a V2Stream in the
 * Detect phase. That stream reads the server's first answer: if it is "version 2", it reads the
 * capabilities, sends ls-refs and rewrites each reference as a version 0 advertisement line;
 * otherwise it replays what it read and passes everything through. Later upload-pack actions get
 * Idle streams, which collect libgit2's written requests, send each as a version 2 fetch, and turn
 * acknowledgments and the packfile section back into multi_ack_detailed and side-band form.
 * V2Operation is the state these streams share: mode, capabilities, the SSH connection, wants,
 * arguments, acknowledged objects and a pack held back until "done".
 */
#include "transport/protocol_v2.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "support/git_handles.h"
#include "transport/pkt_line.h"

namespace gitclient {

namespace {

// Forty zeros: its length is the id length is_object_id checks, and it stands as the id of an
// empty advertisement.
constexpr std::string_view ZERO_ID = "0000000000000000000000000000000000000000";
// What libgit2 is told the server can do: what every version 2 "fetch"
// accepts, in the original protocol's words.
constexpr std::string_view V0_CAPABILITIES =
    "multi_ack_detailed side-band-64k ofs-delta thin-pack include-tag no-progress";
// libgit2's wants and haves for one request; far above any real request.
constexpr std::size_t REQUEST_LIMIT = 67108864;

// Every protocol failure here carries code -1 and the network error class.
Error protocol_error(std::string text = MSG_V2_PROTOCOL) {
  return Error(std::move(text), -1, GIT_ERROR_NET);
}

// Only lowercase hex passes, so an id with capital letters is rejected.
bool is_object_id(std::string_view text) {
  return text.size() == ZERO_ID.size() && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A packet's text without its line feed.
std::string_view text_of(std::string_view data) {
  if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
  return data;
}

// The packet again, framed as it came.
std::string framed(const Pkt& pkt) {
  // The packet is framed again from its kind and payload; for a data packet pkt_line recomputes
  // the same length header it arrived with.
  switch (pkt.kind) {
    case PktKind::Data:
      return pkt_line(pkt.data);
    case PktKind::Flush:
      return std::string(PKT_FLUSH);
    case PktKind::Delim:
      return "0001";
    case PktKind::ResponseEnd:
      return "0002";
  }
  return {};
}

bool is_data(const Pkt& pkt, std::string_view text) {
  return pkt.kind == PktKind::Data && text_of(pkt.data) == text;
}

bool is_error_line(const Pkt& pkt) {
  return pkt.kind == PktKind::Data && pkt.data.starts_with("ERR ");
}

// What the server said it can do in its version 2 advertisement.
struct V2Capabilities {
  bool ls_refs = false;
  bool fetch = false;
  std::optional<std::string> object_format;
};

// The stream of one command's answer: an HTTP response, or the one SSH
// connection that carries every command.
struct CommandConnection {
  explicit CommandConnection(std::shared_ptr<SubtransportStream> s)
      : stream(std::move(s)), reader(*stream) {}
  // stream must be declared before reader, which takes a reference to *stream while being
  // constructed.
  std::shared_ptr<SubtransportStream> stream;
  PktReader reader;
};

// libgit2's request in the original protocol.
struct V0Request {
  std::vector<std::string> wants;
  std::vector<std::string> capabilities;  // from the first want line
  std::vector<std::string> haves;
  bool done = false;
};

// Splits libgit2's buffered packets into wants, capabilities, haves and "done"; flushes are
// skipped, so one buffer may span several writes. For example, "0009done\n" sets done and consumes
// nine bytes. Only lowercase hex is accepted in lengths here.
Result<V0Request> parse_v0_request(std::string_view bytes) {
  V0Request request;
  while (!bytes.empty()) {
    if (bytes.size() < 4) return protocol_error("Git fetch request is cut short");
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = bytes[i];
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return protocol_error("Git fetch request has an invalid packet length");
      length = length * 16 + static_cast<std::size_t>(v);
    }
    if (length == 0) {
      bytes.remove_prefix(4);
      continue;
    }
    // A length counts its own four digits, so below 4 is invalid, and above what remains means the
    // request is cut short.
    if (length < 4 || length > bytes.size())
      return protocol_error("Git fetch request has an invalid packet length");
    const std::string_view line = text_of(bytes.substr(4, length - 4));
    bytes.remove_prefix(length);
    if (line.starts_with("want ")) {
      const std::string_view rest = line.substr(5);
      const std::string_view id = rest.substr(0, rest.find(' '));
      if (!is_object_id(id)) return protocol_error("Git fetch request wants an invalid object id");
      request.wants.emplace_back(id);
      // Capabilities follow the id on the first want line only; a doubled space yields an empty
      // word, which is skipped.
      if (request.wants.size() == 1 && id.size() < rest.size()) {
        std::string_view words = rest.substr(id.size() + 1);
        while (!words.empty()) {
          const std::size_t space = words.find(' ');
          if (space != 0) request.capabilities.emplace_back(words.substr(0, space));
          if (space == std::string_view::npos) break;
          words.remove_prefix(space + 1);
        }
      }
    } else if (line.starts_with("have ")) {
      if (!is_object_id(line.substr(5)))
        return protocol_error("Git fetch request has an invalid object id");
      request.haves.emplace_back(line.substr(5));
    } else if (line == "done") {
      request.done = true;
    } else {
      // Any other line is refused rather than dropped from the translated fetch.
      return protocol_error("Git fetch request has a line protocol version 2 cannot carry");
    }
  }
  return request;
}

// The operation shared by the subtransport and its streams.
struct V2Operation {
  std::shared_ptr<Subtransport> inner;
  std::vector<std::string> ref_prefixes;
  std::string url;
  // True when each command is its own request (HTTP); false for the single SSH connection.
  bool rpc = false;
  // Set by the Detect stream; later upload-pack actions are translated only when it is V2.
  enum class Mode : uint8_t { Unknown = 0, V0 = 1, V2 = 2 } mode = Mode::Unknown;
  V2Capabilities capabilities;
  // The SSH connection (not for HTTP, where each command is a request).
  std::shared_ptr<CommandConnection> connection;
  // The negotiation so far: the wants and their arguments, and every object
  // the server acknowledged (sent again with each request, as git does:
  // version 2 keeps no state between requests).
  std::vector<std::string> wants;
  // Version 2 fetch arguments, taken from the capabilities on libgit2's first want line.
  std::vector<std::string> arguments;
  std::vector<std::string> common;
  // The server was ready and sent its pack with the acknowledgments: it is
  // handed out when libgit2 says "done".
  std::shared_ptr<CommandConnection> pending_pack;

  // Over SSH every command goes through the connection opened for the listing; over HTTP each is a
  // new upload-pack request asking for version 2, with lists_references set for ls-refs.
  Result<std::shared_ptr<CommandConnection>> open_command(bool lists_references) {
    if (!rpc) {
      if (!connection) return protocol_error("Git SSH connection is gone");
      return connection;
    }
    ActionOptions options;
    options.protocol_v2 = true;
    options.lists_references = lists_references;
    auto stream = inner->action_with(url, Service::UploadPack, options);
    if (!stream.ok()) return std::move(stream).error();
    return std::make_shared<CommandConnection>(std::move(stream.value()));
  }

  // The request line naming the object format, when the server names one.
  std::string object_format_line() const {
    // Only sha1 can be named here, since start_v2 refuses any other format.
    return capabilities.object_format ? pkt_line("object-format=sha1\n") : std::string();
  }
};

// One libgit2 stream. libgit2's writes gather in request_, and its reads are served from out_;
// whenever out_ is drained, next_step advances phase_ by talking to the server.
class V2Stream final : public SubtransportStream {
 public:
  enum class Phase : uint8_t {
    Detect = 0,       // the first answer: which protocol the server speaks
    Listing = 1,      // "ls-refs" lines becoming the advertisement
    Idle = 2,         // waiting for libgit2's next request
    Pack = 3,         // the packfile section, packet by packet
    Passthrough = 4,  // the original protocol, unchanged
    Failed = 5,       // an error line was handed on; nothing follows
  };

  V2Stream(std::shared_ptr<V2Operation> operation, Phase phase,
           std::shared_ptr<CommandConnection> connection)
      : op_(std::move(operation)), phase_(phase), connection_(std::move(connection)) {}

  // Steps until out_ has bytes. It returns 0, which ends the answer for libgit2, when idle with no
  // request waiting or after an error line was handed on.
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (size == 0) return std::size_t{0};
    while (at_ == out_.size()) {
      out_.clear();
      at_ = 0;
      // Bytes replayed into out_ reach libgit2 first, because this loop runs only once out_ is
      // drained.
      if (phase_ == Phase::Passthrough) return connection_->reader.read_raw(buffer, size);
      Status step = next_step();
      if (!step.ok()) return std::move(step).error();
      if (out_.empty() && (phase_ == Phase::Idle || phase_ == Phase::Failed)) return std::size_t{0};
    }
    const std::size_t n = std::min(size, out_.size() - at_);
    std::memcpy(buffer, out_.data() + at_, n);
    at_ += n;
    return n;
  }

  Result<std::size_t> write(const char* data, std::size_t size) override {
    if (phase_ == Phase::Passthrough) return connection_->stream->write(data, size);
    // Written so the sum cannot overflow: with 60 MiB buffered, a 5 MiB write fails because 5 MiB
    // exceeds the limit minus 60 MiB.
    if (size > REQUEST_LIMIT || request_.size() > REQUEST_LIMIT - size)
      return protocol_error("Git fetch request exceeds 64 MiB");
    request_.append(data, size);
    // libgit2 ends an SSH conversation with a flush: the server's end too.
    if (!op_->rpc && request_ == PKT_FLUSH && phase_ == Phase::Idle) {
      request_.clear();
      if (!op_->connection) return size;
      GC_TRY(write_all(*op_->connection->stream, PKT_FLUSH));
    }
    return size;
  }

 private:
  Status next_step() {
    switch (phase_) {
      case Phase::Detect:
        return detect();
      case Phase::Listing:
        return list_next();
      case Phase::Idle:
        if (request_.empty()) return {};
        return exchange();
      case Phase::Pack:
        return pack_next();
      case Phase::Passthrough:
      case Phase::Failed:
        return {};
    }
    return {};
  }

  // Copies the packet for the original protocol and switches to passing
  // everything through.
  void pass_through(std::string replay) {
    op_->mode = V2Operation::Mode::V0;
    out_ = std::move(replay);
    phase_ = Phase::Passthrough;
  }

  // HTTP answers open with "# service=git-upload-pack" and a flush, while SSH answers do not.
  // Everything read is kept in replay, so that on passthrough libgit2 sees the version 0 stream
  // from its first byte.
  Status detect() {
    auto first = connection_->reader.next();
    if (!first.ok()) return std::move(first).error();
    std::string replay;
    Pkt pkt = *first;
    if (pkt.kind == PktKind::Data && text_of(pkt.data) == "# service=git-upload-pack") {
      replay = framed(pkt);
      auto flush = connection_->reader.next();
      if (!flush.ok()) return std::move(flush).error();
      replay += framed(*flush);
      if (flush->kind != PktKind::Flush) {
        pass_through(std::move(replay));
        return {};
      }
      auto after = connection_->reader.next();
      if (!after.ok()) return std::move(after).error();
      pkt = *after;
    }
    if (is_data(pkt, "version 2")) return start_v2();
    // A server speaking version 1 announces it and goes on as version 0.
    if (!is_data(pkt, "version 1")) replay += framed(pkt);
    pass_through(std::move(replay));
    return {};
  }

  Status start_v2() {
    op_->mode = V2Operation::Mode::V2;
    V2Capabilities& caps = op_->capabilities;
    // The capability listing is bounded by V2_LISTING_LIMIT counted from here, so an endless
    // advertisement fails instead of growing.
    const std::uint64_t start = connection_->reader.consumed();
    for (;;) {
      auto pkt = connection_->reader.next();
      if (!pkt.ok()) return std::move(pkt).error();
      if (pkt->kind == PktKind::Flush) break;
      if (pkt->kind != PktKind::Data) return protocol_error();
      if (connection_->reader.consumed() - start > V2_LISTING_LIMIT)
        return protocol_error(MSG_V2_ADVERTISEMENT_TOO_LARGE);
      const std::string_view line = text_of(pkt->data);
      // Without '=' the key is the whole line: "ls-refs=unborn" gives "ls-refs", and "fetch" gives
      // "fetch".
      const std::string_view key = line.substr(0, line.find('='));
      if (key == "ls-refs") caps.ls_refs = true;
      if (key == "fetch") caps.fetch = true;
      if (key == "object-format" && key.size() < line.size())
        caps.object_format = std::string(line.substr(key.size() + 1));
    }
    if (!caps.ls_refs) return protocol_error("Git server does not support the 'ls-refs' command");
    if (!caps.fetch) return protocol_error("Git server does not support the 'fetch' command");
    if (caps.object_format && *caps.object_format != "sha1") {
      return protocol_error("Git server uses the object format '" + *caps.object_format +
                            "', which is not supported");
    }
    // The listing's own answer is finished with (HTTP); over SSH it is the
    // connection every command goes through.
    if (op_->rpc) connection_.reset();

    // Command, optional object format, delimiter, then arguments asking for peeled tags and
    // symbolic-ref targets, one ref-prefix per prefix, and a closing flush.
    std::string request = pkt_line("command=ls-refs\n") + op_->object_format_line() + "0001" +
                          pkt_line("peel\n") + pkt_line("symrefs\n");
    for (const std::string& prefix : op_->ref_prefixes)
      request += pkt_line("ref-prefix " + prefix + "\n");
    request += PKT_FLUSH;
    auto connection = op_->open_command(true);
    if (!connection.ok()) return std::move(connection).error();
    listing_ = *connection;
    // Counting from here limits only this answer, not the capabilities read earlier on the same
    // SSH reader.
    listing_start_ = listing_->reader.consumed();
    GC_TRY(write_all(*listing_->stream, request));
    // Over HTTP, libgit2's advertisement is given the service line and flush that a version 0
    // answer begins with.
    if (op_->rpc) out_ = pkt_line("# service=git-upload-pack\n") + std::string(PKT_FLUSH);
    phase_ = Phase::Listing;
    return {};
  }

  // Each call turns one ls-refs packet into version 0 lines in out_; the flush ends the
  // advertisement and moves to Idle.
  Status list_next() {
    auto pkt = listing_->reader.next();
    if (!pkt.ok()) return std::move(pkt).error();
    if (listing_->reader.consumed() - listing_start_ > V2_LISTING_LIMIT)
      return protocol_error(MSG_V2_ADVERTISEMENT_TOO_LARGE);
    const std::string capabilities(V0_CAPABILITIES);
    if (pkt->kind == PktKind::Flush) {
      if (!listed_any_) {
        // No references: the original protocol's empty advertisement.
        out_ = pkt_line(std::string(ZERO_ID) + " capabilities^{}" + std::string(1, '\0') +
                        capabilities + "\n");
      }
      out_ += PKT_FLUSH;
      listing_.reset();
      phase_ = Phase::Idle;
      return {};
    }
    if (is_error_line(*pkt)) return fail_with(*pkt);
    if (pkt->kind != PktKind::Data) return protocol_error();
    // Capabilities go on the first reference line produced. An unborn line produces nothing, so
    // listed_any_ stays false until a real reference is written.
    auto lines = v0_lines_of_ls_refs_line(pkt->data, listed_any_ ? nullptr : &capabilities);
    if (!lines.ok()) return std::move(lines).error();
    if (!lines->empty()) listed_any_ = true;
    out_ = std::move(lines.value());
    return {};
  }

  // Hands an error line on to libgit2 (which reports it); nothing follows.
  Status fail_with(const Pkt& pkt) {
    out_ = framed(pkt);
    phase_ = Phase::Failed;
    return {};
  }

  // The last line before the pack, as multi_ack_detailed ends a negotiation.
  std::string final_acknowledgement() const {
    // With acknowledged objects [a, b] this is "ACK b"; with none it is "NAK".
    return op_->common.empty() ? pkt_line("NAK\n") : pkt_line("ACK " + op_->common.back() + "\n");
  }

  // Sends libgit2's buffered request as one version 2 fetch. Wants and arguments are stored for
  // later rounds. Haves already acknowledged are sent again first, then new haves, each once.
  // Without "done", the acknowledgments come back as "ACK id common" lines closed by NAK. With
  // "done", or once the server was ready, the pack is streamed next.
  Status exchange() {
    auto parsed = parse_v0_request(request_);
    request_.clear();
    if (!parsed.ok()) return std::move(parsed).error();
    V0Request& request = parsed.value();
    if (!request.wants.empty()) {
      // Later negotiation rounds carry no wants, so the stored ones are reused.
      op_->wants = std::move(request.wants);
      if (!request.capabilities.empty()) {
        op_->arguments.clear();
        for (const std::string& word : request.capabilities) {
          // Other words are dropped; only these four go to the server as fetch arguments.
          if (word == "thin-pack" || word == "ofs-delta" || word == "include-tag" ||
              word == "no-progress")
            op_->arguments.push_back(word);
        }
      }
    }
    if (op_->wants.empty()) return protocol_error("Git fetch request names no object");
    // The pack already started on the previous round's connection; this request must be libgit2's
    // "done", answered with the final ACK before the pack streams.
    if (op_->pending_pack) {
      if (!request.done) return protocol_error("Git fetch went on after the server was ready");
      connection_ = std::move(op_->pending_pack);
      out_ = final_acknowledgement();
      phase_ = Phase::Pack;
      return {};
    }

    // offered holds every id sent as a have in this round; acknowledgments are checked against it
    // below.
    std::set<std::string> offered(op_->common.begin(), op_->common.end());
    std::string body = pkt_line("command=fetch\n") + op_->object_format_line() + "0001";
    for (const std::string& argument : op_->arguments) body += pkt_line(argument + "\n");
    for (const std::string& want : op_->wants) body += pkt_line("want " + want + "\n");
    for (const std::string& have : op_->common) body += pkt_line("have " + have + "\n");
    for (const std::string& have : request.haves) {
      if (offered.insert(have).second) body += pkt_line("have " + have + "\n");
    }
    if (request.done) body += pkt_line("done\n");
    body += PKT_FLUSH;

    auto opened = op_->open_command(false);
    if (!opened.ok()) return std::move(opened).error();
    std::shared_ptr<CommandConnection> connection = std::move(opened.value());
    GC_TRY(write_all(*connection->stream, body));
    PktReader& reader = connection->reader;

    auto first = reader.next();
    if (!first.ok()) return std::move(first).error();
    if (is_error_line(*first)) return fail_with(*first);
    if (request.done) {
      // No acknowledgments after "done": the pack comes at once.
      if (!is_data(*first, "packfile")) return protocol_error();
      connection_ = std::move(connection);
      out_ = final_acknowledgement();
      phase_ = Phase::Pack;
      return {};
    }
    if (!is_data(*first, "acknowledgments")) return protocol_error();
    bool ready = false;
    bool pack_follows = false;
    std::size_t acknowledged = 0;
    for (;;) {
      auto pkt = reader.next();
      if (!pkt.ok()) return std::move(pkt).error();
      if (pkt->kind == PktKind::Flush) break;
      if (pkt->kind == PktKind::Delim) {
        auto section = reader.next();
        if (!section.ok()) return std::move(section).error();
        if (!is_data(*section, "packfile")) return protocol_error();
        pack_follows = true;
        break;
      }
      if (is_error_line(*pkt)) return fail_with(*pkt);
      if (pkt->kind != PktKind::Data) return protocol_error();
      const std::string_view line = text_of(pkt->data);
      if (line == "NAK") continue;
      if (line == "ready") {
        ready = true;
        continue;
      }
      if (!line.starts_with("ACK ")) return protocol_error();
      const std::string id(line.substr(4));
      // Only what was offered, each at most once: libgit2 keeps every
      // acknowledgement it is given.
      if (offered.count(id) == 0) return protocol_error(MSG_V2_UNKNOWN_ACK);
      // The total, duplicates included, may not exceed the number of ids offered.
      if (++acknowledged > offered.size()) return protocol_error();
      if (std::find(op_->common.begin(), op_->common.end(), id) == op_->common.end())
        op_->common.push_back(id);
      // Each acknowledgment becomes multi_ack_detailed's "ACK id common".
      out_ += pkt_line("ACK " + id + " common\n");
    }
    // "ready" must come exactly when a packfile section follows, and needs an acknowledged object
    // to name in the ready ACK.
    if (ready != pack_follows || (ready && op_->common.empty())) return protocol_error();
    if (ready) {
      out_ += pkt_line("ACK " + op_->common.back() + " ready\n");
      // Kept, positioned at the pack data, until libgit2 sends "done".
      op_->pending_pack = std::move(connection);
    }
    // NAK closes this round, as in multi_ack_detailed.
    out_ += pkt_line("NAK\n");
    return {};
  }

  // The packfile section is side-band data as side-band-64k carries it; its
  // flush ends the pack as in the original protocol.
  Status pack_next() {
    auto pkt = connection_->reader.next();
    if (!pkt.ok()) return std::move(pkt).error();
    if (pkt->kind == PktKind::Flush) {
      out_ = std::string(PKT_FLUSH);
      phase_ = Phase::Idle;
      // Over HTTP the pack's request is finished; over SSH the shared connection stays with op_.
      if (op_->rpc) connection_.reset();
      return {};
    }
    if (pkt->kind != PktKind::Data) return protocol_error();
    out_ = framed(*pkt);
    return {};
  }

  std::shared_ptr<V2Operation> op_;
  Phase phase_;
  // The answer being read (the listing's first answer, or a pack).
  std::shared_ptr<CommandConnection> connection_;
  // The ls-refs answer being read; released at its flush.
  std::shared_ptr<CommandConnection> listing_;
  std::uint64_t listing_start_ = 0;
  bool listed_any_ = false;
  // libgit2's writes since the last exchange.
  std::string request_;
  std::string out_;
  // How much of out_ libgit2 has already read.
  std::size_t at_ = 0;
};

class V2Subtransport final : public Subtransport {
 public:
  V2Subtransport(std::unique_ptr<Subtransport> inner, std::vector<std::string> ref_prefixes)
      : op_(std::make_shared<V2Operation>()) {
    op_->inner = std::move(inner);
    op_->rpc = op_->inner->is_rpc();
    op_->ref_prefixes = std::move(ref_prefixes);
  }

  bool is_rpc() const override { return op_->rpc; }

  Result<std::shared_ptr<SubtransportStream>> action(std::string_view url,
                                                     Service service) override {
    // Each listing starts a fresh operation, so the mode, acknowledged objects and held pack of an
    // earlier one do not carry over.
    if (service == Service::UploadPackLs) {
      auto fresh = std::make_shared<V2Operation>();
      fresh->inner = op_->inner;
      fresh->rpc = op_->rpc;
      fresh->ref_prefixes = op_->ref_prefixes;
      fresh->url = std::string(url);
      op_ = std::move(fresh);
      ActionOptions options;
      options.protocol_v2 = true;
      auto stream = op_->inner->action_with(url, service, options);
      if (!stream.ok()) return std::move(stream).error();
      auto connection = std::make_shared<CommandConnection>(std::move(stream.value()));
      // Over SSH the listing's connection carries every later command.
      if (!op_->rpc) op_->connection = connection;
      return std::shared_ptr<SubtransportStream>(
          std::make_shared<V2Stream>(op_, V2Stream::Phase::Detect, std::move(connection)));
    }
    // Fetches are translated only after Detect found version 2; otherwise they go to the inner
    // subtransport unchanged.
    if (service == Service::UploadPack && op_->mode == V2Operation::Mode::V2) {
      if (url != op_->url) return protocol_error("Git remote changed during an operation");
      // No connection yet: exchange opens one for each request.
      return std::shared_ptr<SubtransportStream>(
          std::make_shared<V2Stream>(op_, V2Stream::Phase::Idle, nullptr));
    }
    return op_->inner->action(url, service);
  }

  Status close() override {
    op_->connection.reset();
    // The shared connections are released before the inner subtransport closes.
    op_->pending_pack.reset();
    return op_->inner->close();
  }

 private:
  std::shared_ptr<V2Operation> op_;
};

bool has_prefix(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// A missing setting or configuration means version 2; "0" and "1" both give V0, since version 1 is
// handled as version 0; any other value is an error.
Result<ProtocolVersion> configured_protocol_version(git_config* config) {
  GitBuf buf;
  const int rc = config != nullptr
                     ? git_config_get_string_buf(buf.get(), config, "protocol.version")
                     : GIT_ENOTFOUND;
  if (rc == GIT_ENOTFOUND) {
    // Clears the not-found error left by the lookup.
    git_error_clear();
    return ProtocolVersion::V2;
  }
  if (rc < 0) {
    const ::git_error* e = git_error_last();
    return Error(
        e != nullptr && e->message != nullptr ? e->message : "cannot read protocol.version", rc,
        e != nullptr ? e->klass : GIT_ERROR_CONFIG);
  }
  const std::string value(buf.get()->ptr, buf.get()->size);
  if (value == "0" || value == "1") return ProtocolVersion::V0;
  if (value == "2") return ProtocolVersion::V2;
  return Error("unknown value for config 'protocol.version': " + value, -1, GIT_ERROR_CONFIG);
}

std::vector<std::string> ls_refs_prefixes(const std::vector<std::string>& refspecs) {
  std::vector<std::string> prefixes;
  auto add = [&](std::string prefix) {
    if (!has_prefix(prefixes, prefix)) prefixes.push_back(std::move(prefix));
  };
  for (const std::string& refspec : refspecs) {
    std::string_view source = refspec;
    if (source.starts_with('+')) source.remove_prefix(1);
    source = source.substr(0, source.find(':'));
    // Negative and empty sources, and object ids: list everything.
    if (source.empty() || source.starts_with('^') || is_object_id(source)) return {};
    if (const std::size_t star = source.find('*'); star != std::string_view::npos) {
      add(std::string(source.substr(0, star)));
    } else if (source.starts_with("refs/")) {
      add(std::string(source));
    } else {
      // Every name the source may stand for, as git resolves it.
      const std::string name(source);
      for (const std::string& candidate :
           {name, "refs/" + name, "refs/tags/" + name, "refs/heads/" + name, "refs/remotes/" + name,
            "refs/remotes/" + name + "/HEAD"})
        add(candidate);
    }
  }
  if (prefixes.empty()) return {};
  // HEAD and every tag are listed whatever the refspecs ask for.
  add("HEAD");
  add("refs/tags/");
  return prefixes;
}

// Turns one ls-refs line, "<id> <name>" with optional "symref-target:" and "peeled:" attributes,
// into version 0 lines. The first is "<id> <name>", followed by a NUL, the capabilities and a
// symref capability when capabilities is given. A peeled tag adds "<peeled> <name>^{}".
Result<std::string> v0_lines_of_ls_refs_line(std::string_view line,
                                             const std::string* capabilities) {
  line = text_of(line);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return protocol_error();
  const std::string_view id = line.substr(0, space);
  std::string_view rest = line.substr(space + 1);
  const std::string_view name = rest.substr(0, rest.find(' '));
  if (name.empty() || name.find('\0') != std::string_view::npos) return protocol_error();
  // An unborn reference has no object, so it yields no lines.
  if (id == "unborn") return std::string();
  if (!is_object_id(id)) return protocol_error();
  std::optional<std::string_view> symref;
  std::optional<std::string_view> peeled;
  rest.remove_prefix(name.size());
  while (!rest.empty()) {
    // Drops the space before each attribute; attributes other than these two are skipped.
    rest.remove_prefix(1);
    const std::string_view attribute = rest.substr(0, rest.find(' '));
    rest.remove_prefix(attribute.size());
    if (attribute.starts_with("symref-target:")) {
      symref = attribute.substr(14);
    } else if (attribute.starts_with("peeled:")) {
      peeled = attribute.substr(7);
      if (!is_object_id(*peeled)) return protocol_error();
    }
  }
  std::string first = std::string(id) + " " + std::string(name);
  if (capabilities != nullptr) {
    first.push_back('\0');
    first += *capabilities;
    if (symref && !symref->empty())
      first += " symref=" + std::string(name) + ":" + std::string(*symref);
  }
  // The 5 covers the four length digits and the line feed added below, so the framed line stays
  // within PKT_LINE_MAX.
  if (first.size() + 5 > PKT_LINE_MAX) return protocol_error(MSG_PKT_TOO_LONG);
  std::string out = pkt_line(first + "\n");
  if (peeled) out += pkt_line(std::string(*peeled) + " " + std::string(name) + "^{}\n");
  return out;
}

std::unique_ptr<Subtransport> wrap_protocol_v2(std::unique_ptr<Subtransport> inner,
                                               ProtocolVersion version,
                                               std::vector<std::string> ref_prefixes) {
  // Any version but 2 leaves the inner subtransport unwrapped.
  if (version != ProtocolVersion::V2) return inner;
  return std::make_unique<V2Subtransport>(std::move(inner), std::move(ref_prefixes));
}

}  // namespace gitclient
