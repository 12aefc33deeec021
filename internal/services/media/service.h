#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/media.h"

namespace media {

// Makes the copies of uploaded pictures: one background thread takes ids
// from a bounded queue (and, at its start, the pictures a stopped instance
// left without copies); a request for a copy that does not exist yet makes
// them at once. One picture is made at most once at a time on this
// instance, and at most kParallel pictures at once (Process itself uses a
// few threads), so memory stays bounded however many ask. When a
// picture's copies are stored, the articles that show it get their stored
// HTML written again (PictureMarkup) and the page cache is emptied.
class Service final : public interfaces::IMediaService {
 public:
  static constexpr std::size_t kQueueCapacity = 256;
  static constexpr std::ptrdiff_t kParallel = 2;

  // `copyCacheBytes` bounds the kept copies (0: none kept).
  Service(std::shared_ptr<interfaces::IMediaRepository> repository, std::shared_ptr<interfaces::ICache> pages,
          std::size_t copyCacheBytes);
  // Stops the thread; a picture under way is finished first.
  ~Service() override;

  // Starts the background thread.
  void Start();

  void Enqueue(std::int64_t id) override;
  error::Expected<void> EnsureCopies(const context::Context& ctx, std::int64_t id) override;
  interfaces::ICache& GetCopyCache() override { return *copies_; }

 private:
  void Run();
  error::Expected<void> MakeCopies(const context::Context& ctx, std::int64_t id);
  error::Expected<void> RewriteArticles(const context::Context& ctx, std::int64_t id);

  std::shared_ptr<interfaces::IMediaRepository> repository_;
  std::shared_ptr<interfaces::ICache> pages_;
  std::shared_ptr<interfaces::ICache> copies_;
  std::counting_semaphore<kParallel> processing_{kParallel};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::int64_t> queue_;
  std::set<std::int64_t> running_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace media
