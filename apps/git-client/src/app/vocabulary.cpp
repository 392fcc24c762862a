/*
 * Converts the client's operations and view actions to and from compact JSON text in an externally
 * tagged form. A variant with no fields is its bare name, as in "Refresh"; a variant with fields
 * is an object whose only key is its name, as in {"Commit":{"message":"m"}}. Two name tables give
 * each variant's name by its position, and variant_name, to_json and parse_operation's switch all
 * rely on that, so each table's order must match the order of the variant's alternatives. Parsing
 * runs in a fixed order: parse_json, then split_tagged, then variant_index, then expect_unit or
 * expect_fields with a FieldReader, whose errors name both the field and the variant. The file
 * also sorts operations into view and change classes, gives each its three marks, and picks out
 * the ones that talk to a remote.
 */
#include "app/vocabulary.h"

#include <nlohmann/json.hpp>

#include <array>

#include "app/theme_setting.h"
#include "support/hex.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using json = nlohmann::ordered_json;

// Position i holds the name of GitClientOperation's alternative i. variant_name looks names up by
// operation.index(), and parse_operation's case labels are these positions, so adding a name
// anywhere but the end shifts every later case. Names are matched exactly and case-sensitively.
constexpr std::array<std::string_view, 65> kOperationNames = {
    "ShowChanges", "ShowHistory", "ShowBranches", "OpenChange", "OpenCommit", "StageAll",
    "UnstageAll", "StageFile", "UnstageFile", "DiscardFile", "Commit", "CreateBranch",
    "CheckoutBranch", "DeleteBranch", "SaveStash", "ApplyStash", "Fetch", "Pull", "Push",
    "TakeOurs", "TakeTheirs", "MarkResolved", "AbortMerge", "ForceDeleteBranch", "StageTracked",
    "StageUntracked", "AmendCommit", "UndoCommit", "SaveStashUntracked", "PopStash", "DropStash",
    "CreateTag", "DeleteTag", "OpenStash", "OpenRepository", "CloneRepository", "InitRepository",
    "RemoveRecentRepository", "Refresh", "MergeBranch", "CherryPick", "RevertCommit", "ResetBranch",
    "PullMerge", "PullRebase",

    "RebaseOnto", "ContinueRebase", "SkipRebaseCommit", "AbortRebase", "InteractiveRebase",

    "AddRemote", "RemoveRemote", "RenameRemote", "SetRemoteUrl", "PushSetUpstream", "PushTags",
    "ForcePush", "FetchRemotes",

    // The whole history.
    "OpenCommitFile",
    // Finding things.
    "BlameFile",
    // Staging lines.
    "StageLines", "UnstageLines", "DiscardLines",
    // Finding things: search and file history.
    "SearchHistory", "FileHistory"};

// The same positional rule holds for GitClientAction. parse_action reads a string field for
// positions 0 and 4 and a boolean "on" for positions 1 to 3.
constexpr std::array<std::string_view, 5> kActionNames = {"SetDiffLayout", "SetShowWhitespace",
                                                          "SetSyntaxHighlight", "SetWrapLines",
                                                          // The colour theme.
                                                          "SetTheme"};

// Describes a JSON value's kind, with its article, for error messages, as in "found an array".
// Signed and unsigned integers both read "an integer", and kinds not listed, such as binary, fall
// to the default.
const char* json_type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::number_float:
      return "a floating-point number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    default:
      return "an unsupported value";
  }
}

// Reads the fields of one variant's object, skipping unknown members.
class FieldReader {
 public:
  // Keeps a view of the variant name and a reference to the fields object, not copies of them, so
  // both must outlive the reader. expect_fields builds one over a Tagged's name and the parsed
  // value.
  FieldReader(std::string_view variant, const json& object) : variant_(variant), object_(object) {}

