/*
 * Keeps a JSON object on the heap so that moving a Document only transfers the pointer, while
 * copying duplicates the tree through the const root(). A moved-from document has a null pointer.
 * The const root() then returns a shared empty object, and the mutable root() allocates a fresh
 * empty one.
 */
#include "shell/document.h"

#include <nlohmann/json.hpp>

namespace shell {

namespace {
// A single static empty object lets the const root() return a reference without allocating;
// nothing ever writes to it.
const nlohmann::ordered_json& empty_object() {
  static const nlohmann::ordered_json kEmpty = nlohmann::ordered_json::object();
  return kEmpty;
}
}  // namespace

Document::Document()
    : root_(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::Document(const Document& other)
    : root_(std::make_unique<nlohmann::ordered_json>(other.root())) {}
Document& Document::operator=(const Document& other) {
  if (this != &other) root_ = std::make_unique<nlohmann::ordered_json>(other.root());
  return *this;
}

// A moved-from document reads as an empty object and becomes one on first write.
nlohmann::ordered_json& Document::root() {
  if (!root_) root_ = std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object());
  return *root_;
}

const nlohmann::ordered_json& Document::root() const {
  return root_ ? *root_ : empty_object();
}

}  // namespace shell
