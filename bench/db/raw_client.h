#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/models/article.h"
#include "tests/support/mariadb/mariadb.h"

// RawClient runs the article store's two hottest statements straight on one
// Connector/C connection, with no pool and no abstraction: the yardstick. It
// prepares its one statement with a bound value once and keeps it.
class RawClient {
 public:
  // Connects; check ok() before use.
  explicit RawClient(const testsupport::mariadb::Settings& settings);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // The same query texts as the article store; false on a failure.
  bool GetAllPreview(std::vector<models::ArticlePreview>& out);
  bool GetByURL(const std::string& url, models::Article& out);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  bool ok_ = false;
  std::string error_;
};