  // A member that is present but of another JSON kind is an invalid-type Error, not skipped. Only
  // members that are never asked for are ignored.
  Result<std::string> string(const char* name) const {
    const json* v = find(name);
    if (v == nullptr) return missing(name);
    if (!v->is_string()) return wrong(name, *v, "a string");
    return v->get<std::string>();
  }
  // A file path: "path", or the path's bytes in hexadecimal under
  // "path_bytes" when they are not UTF-8 (JSON text cannot hold them).
  Result<std::string> path() const {
    // When "path_bytes" is present it wins and "path" is not read at all, so the escaped display
    // text that put_path writes is never parsed back. Hex that fails to decode, or decodes to
    // nothing, is rejected: both "" and "zz" give the same Error.
    if (const json* bytes = find("path_bytes")) {
      if (!bytes->is_string()) return wrong("path_bytes", *bytes, "a string");
      auto decoded = hex_decode(bytes->get<std::string>());
      if (!decoded || decoded->empty()) {
        return Error("invalid value for field `path_bytes` of `" + std::string(variant_) +
                     "`: expected hexadecimal bytes");
      }
      return std::move(*decoded);
    }
    // Without "path_bytes" the path must be a plain JSON string.
    return string("path");
  }
  // Only true JSON booleans count: 1 or "true" gives an invalid-type Error.
  Result<bool> boolean(const char* name) const {
    const json* v = find(name);
    if (v == nullptr) return missing(name);
    if (!v->is_boolean()) return wrong(name, *v, "a boolean");
    return v->get<bool>();
  }
  Result<std::size_t> unsigned_size(const char* name) const {
    const json* v = find(name);
    if (v == nullptr) return missing(name);
    // nlohmann stores a non-negative integer literal as unsigned, so only negative numbers reach
    // the is_number_integer branch. Its message shows the number itself, as in "found -1". A float
    // such as 1.0 gets the plain type error.
    if (!v->is_number_unsigned()) {
      if (v->is_number_integer()) {
        return Error("invalid value for field `" + std::string(name) + "` of `" +
                     std::string(variant_) + "`: expected an unsigned integer, found " + v->dump());
      }
      return wrong(name, *v, "an unsigned integer");
    }
    return static_cast<std::size_t>(v->get<std::uint64_t>());
  }

 private:
  // Looks up one member by name. An absent member gives null, which each reader turns into a
  // "missing field" Error.
  const json* find(const char* name) const {
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }
  // Gives, for example, "missing field `id` of `OpenCommit`".
  Error missing(const char* name) const {
    return Error("missing field `" + std::string(name) + "` of `" + std::string(variant_) + "`");
  }
  // Gives, for example, "invalid type for field `id` of `OpenCommit`: expected a string, found an
  // integer".
  Error wrong(const char* name, const json& v, const char* expected) const {
    return Error("invalid type for field `" + std::string(name) + "` of `" + std::string(variant_) +
                 "`: expected " + expected + ", found " + json_type_name(v));
  }

  std::string_view variant_;
  const json& object_;
};

