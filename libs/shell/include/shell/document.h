// The application's persisted JSON document (one per application id).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace shell {

// The document root is always a JSON object. Field order is kept.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&);
  Document& operator=(const Document&);

  nlohmann::ordered_json& root();
  const nlohmann::ordered_json& root() const;

 private:
  std::unique_ptr<nlohmann::ordered_json> root_;
};

}  // namespace shell
