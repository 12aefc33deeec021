#include "lib/http/shared_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace http {

namespace {

// A sealed in-memory file with `bytes`, or -1.
int SealedFile(std::string_view bytes) {
  const int fd = ::memfd_create("http-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // Nobody, not even this process, can change the bytes being sent.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SharedBody::SharedBody(std::string bytes) : text_(std::move(bytes)), view_(text_) {
  if (text_.size() < kInFileFrom) return;
  const int fd = SealedFile(text_);
  if (fd < 0) return;
  void* mapping = ::mmap(nullptr, text_.size(), PROT_READ, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  mapping_ = mapping;
  view_ = std::string_view(static_cast<const char*>(mapping), text_.size());
  std::string().swap(text_);  // the file holds the bytes now
}

SharedBody::~SharedBody() {
  if (mapping_) ::munmap(mapping_, view_.size());
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace http