// Joins the names as backticked, comma-separated text: {"Fetch","Pull"} gives "`Fetch`, `Pull`".
// variant_index uses it to list every valid name after an unknown one.
template <std::size_t N>
std::string expected_list(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

// Splits an externally tagged value into its variant name and field object.
struct Tagged {
  std::string name;
  // fields points into the parsed json value, so a Tagged must not outlive that value.
  const json* fields = nullptr;  // null for the string form
};

Result<json> parse_json(std::string_view text, const char* what) {
  // With exceptions turned off, nlohmann returns a discarded value instead of throwing on
  // malformed text, which includes empty input and trailing garbage. The null callback keeps every
  // parsed value.
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error(std::string("invalid ") + what + " JSON");
  return value;
}

Result<Tagged> split_tagged(const json& value, const char* what) {
  // "Refresh" splits into the name Refresh with no fields. {"Commit":{"message":"m"}} splits into
  // the name Commit with fields pointing at the inner object. An object with zero or two members,
  // or any other JSON kind, is an Error. The name itself is checked later by variant_index.
  if (value.is_string()) return Tagged{value.get<std::string>(), nullptr};
  if (value.is_object() && value.size() == 1) {
    auto it = value.begin();
    return Tagged{it.key(), &it.value()};
  }
  return Error(std::string("invalid ") + what +
               ": expected a variant name or an object with exactly one member, found " +
               json_type_name(value));
}

template <std::size_t N>
Result<std::size_t> variant_index(const std::array<std::string_view, N>& names,
                                  const std::string& name) {
  // A linear search. The position found is the variant index that the callers switch on.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return Error("unknown variant `" + name + "`, expected one of " + expected_list(names));
}

// A variant without fields may come as its name or as {"Name":{}} / {"Name":null}.
Status expect_unit(const Tagged& t) {
  // The three accepted forms are "Name", {"Name":null} and {"Name":{}}. Any other payload, such as
  // {"x":1} or true, is rejected rather than ignored.
  if (t.fields == nullptr || t.fields->is_null() || (t.fields->is_object() && t.fields->empty())) {
    return {};
  }
  return Error("invalid type for `" + t.name + "`: expected a unit variant, found " +
               json_type_name(*t.fields));
}

Result<FieldReader> expect_fields(const Tagged& t) {
  // A bare name is refused for a variant that needs fields, so "Commit" alone fails here before
  // any field is looked up.
  if (t.fields == nullptr || !t.fields->is_object()) {
    return Error("invalid type for `" + t.name + "`: expected an object of fields, found " +
                 (t.fields == nullptr ? std::string("a bare variant name")
                                      : std::string(json_type_name(*t.fields))));
  }
  // The reader refers to t.name and to *t.fields, so the Tagged and the parsed json must stay
  // alive while it is used.
  return FieldReader(t.name, *t.fields);
}

template <typename T>
Result<GitClientOperation> with_string(const Tagged& t, const char* field) {
  auto reader = expect_fields(t);
  if (!reader) return std::move(reader).error();
  // A field named "path" goes through FieldReader::path, so "path_bytes" is accepted as well.
  // Every other field must be a plain string.
  auto v = std::string_view(field) == "path" ? reader->path() : reader->string(field);
  if (!v) return std::move(v).error();
  T out;
  if constexpr (requires { out.path; }) out.path = std::move(*v);
  if constexpr (requires { out.id; }) out.id = std::move(*v);
  if constexpr (requires { out.message; }) out.message = std::move(*v);
  if constexpr (requires { out.name; }) out.name = std::move(*v);
  if constexpr (requires { out.remote; }) out.remote = std::move(*v);
  return GitClientOperation(std::move(out));
}

// A path as "path" (escaped where it is not UTF-8, for people reading it)
// and, only then, its bytes under "path_bytes".
void put_path(json& fields, const std::string& path) {
  // A valid UTF-8 path is written once, under "path". Otherwise "path" gets escape_invalid_utf8's
  // readable form and "path_bytes" gets the hex of the raw bytes, which FieldReader::path prefers
  // when reading, so the exact bytes survive a round trip. This also keeps invalid UTF-8 out of
  // the text that dump must write.
  if (is_valid_utf8(path)) {
    fields["path"] = path;
    return;
  }
  fields["path"] = escape_invalid_utf8(path);
  fields["path_bytes"] = hex_encode(path);
}

}  // namespace

std::string_view variant_name(const GitClientOperation& operation) {
  // The table position equals the alternative's index in the variant.
  return kOperationNames[operation.index()];
}

std::string_view variant_name(const GitClientAction& action) {
  return kActionNames[action.index()];
}

