#include "lib/http/detail/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "lib/http/detail/mime.h"

namespace http::detail {

namespace {
constexpr std::uint64_t kInMemoryLimit = 1024 * 1024;
constexpr auto kSweepEvery = std::chrono::seconds(5);
constexpr std::time_t kKeepFor = 10;

// A descriptor of a regular file at `path`, or -1. O_NONBLOCK keeps a FIFO
// placed in the directory from blocking the opener.
int OpenRegular(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

long OpenFile::Read(std::uint64_t offset, char* out, std::size_t size) const {
  if (contents_) {
    if (offset >= contents_->size()) return 0;
    std::size_t n = std::min<std::uint64_t>(size, contents_->size() - offset);
    contents_->copy(out, n, offset);
    return static_cast<long>(n);
  }
  ssize_t n;
  do {
    n = ::pread(fd_, out, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

std::shared_ptr<const OpenFile> OpenFile::Open(const std::string& path) {
  std::string name = path;
  struct stat st {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    name = path + (path.ends_with('/') ? "" : "/") + "index.html";
    fd = OpenRegular(name, st);
    if (fd < 0) return nullptr;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }

  auto file = std::make_shared<OpenFile>();
  file->fd_ = fd;
  file->size_ = static_cast<std::uint64_t>(st.st_size);
  file->modified_ = st.st_mtim.tv_sec;
  if (file->size_ <= kInMemoryLimit) {
    std::string contents(file->size_, '\0');
    std::uint64_t done = 0;
    while (done < file->size_) {
      long n = file->Read(done, contents.data() + done, file->size_ - done);
      if (n <= 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    contents.resize(done);
    file->size_ = done;
    file->contents_ = std::move(contents);
  }
  file->content_type_ = TypeByExtension(name);
  if (file->content_type_.empty()) {
    char head[512];
    long n = file->Read(0, head, sizeof head);
    file->content_type_ = SniffContentType(std::string_view(head, n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  return file;
}

FileCache::FileCache(std::string root, std::size_t max_missing)
    : root_(std::move(root)),
      max_missing_(max_missing),
      sweeper_([this](std::stop_token stop) { Sweep(stop); }) {}

FileCache::~FileCache() {
  sweeper_.request_stop();
  wake_.notify_all();
}

std::shared_ptr<const OpenFile> FileCache::Get(const std::string& relative) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(relative);
    if (it != entries_.end()) return it->second.file;
  }
  std::shared_ptr<const OpenFile> file = OpenFile::Open(relative.empty() ? root_ : root_ + "/" + relative);
  std::lock_guard lock(mutex_);
  // Missing paths are remembered within a bound: a client asking for
  // endless made-up names must not grow the cache.
  if (!file && missing_ >= max_missing_) return nullptr;
  auto [it, inserted] = entries_.try_emplace(relative, Entry{file, std::time(nullptr)});
  if (inserted && !file) ++missing_;
  return it->second.file;
}

FileCache::Known FileCache::Find(const std::string& relative) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(relative);
  if (it == entries_.end()) return {};
  return Known{true, it->second.file};
}

void FileCache::Sweep(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    wake_.wait_for(lock, stop, kSweepEvery, [] { return false; });
    if (stop.stop_requested()) return;
    const std::time_t cutoff = std::time(nullptr) - kKeepFor;
    std::erase_if(entries_, [&](const auto& item) {
      if (item.second.made >= cutoff) return false;
      if (!item.second.file) --missing_;
      return true;
    });
  }
}

}  // namespace http::detail
