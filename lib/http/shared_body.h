#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace http {

// Bytes that many responses send as they are, never copied and never
// changed (a kept page, say). From kInFileFrom bytes on they are held in a
// sealed in-memory file mapped read-only, which the connection hands to the
// kernel with sendfile instead of copying the bytes into the socket; smaller
// ones, or all when no such file can be made, are held in a string.
class SharedBody {
 public:
  static constexpr std::size_t kInFileFrom = 16 * 1024;

  explicit SharedBody(std::string bytes);
  ~SharedBody();
  SharedBody(const SharedBody&) = delete;
  SharedBody& operator=(const SharedBody&) = delete;

  std::string_view View() const { return view_; }
  std::size_t Size() const { return view_.size(); }
  // The in-memory file holding the bytes, or -1 when they are in a string.
  int Descriptor() const { return fd_; }

 private:
  std::string text_;
  std::string_view view_;
  void* mapping_ = nullptr;
  int fd_ = -1;
};

using SharedBodyHandle = std::shared_ptr<const SharedBody>;

}  // namespace http