// Serializes one operation with no indentation. ordered_json keeps members in the order they are
// assigned, so {"OpenChange":{"area":"a","path":"p"}} always lists "area" first.
std::string to_json(const GitClientOperation& operation) {
  const std::string name(variant_name(operation));
  json fields = json::object();
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::OpenChange>) {
          fields["area"] = o.area;
          put_path(fields, o.path);
        } else if constexpr (std::is_same_v<T, op::OpenCommit>) {
          fields["id"] = o.id;
        } else if constexpr (std::is_same_v<T, op::StageFile> ||
                             std::is_same_v<T, op::UnstageFile> ||
                             std::is_same_v<T, op::DiscardFile> ||
                             std::is_same_v<T, op::TakeOurs> || std::is_same_v<T, op::TakeTheirs> ||
                             std::is_same_v<T, op::MarkResolved>) {
          put_path(fields, o.path);
        } else if constexpr (std::is_same_v<T, op::Commit> || std::is_same_v<T, op::SaveStash> ||
                             std::is_same_v<T, op::AmendCommit> ||
                             std::is_same_v<T, op::SaveStashUntracked>) {
          fields["message"] = o.message;
        } else if constexpr (std::is_same_v<T, op::CreateBranch> ||
                             std::is_same_v<T, op::CheckoutBranch> ||
                             std::is_same_v<T, op::DeleteBranch> ||
                             std::is_same_v<T, op::ForceDeleteBranch> ||
                             std::is_same_v<T, op::DeleteTag>) {
          fields["name"] = o.name;
        } else if constexpr (std::is_same_v<T, op::OpenRepository> ||
                             std::is_same_v<T, op::RemoveRecentRepository>) {
          // OpenRepository and RemoveRecentRepository write their path directly rather than
          // through put_path.
          fields["path"] = o.path;
        } else if constexpr (std::is_same_v<T, op::CloneRepository>) {
          fields["url"] = o.url;
          fields["destination"] = o.destination;
        } else if constexpr (std::is_same_v<T, op::InitRepository>) {
          fields["path"] = o.path;
          fields["branch"] = o.branch;
        } else if constexpr (std::is_same_v<T, op::CreateTag>) {
          fields["name"] = o.name;
          fields["target"] = o.target;
          fields["message"] = o.message;
        } else if constexpr (std::is_same_v<T, op::ApplyStash> || std::is_same_v<T, op::PopStash> ||
                             std::is_same_v<T, op::DropStash> || std::is_same_v<T, op::OpenStash>) {
          // The size_t index is widened to uint64 so that the JSON holds an unsigned integer,
          // which unsigned_size reads back.
          fields["index"] = static_cast<std::uint64_t>(o.index);
        } else if constexpr (std::is_same_v<T, op::Fetch> || std::is_same_v<T, op::Pull> ||
                             std::is_same_v<T, op::Push>) {
          fields["remote"] = o.remote;
          // Bringing work together.
        } else if constexpr (std::is_same_v<T, op::MergeBranch>) {
          fields["name"] = o.name;
        } else if constexpr (std::is_same_v<T, op::CherryPick>) {
          fields["id"] = o.id;
          fields["note"] = o.note;
        } else if constexpr (std::is_same_v<T, op::RevertCommit>) {
          fields["id"] = o.id;
        } else if constexpr (std::is_same_v<T, op::ResetBranch>) {
          fields["id"] = o.id;
          fields["mode"] = o.mode;
        } else if constexpr (std::is_same_v<T, op::PullMerge> ||
                             std::is_same_v<T, op::PullRebase>) {
          fields["remote"] = o.remote;
        } else if constexpr (std::is_same_v<T, op::RebaseOnto>) {  // Rebasing
          fields["name"] = o.name;
        } else if constexpr (std::is_same_v<T, op::InteractiveRebase>) {
          fields["base"] = o.base;
          fields["todo"] = o.todo;
        }
        // Remote management and push/fetch options.
        if constexpr (std::is_same_v<T, op::AddRemote> || std::is_same_v<T, op::SetRemoteUrl>) {
          fields["name"] = o.name;
          fields["url"] = o.url;
        } else if constexpr (std::is_same_v<T, op::RemoveRemote>) {
          fields["name"] = o.name;
        } else if constexpr (std::is_same_v<T, op::RenameRemote>) {
          fields["name"] = o.name;
          fields["new_name"] = o.new_name;
        } else if constexpr (std::is_same_v<T, op::PushSetUpstream> ||
                             std::is_same_v<T, op::PushTags> || std::is_same_v<T, op::ForcePush>) {
          fields["remote"] = o.remote;
        } else if constexpr (std::is_same_v<T, op::FetchRemotes>) {
          fields["remote"] = o.remote;
          fields["prune"] = o.prune;
        } else if constexpr (std::is_same_v<T, op::OpenCommitFile>) {  // The whole history.
          fields["id"] = o.id;
          put_path(fields, o.path);
          // Widened to unsigned like the stash index, so that unsigned_size accepts it on the way
          // back.
          fields["parent"] = static_cast<std::uint64_t>(o.parent);
        }
        // Finding things.
        if constexpr (std::is_same_v<T, op::BlameFile>) {
          put_path(fields, o.path);
          fields["revision"] = o.revision;
        }
        if constexpr (std::is_same_v<T, op::StageLines> ||  // Staging lines.
                      std::is_same_v<T, op::UnstageLines> || std::is_same_v<T, op::DiscardLines>) {
          put_path(fields, o.path);
          fields["lines"] = o.lines;
        }
        // Finding things: search and file history.
        if constexpr (std::is_same_v<T, op::SearchHistory>) fields["query"] = o.query;
        if constexpr (std::is_same_v<T, op::FileHistory>) {
          put_path(fields, o.path);
          fields["revision"] = o.revision;
        }
      },
      operation);
  // Alternatives that wrote no fields come out as a bare JSON string: Refresh gives "\"Refresh\"",
  // a form that expect_unit accepts.
  if (fields.empty()) return json(name).dump();
  json out = json::object();
  out[name] = std::move(fields);
  return out.dump();
}

// With the library's default strict handling, dump throws json::type_error when a string is not
// valid UTF-8, for example a commit message holding stray bytes. Only file paths are escaped by
// put_path, so this wrapper turns such a throw into an Error.
Result<std::string> try_to_json(const GitClientOperation& operation) {
  try {
    return to_json(operation);
  } catch (const json::exception& e) {
    return Error(e.what());
  }
}

