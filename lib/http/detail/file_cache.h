#pragma once

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "lib/http/detail/exchange.h"

namespace http::detail {

// One open file below a static root: its descriptor, size, content type and
// modification time as they were when it was opened; files up to 1 MiB are
// held in memory as well.
class OpenFile : public BodyFile {
 public:
  ~OpenFile() override;
  std::uint64_t Size() const override { return size_; }
  const std::string* Contents() const override { return contents_ ? &*contents_ : nullptr; }
  long Read(std::uint64_t offset, char* out, std::size_t size) const override;
  int Descriptor() const override { return fd_; }

  std::string_view ContentType() const { return content_type_; }
  std::time_t ModifiedAt() const { return modified_; }

  // Opens `path` (a directory through its "index.html"); null when there is
  // no regular file to serve.
  static std::shared_ptr<const OpenFile> Open(const std::string& path);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::time_t modified_ = 0;
  std::string content_type_;
  std::optional<std::string> contents_;
};

// FileCache keeps opened files by their path below `root`, and remembers
// up to `max_missing` paths that named no file. A sweep every 5 seconds
// drops the entries made more than 10 seconds before, so a file changed,
// added or removed on disk is seen within about 15 seconds. Safe for
// concurrent use; the sweeping thread ends with the cache.
class FileCache {
 public:
  explicit FileCache(std::string root, std::size_t max_missing = 1024);
  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // The file at `relative`, a cleaned path ("" for the root itself), opened
  // now unless it is cached; null when there is none.
  std::shared_ptr<const OpenFile> Get(const std::string& relative);

  // What the cache knows of `relative` without touching the disk.
  struct Known {
    bool known = false;                    // false: only Get can tell
    std::shared_ptr<const OpenFile> file;  // null for a path known to name no file
  };
  Known Find(const std::string& relative);

 private:
  struct Entry {
    std::shared_ptr<const OpenFile> file;  // null: the path named no file
    std::time_t made;
  };
  void Sweep(std::stop_token stop);

  const std::string root_;
  const std::size_t max_missing_;
  std::mutex mutex_;
  std::size_t missing_ = 0;  // entries without a file
  std::condition_variable_any wake_;
  std::unordered_map<std::string, Entry> entries_;
  std::jthread sweeper_;
};

}  // namespace http::detail
