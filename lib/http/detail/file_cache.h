#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "lib/http/detail/exchange.h"
#include "lib/http/shared_body.h"

namespace http::detail {

// One open file below a static root: its descriptor, size, content type and
// modification time as they were when it was opened; files up to 1 MiB are
// held in memory as well.
class OpenFile : public BodyFile {
 public:
  ~OpenFile() override;
  std::uint64_t Size() const override { return size_; }
  const std::string* Contents() const override { return contents_.get(); }
  long Read(std::uint64_t offset, char* out, std::size_t size) const override;
  int Descriptor() const override { return fd_; }

  std::string_view ContentType() const { return content_type_; }
  std::time_t ModifiedAt() const { return modified_; }
  // The bytes held in memory, shared; null for a file over 1 MiB.
  const std::shared_ptr<const std::string>& SharedContents() const { return contents_; }

  // Opens `path` (a directory through its "index.html"); null when there is
  // no regular file to serve.
  static std::shared_ptr<const OpenFile> Open(const std::string& path);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::time_t modified_ = 0;
  std::string content_type_;
  // Shared so that a gzip copy kept past the file's entry can be checked
  // against the bytes it was made from.
  std::shared_ptr<const std::string> contents_;
};

// How long FileCache keeps what it learnt. The defaults are the server's;
// tests shorten them.
struct FileCacheTimes {
  std::chrono::milliseconds sweep_every = std::chrono::seconds(5);
  std::chrono::milliseconds keep_for = std::chrono::seconds(10);
  // How long the gzip copy of a swept entry waits for its path to be
  // opened again; the new entry takes it over when the bytes are the same.
  std::chrono::milliseconds keep_copies_for = std::chrono::hours(1);
};

// FileCache keeps opened files by their path below `root`, and remembers
// up to `max_missing` paths that named no file. A sweep every 5 seconds
// drops the entries made more than 10 seconds before, so a file changed,
// added or removed on disk is seen within about 15 seconds. A file held in
// memory can be given a gzip copy, made once: it outlives the sweep of its
// entry and serves the file again as long as the bytes opened next are the
// same, and is dropped as soon as they differ. Safe for concurrent use; the
// sweeping thread ends with the cache.
class FileCache {
 public:
  explicit FileCache(std::string root, std::size_t max_missing = 1024, FileCacheTimes times = {});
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
    SharedBodyHandle gzipped;              // the file's gzip copy, once made
  };
  Known Find(const std::string& relative);

  // The gzip copy of `file`, which Get returned for `relative`: made on the
  // first call, one at a time, and kept with the entry while it holds this
  // file. Null for a file not held in memory or when compression fails.
  SharedBodyHandle Gzipped(const std::string& relative, const std::shared_ptr<const OpenFile>& file);

  // Drops the entries made `keep_for` or more before now, and the swept
  // copies older than `keep_copies_for`; the sweeping thread calls it every
  // `sweep_every`.
  void Sweep();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::shared_ptr<const OpenFile> file;  // null: the path named no file
    SharedBodyHandle gzipped;
    Clock::time_point made;
  };
  // A gzip copy whose entry was swept, with the bytes it was made from.
  struct SweptCopy {
    std::shared_ptr<const std::string> source;
    SharedBodyHandle gzipped;
    Clock::time_point swept;
  };
  void SweepRegularly(std::stop_token stop);
  void SweepLocked();

  const std::string root_;
  const std::size_t max_missing_;
  const FileCacheTimes times_;
  std::mutex mutex_;
  std::mutex compressing_;   // held while a copy is made, so that each is made once
  std::size_t missing_ = 0;  // entries without a file
  std::condition_variable_any wake_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, SweptCopy> swept_copies_;
  std::jthread sweeper_;
};

}  // namespace http::detail