// Unlike unit operations, every action is written as an object even though each holds a single
// value, as in {"SetWrapLines":{"on":true}}. parse_action likewise demands the object form.
std::string to_json(const GitClientAction& action) {
  const std::string name(variant_name(action));
  json fields = json::object();
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::SetDiffLayout>) {
          // The layout string is written as it stands, and parse_action reads it back without
          // checking it.
          fields["layout"] = a.layout;
        } else if constexpr (std::is_same_v<T, act::SetTheme>) {  // The colour theme.
          fields["theme"] = a.theme;
        } else {
          // This branch covers the remaining three alternatives, SetShowWhitespace,
          // SetSyntaxHighlight and SetWrapLines, each of which holds a boolean `on`.
          fields["on"] = a.on;
        }
      },
      action);
  json out = json::object();
  out[name] = std::move(fields);
  return out.dump();
}

// Stops at the first failure and returns its Error. Members that are never read are ignored, so
// {"Commit":{"message":"m","extra":1}} parses.
Result<GitClientOperation> parse_operation(std::string_view text) {
  auto value = parse_json(text, "operation");
  if (!value) return std::move(value).error();
  auto tagged = split_tagged(*value, "operation");
  if (!tagged) return std::move(tagged).error();
  auto index = variant_index(kOperationNames, tagged->name);
  if (!index) return std::move(index).error();
  const Tagged& t = *tagged;
  // Builds a fieldless alternative only after checking that its payload is a bare name, null or
  // {}.
  const auto unit = [&](auto value) -> Result<GitClientOperation> {
    auto s = expect_unit(t);
    if (!s) return std::move(s).error();
    return GitClientOperation(value);
  };
  // The case labels are positions in kOperationNames. variant_index yields only 0 to 64, so every
  // value reaches a return.
  switch (*index) {
    case 0:
      return unit(op::ShowChanges{});
    case 1:
      return unit(op::ShowHistory{});
    case 2:
      return unit(op::ShowBranches{});
    case 3: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto area = reader->string("area");
      if (!area) return std::move(area).error();
      auto path = reader->path();
      if (!path) return std::move(path).error();
      // OpenChange reads "area" before the path, so a value missing both reports the area first.
      return GitClientOperation(op::OpenChange{std::move(*area), std::move(*path)});
    }
    case 4:
      return with_string<op::OpenCommit>(t, "id");
    case 5:
      return unit(op::StageAll{});
    case 6:
      return unit(op::UnstageAll{});
    case 7:
      return with_string<op::StageFile>(t, "path");
    case 8:
      return with_string<op::UnstageFile>(t, "path");
    case 9:
      return with_string<op::DiscardFile>(t, "path");
    case 10:
      return with_string<op::Commit>(t, "message");
    case 11:
      return with_string<op::CreateBranch>(t, "name");
    case 12:
      return with_string<op::CheckoutBranch>(t, "name");
    case 13:
      return with_string<op::DeleteBranch>(t, "name");
    case 14:
      return with_string<op::SaveStash>(t, "message");
    case 15: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto index_value = reader->unsigned_size("index");
      if (!index_value) return std::move(index_value).error();
      return GitClientOperation(op::ApplyStash{*index_value});
    }
    case 16:
      return with_string<op::Fetch>(t, "remote");
    case 17:
      return with_string<op::Pull>(t, "remote");
    case 18:
      return with_string<op::Push>(t, "remote");
    case 19:
      return with_string<op::TakeOurs>(t, "path");
    case 20:
      return with_string<op::TakeTheirs>(t, "path");
    case 21:
      return with_string<op::MarkResolved>(t, "path");
    case 22:
      return unit(op::AbortMerge{});
    case 23:
      return with_string<op::ForceDeleteBranch>(t, "name");
    case 24:
      return unit(op::StageTracked{});
    case 25:
      return unit(op::StageUntracked{});
    case 26:
      return with_string<op::AmendCommit>(t, "message");
    case 27:
      return unit(op::UndoCommit{});
    case 28:
      return with_string<op::SaveStashUntracked>(t, "message");
    case 29:
    case 30:
    // The three stash operations that carry only an index share one reader and are told apart
    // afterwards by their position.
    case 33: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto index_value = reader->unsigned_size("index");
      if (!index_value) return std::move(index_value).error();
      if (*index == 29) return GitClientOperation(op::PopStash{*index_value});
      if (*index == 30) return GitClientOperation(op::DropStash{*index_value});
      return GitClientOperation(op::OpenStash{*index_value});
    }
    case 31: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto name = reader->string("name");
      if (!name) return std::move(name).error();
      auto target = reader->string("target");
      if (!target) return std::move(target).error();
      auto message = reader->string("message");
      if (!message) return std::move(message).error();
      return GitClientOperation(
          op::CreateTag{std::move(*name), std::move(*target), std::move(*message)});
    }
    case 32:
      return with_string<op::DeleteTag>(t, "name");
    case 34:
      return with_string<op::OpenRepository>(t, "path");
    case 35: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto url = reader->string("url");
      if (!url) return std::move(url).error();
      auto destination = reader->string("destination");
      if (!destination) return std::move(destination).error();
      return GitClientOperation(op::CloneRepository{std::move(*url), std::move(*destination)});
    }
    case 36: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto path = reader->string("path");
      if (!path) return std::move(path).error();
      auto branch = reader->string("branch");
      if (!branch) return std::move(branch).error();
      return GitClientOperation(op::InitRepository{std::move(*path), std::move(*branch)});
    }
    case 37:
      return with_string<op::RemoveRecentRepository>(t, "path");
    case 38:
      return unit(op::Refresh{});
    // Bringing work together.
    case 39:
      return with_string<op::MergeBranch>(t, "name");
    case 40: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto id = reader->string("id");
      if (!id) return std::move(id).error();
      auto note = reader->boolean("note");
      if (!note) return std::move(note).error();
      // "note" must be a real JSON boolean; a missing one is an Error rather than false.
      return GitClientOperation(op::CherryPick{std::move(*id), *note});
    }
    case 41:
      return with_string<op::RevertCommit>(t, "id");
    case 42: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto id = reader->string("id");
      if (!id) return std::move(id).error();
      auto mode = reader->string("mode");
      if (!mode) return std::move(mode).error();
      // The mode is stored as any string here. operation_marks later compares it with "hard".
      return GitClientOperation(op::ResetBranch{std::move(*id), std::move(*mode)});
    }
    case 43:
      return with_string<op::PullMerge>(t, "remote");
    case 44:
      return with_string<op::PullRebase>(t, "remote");
    // Rebasing
    case 45:
      return with_string<op::RebaseOnto>(t, "name");
    case 46:
      return unit(op::ContinueRebase{});
    case 47:
      return unit(op::SkipRebaseCommit{});
    case 48:
      return unit(op::AbortRebase{});
    case 49: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto base = reader->string("base");
      if (!base) return std::move(base).error();
      auto todo = reader->string("todo");
      if (!todo) return std::move(todo).error();
      return GitClientOperation(op::InteractiveRebase{std::move(*base), std::move(*todo)});
    }
    // Remote management and push/fetch options.
    case 50:
    // AddRemote (50) and SetRemoteUrl (53) both take name and url, and the final check on the
    // position picks which one to build.
    case 53: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto name = reader->string("name");
      if (!name) return std::move(name).error();
      auto url = reader->string("url");
      if (!url) return std::move(url).error();
      if (*index == 50) return GitClientOperation(op::AddRemote{std::move(*name), std::move(*url)});
      return GitClientOperation(op::SetRemoteUrl{std::move(*name), std::move(*url)});
    }
    case 51:
      return with_string<op::RemoveRemote>(t, "name");
    case 52: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto name = reader->string("name");
      if (!name) return std::move(name).error();
      auto new_name = reader->string("new_name");
      if (!new_name) return std::move(new_name).error();
      return GitClientOperation(op::RenameRemote{std::move(*name), std::move(*new_name)});
    }
    case 54:
      return with_string<op::PushSetUpstream>(t, "remote");
    case 55:
      return with_string<op::PushTags>(t, "remote");
    case 56:
      return with_string<op::ForcePush>(t, "remote");
    case 57: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto remote = reader->string("remote");
      if (!remote) return std::move(remote).error();
      auto prune = reader->boolean("prune");
      if (!prune) return std::move(prune).error();
      // FetchRemotes needs both "remote" and a boolean "prune". Neither has a default.
      return GitClientOperation(op::FetchRemotes{std::move(*remote), *prune});
    }
    case 58: {  // The whole history.
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto id = reader->string("id");
      if (!id) return std::move(id).error();
      auto path = reader->path();
      if (!path) return std::move(path).error();
      auto parent = reader->unsigned_size("parent");
      if (!parent) return std::move(parent).error();
      // "parent" goes through unsigned_size, so a negative parent gives the "expected an unsigned
      // integer" Error.
      return GitClientOperation(op::OpenCommitFile{std::move(*id), std::move(*path), *parent});
    }
    // Finding things.
    case 59: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto path = reader->path();
      if (!path) return std::move(path).error();
      auto revision = reader->string("revision");
      if (!revision) return std::move(revision).error();
      return GitClientOperation(op::BlameFile{std::move(*path), std::move(*revision)});
    }
    // Staging lines.
    default: {
      // The default branch handles positions 60, 61 and 62, the only ones without a label. 60
      // builds StageLines, 61 UnstageLines, and 62 DiscardLines. "lines" is kept as an
      // uninterpreted string.
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto path = reader->path();
      if (!path) return std::move(path).error();
      auto lines = reader->string("lines");
      if (!lines) return std::move(lines).error();
      if (*index == 60) return GitClientOperation(op::StageLines{std::move(*path), *lines});
      if (*index == 61) return GitClientOperation(op::UnstageLines{std::move(*path), *lines});
      return GitClientOperation(op::DiscardLines{std::move(*path), *lines});
    }
    // Finding things: search and file history.
    case 63: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto query = reader->string("query");
      if (!query) return std::move(query).error();
      // The query is taken as any string, the empty one included.
      return GitClientOperation(op::SearchHistory{std::move(*query)});
    }
    case 64: {
      auto reader = expect_fields(t);
      if (!reader) return std::move(reader).error();
      auto path = reader->path();
      if (!path) return std::move(path).error();
      auto revision = reader->string("revision");
      if (!revision) return std::move(revision).error();
      return GitClientOperation(op::FileHistory{std::move(*path), std::move(*revision)});
    }
  }
}

