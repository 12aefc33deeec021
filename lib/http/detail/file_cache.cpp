/*
 * Opens files below a root and shares them through a map that a background thread sweeps. Get
 * fills the map, Find only reads it, and Gzipped attaches a compressed copy to an entry. When an
 * entry is swept, its copy moves to swept_copies_, where the next Get for that path claims or
 * discards it. mutex_ guards both maps and missing_, and is not held during disk reads or
 * compression. Files are handed out as shared pointers, so one that is still being sent stays open
 * after its entry is gone.
 */
#include "lib/http/detail/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "lib/http/detail/mime.h"
#include "lib/http/negotiation.h"

namespace http::detail {

namespace {
constexpr std::uint64_t kInMemoryLimit = 1024 * 1024;

// A descriptor of a regular file at `path`, or -1. O_NONBLOCK keeps a FIFO
// placed in the directory from blocking the opener.
int OpenRegular(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // The check is made on the open descriptor, so it holds for the very file that will be read,
  // even if the path is replaced meanwhile.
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
    // Cuts the read at the end: with 10 bytes held, asking for 4 at offset 8 copies 2.
    std::size_t n = std::min<std::uint64_t>(size, contents_->size() - offset);
    contents_->copy(out, n, offset);
    return static_cast<long>(n);
  }
  ssize_t n;
  do {
    // pread leaves the descriptor's own position alone, so several threads can read one OpenFile
    // at once. A read interrupted by a signal is tried again.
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
    // Fills `st` anew, so size and time below are those of index.html and not of the directory.
    fd = OpenRegular(name, st);
    if (fd < 0) return nullptr;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }

  auto file = std::make_shared<OpenFile>();
  // From here the object owns the descriptor and closes it when the last reference goes.
  file->fd_ = fd;
  file->size_ = static_cast<std::uint64_t>(st.st_size);
  file->modified_ = st.st_mtim.tv_sec;
  if (file->size_ <= kInMemoryLimit) {
    std::string contents(file->size_, '\0');
    std::uint64_t done = 0;
    while (done < file->size_) {
      // contents_ is still null at this point, so Read goes to the disk.
      long n = file->Read(done, contents.data() + done, file->size_ - done);
      if (n <= 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    contents.resize(done);
    // The file may have shrunk since fstat: if 1000 bytes were expected and 600 came, the size
    // becomes 600 and agrees with the contents held.
    file->size_ = done;
    file->contents_ = std::make_shared<const std::string>(std::move(contents));
  }
  // Uses `name`, so a directory gets the type of its index.html. The first 512 bytes decide when
  // the extension gives none.
  file->content_type_ = TypeByExtension(name);
  if (file->content_type_.empty()) {
    char head[512];
    long n = file->Read(0, head, sizeof head);
    file->content_type_ = SniffContentType(std::string_view(head, n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  return file;
}

// sweeper_ is the last member, so its thread starts once the others are built, and is joined
// before they are destroyed.
FileCache::FileCache(std::string root, std::size_t max_missing, FileCacheTimes times)
    : root_(std::move(root)),
      max_missing_(max_missing),
      times_(times),
      sweeper_([this](std::stop_token stop) { SweepRegularly(stop); }) {}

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
  // Opened without the lock, so a slow disk does not hold up other paths. Two threads may open the
  // same file; try_emplace keeps the first, and both then return that one.
  std::shared_ptr<const OpenFile> file = OpenFile::Open(relative.empty() ? root_ : root_ + "/" + relative);
  std::lock_guard lock(mutex_);
  // An earlier copy serves again only for the very bytes it was made from.
  SharedBodyHandle gzipped;
  if (auto swept = swept_copies_.find(relative); swept != swept_copies_.end()) {
    if (file && file->SharedContents() && *file->SharedContents() == *swept->second.source)
      gzipped = swept->second.gzipped;
    swept_copies_.erase(swept);
  }
  // Missing paths are remembered within a bound: a client asking for
  // endless made-up names must not grow the cache.
  if (!file && missing_ >= max_missing_) return nullptr;
  auto [it, inserted] = entries_.try_emplace(relative, Entry{file, std::move(gzipped), Clock::now()});
  // Counted only on insertion, so two threads that miss on the same path add one, matching the
  // single decrement in SweepLocked.
  if (inserted && !file) ++missing_;
  return it->second.file;
}

FileCache::Known FileCache::Find(const std::string& relative) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(relative);
  if (it == entries_.end()) return {};
  // `known` with a null file is a remembered miss, unlike the default result, which says nothing
  // about the path.
  return Known{true, it->second.file, it->second.gzipped};
}

SharedBodyHandle FileCache::Gzipped(const std::string& relative,
                                    const std::shared_ptr<const OpenFile>& file) {
  if (!file || !file->SharedContents()) return nullptr;
  // Requests that want the same copy wait for the one making it.
  std::lock_guard one_at_a_time(compressing_);
  {
    // The order is compressing_, then mutex_; taking them the other way round elsewhere could
    // deadlock. The look comes after the wait because the thread ahead may have just stored the
    // copy.
    std::lock_guard lock(mutex_);
    auto it = entries_.find(relative);
    if (it != entries_.end() && it->second.file == file && it->second.gzipped) return it->second.gzipped;
  }
  error::Expected<std::string> packed = Gzip(*file->SharedContents());
  if (!packed) return nullptr;
  auto gzipped = std::make_shared<const SharedBody>(std::move(*packed));
  std::lock_guard lock(mutex_);
  // An entry swept or opened anew meanwhile keeps what it has; this answer still gets its copy.
  auto it = entries_.find(relative);
  if (it != entries_.end() && it->second.file == file) it->second.gzipped = gzipped;
  return gzipped;
}

void FileCache::Sweep() {
  std::lock_guard lock(mutex_);
  SweepLocked();
}

void FileCache::SweepRegularly(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // The predicate is constantly false, so a stray wakeup does not cause an early sweep; only the
    // timeout or a stop request ends the wait. The lock is released while waiting and held again
    // for SweepLocked.
    wake_.wait_for(lock, stop, times_.sweep_every, [] { return false; });
    if (stop.stop_requested()) return;
    SweepLocked();
  }
}

void FileCache::SweepLocked() {
  const Clock::time_point now = Clock::now();
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& entry = item.second;
    // With the default times, an entry made just after one sweep is about 5 seconds old at the
    // next and stays, and goes at the second or third one after it.
    if (entry.made + times_.keep_for > now) return false;
    if (!entry.file) --missing_;
    // Get and Gzipped set a copy only beside a file held in memory, so entry.file is not null
    // here. Keeping its source bytes lets Get compare them with what it opens next.
    if (entry.gzipped)
      swept_copies_.insert_or_assign(item.first, SweptCopy{entry.file->SharedContents(), entry.gzipped, now});
    return true;
  });
  // Copies whose path nobody asked for again are dropped here, which keeps their memory from being
  // held for good.
  std::erase_if(swept_copies_,
                [&](const auto& item) { return item.second.swept + times_.keep_copies_for <= now; });
}

}  // namespace http::detail