// Every action needs an object of fields, so the bare name "SetWrapLines" is an Error here.
Result<GitClientAction> parse_action(std::string_view text) {
  auto value = parse_json(text, "action");
  if (!value) return std::move(value).error();
  auto tagged = split_tagged(*value, "action");
  if (!tagged) return std::move(tagged).error();
  auto index = variant_index(kActionNames, tagged->name);
  if (!index) return std::move(index).error();
  auto reader = expect_fields(*tagged);
  if (!reader) return std::move(reader).error();
  if (*index == 0) {
    auto layout = reader->string("layout");
    if (!layout) return std::move(layout).error();
    return GitClientAction(act::SetDiffLayout{std::move(*layout)});
  }
  // The colour theme: one of its four names.
  if (*index == 4) {
    auto theme = reader->string("theme");
    if (!theme) return std::move(theme).error();
    // The theme must be a name that theme_choice_of recognises, so {"SetTheme":{"theme":"blue"}}
    // fails with the list of the four accepted names.
    if (!theme_choice_of(*theme)) {
      return Error("invalid theme `" + *theme +
                   "`, expected one of `system`, `light`, `dark`, `high-contrast`");
    }
    return GitClientAction(act::SetTheme{std::move(*theme)});
  }
  // Positions 1 to 3 all need "on", and the switch's default is position 3, SetWrapLines.
  auto on = reader->boolean("on");
  if (!on) return std::move(on).error();
  switch (*index) {
    case 1:
      return GitClientAction(act::SetShowWhitespace{*on});
    case 2:
      return GitClientAction(act::SetSyntaxHighlight{*on});
    default:
      return GitClientAction(act::SetWrapLines{*on});
  }
}

// Returns View for the first five names by index (ShowChanges through OpenCommit) and for the
// listed reading operations. Everything else, including Refresh, Fetch and OpenRepository, is
// Change. The `<= 4` test depends on the table's order.
shell::ActionClass operation_class(const GitClientOperation& operation) {
  return operation.index() <= 4 || std::holds_alternative<op::OpenStash>(operation) ||
                 std::holds_alternative<op::OpenCommitFile>(operation) ||  // The whole history.
                 std::holds_alternative<op::BlameFile>(operation) ||
                 // Finding things: search and file history.
                 std::holds_alternative<op::SearchHistory>(operation) ||
                 std::holds_alternative<op::FileHistory>(operation)
             ? shell::ActionClass::View
             : shell::ActionClass::Change;
}

// Returns three flags per operation. Staging-type changes set only the first. Most other changes
// set the second. Discards, deletions, aborts, ForcePush and DiscardLines set both the second and
// the third. ResetBranch sets the third only when its mode is "hard": "hard" gives
// {false,true,true} and "soft" gives {false,true,false}. Alternatives not listed, such as Fetch,
// CheckoutBranch, FetchRemotes and Refresh, get all three false.
OperationMarks operation_marks(const GitClientOperation& operation) {
  return std::visit(
      [](const auto& o) -> OperationMarks {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::StageAll> || std::is_same_v<T, op::UnstageAll> ||
                      std::is_same_v<T, op::StageFile> || std::is_same_v<T, op::UnstageFile> ||
                      std::is_same_v<T, op::MarkResolved> || std::is_same_v<T, op::StageTracked> ||
                      std::is_same_v<T, op::StageUntracked> ||
                      // Staging lines.
                      std::is_same_v<T, op::StageLines> || std::is_same_v<T, op::UnstageLines>) {
          return {true, false, false};
        } else if constexpr (std::is_same_v<T, op::Commit> || std::is_same_v<T, op::CreateBranch> ||
                             std::is_same_v<T, op::SaveStash> ||
                             std::is_same_v<T, op::ApplyStash> || std::is_same_v<T, op::Pull> ||
                             std::is_same_v<T, op::Push> || std::is_same_v<T, op::AmendCommit> ||
                             std::is_same_v<T, op::UndoCommit> ||
                             std::is_same_v<T, op::SaveStashUntracked> ||
                             std::is_same_v<T, op::PopStash> || std::is_same_v<T, op::CreateTag> ||
                             std::is_same_v<T, op::CloneRepository> ||
                             std::is_same_v<T, op::InitRepository> ||
                             // Rebasing
                             std::is_same_v<T, op::RebaseOnto> ||
                             std::is_same_v<T, op::ContinueRebase> ||
                             std::is_same_v<T, op::InteractiveRebase> ||
                             // Remote management and push options.
                             std::is_same_v<T, op::AddRemote> ||
                             std::is_same_v<T, op::RenameRemote> ||
                             std::is_same_v<T, op::SetRemoteUrl> ||
                             std::is_same_v<T, op::PushSetUpstream> ||
                             std::is_same_v<T, op::PushTags>) {
          return {false, true, false};
        } else if constexpr (std::is_same_v<T, op::MergeBranch> ||
                             std::is_same_v<T, op::CherryPick> ||
                             std::is_same_v<T, op::RevertCommit> ||
                             std::is_same_v<T, op::PullMerge> ||
                             std::is_same_v<T, op::PullRebase>) {
          // Bringing work together: a hard reset throws local changes away.
          return {false, true, false};
        } else if constexpr (std::is_same_v<T, op::ResetBranch>) {
          return {false, true, o.mode == "hard"};
        } else if constexpr (std::is_same_v<T, op::DiscardFile> ||
                             std::is_same_v<T, op::DeleteBranch> ||
                             std::is_same_v<T, op::TakeOurs> || std::is_same_v<T, op::TakeTheirs> ||
                             std::is_same_v<T, op::AbortMerge> ||
                             std::is_same_v<T, op::ForceDeleteBranch> ||
                             std::is_same_v<T, op::DropStash> || std::is_same_v<T, op::DeleteTag> ||
                             // Rebasing
                             std::is_same_v<T, op::SkipRebaseCommit> ||
                             std::is_same_v<T, op::AbortRebase> ||
                             // Remote management and push options.
                             std::is_same_v<T, op::RemoveRemote> ||
                             std::is_same_v<T, op::ForcePush> ||
                             // Staging lines.
                             std::is_same_v<T, op::DiscardLines>) {
          return {false, true, true};
        } else {
          return {false, false, false};
        }
      },
      operation);
}

// Returns true for the ten alternatives that talk to a remote, CloneRepository and FetchRemotes
// among them. Adding, renaming or removing a remote is not counted.
bool is_remote_operation(const GitClientOperation& operation) {
  return std::holds_alternative<op::Fetch>(operation) ||
         std::holds_alternative<op::Pull>(operation) ||
         std::holds_alternative<op::Push>(operation) ||
         std::holds_alternative<op::CloneRepository>(operation) ||
         std::holds_alternative<op::PullMerge>(operation) ||
         std::holds_alternative<op::PullRebase>(operation) ||
         std::holds_alternative<op::PushSetUpstream>(operation) ||
         std::holds_alternative<op::PushTags>(operation) ||
         std::holds_alternative<op::ForcePush>(operation) ||
         std::holds_alternative<op::FetchRemotes>(operation);
}

}  // namespace gitclient
