/*
 * Turns uploaded originals into stored copies, then brings the articles that show them up to date.
 * Run takes ids from the queue and hands them to EnsureCopies, which other threads may call
 * directly; it admits one thread per id to MakeCopies, and that ends in RewriteArticles once the
 * copies are stored. mutex_ guards queue_, running_ and stopping_, and changed_ announces changes
 * to them. Database calls and image processing run without the mutex, so a slow picture does not
 * hold up Enqueue.
 */
#include "internal/services/media/service.h"

#include <algorithm>
#include <chrono>

#include "internal/services/cache/cache.h"
#include "internal/services/media/address.h"
#include "internal/services/media/picture_html.h"
#include "lib/http/negotiation.h"
#include "lib/image/image.h"
#include "lib/logger/logger.h"

namespace media {
namespace {

// A database call of the background thread; a picture takes a second or two.
constexpr auto kBackgroundTimeout = std::chrono::minutes(2);

// The name has to be the one InsertedAddress writes and ParseCopyFile accepts, such as "480.webp";
// otherwise addresses already in articles would not lead to the copy.
std::string CopyName(const image::Copy& copy) {
  if (copy.kind == image::CopyKind::kOpenGraph) return std::string(kOpenGraphName);
  return std::to_string(copy.width) + "." + std::string(image::Extension(copy.format));
}

}  // namespace

Service::Service(std::shared_ptr<interfaces::IMediaRepository> repository,
                 std::shared_ptr<interfaces::ICache> pages, std::size_t copyCacheBytes)
    : repository_(std::move(repository)), pages_(std::move(pages)), copies_(cache::New(copyCacheBytes)) {}

Service::~Service() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // going to sleep.
    stopping_ = true;
  }
  changed_.notify_all();
  // Not joinable if Start was never called. Ids still queued are not worked off, as Run looks at
  // stopping_ first.
  if (worker_.joinable()) worker_.join();
}

void Service::Start() {
  // Must be called at most once: assigning to a std::thread that is still joinable terminates the
  // process.
  worker_ = std::thread([this] { Run(); });
}

void Service::Enqueue(std::int64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kQueueCapacity) {
      logger::PrintLimited("media: the queue is full; picture " + std::to_string(id) +
                           " gets its copies when first asked for or at the next start");
      return;
    }
    // An id may be queued twice; once the first pass has settled the picture, the second finds it
    // no longer Pending and does nothing.
    queue_.push_back(id);
  }
  // Threads waiting in EnsureCopies sleep on the same variable, so notify_one could wake one of
  // them and leave the worker asleep.
  changed_.notify_all();
}

void Service::Run() {
  {
    // A failure here is only logged, and the thread goes on to serve the queue. The mutex must not
    // be held, because Enqueue locks it for each id.
    auto pending = repository_->GetPendingIDs(context::WithTimeout(kBackgroundTimeout));
    if (!pending) {
      logger::PrintLimited("media: pictures left without copies not read: " + pending.error().Text());
    } else {
      for (std::int64_t id : *pending) Enqueue(id);
    }
  }
  while (true) {
    std::int64_t id = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      id = queue_.front();
      queue_.pop_front();
    }
    // The lock ended with the block above. Each picture gets a timeout of its own, and an error is
    // logged without ending the loop.
    if (auto made = EnsureCopies(context::WithTimeout(kBackgroundTimeout), id); !made) {
      logger::PrintLimited("media: copies of picture " + std::to_string(id) + ": " + made.error().Text());
    }
  }
}

error::Expected<void> Service::EnsureCopies(const context::Context& ctx, std::int64_t id) {
  {
    std::unique_lock lock(mutex_);
    // Another thread making this picture: its copies are there when it ends.
    if (running_.contains(id)) {
      // A waiting thread gets success once the id has left running_; the result of the work goes
      // to the thread that did it.
      changed_.wait(lock, [&] { return !running_.contains(id); });
      return {};
    }
    running_.insert(id);
  }
  auto made = MakeCopies(ctx, id);
  {
    std::lock_guard lock(mutex_);
    // MakeCopies returns its errors as values, so the id is removed after a failure too and a
    // later call can try again.
    running_.erase(id);
  }
  changed_.notify_all();
  return made;
}

error::Expected<void> Service::MakeCopies(const context::Context& ctx, std::int64_t id) {
  ERROR_TRY_ASSIGN(models::Media picture, repository_->GetByID(ctx, id));
  // Tested after the id is in running_, so a thread that comes after another has finished sees the
  // new state and does not repeat the work.
  if (picture.State != models::MediaState::Pending) return {};
  ERROR_TRY_ASSIGN(std::string original, repository_->ReadOriginal(ctx, id));
  // With two slots a third picture waits here. The slot covers Process alone, so slow database
  // calls do not occupy one.
  processing_.acquire();
  auto processed = image::Process(original);
  processing_.release();
  original = std::string();
  if (!processed) {
    // Verified at upload, so this is a picture the decoder gives up on late.
    ERROR_TRY(repository_->MarkFailed(ctx, id, processed.error().Text()));
    logger::PrintLimited("media: picture " + std::to_string(id) +
                         " has no copies: " + processed.error().Text());
    // The failure is recorded and logged here; returning it as an error would make Run log it a
    // second time.
    return {};
  }
  std::vector<interfaces::MediaCopyToStore> copies;
  copies.reserve(processed->size());
  for (const image::Copy& copy : *processed) {
    copies.push_back({.copy = {.Name = CopyName(copy),
                               .Format = std::string(image::Extension(copy.format)),
                               .Width = copy.width,
                               .Height = copy.height,
                               .ByteSize = static_cast<std::int64_t>(copy.bytes.size())},
                      .etag = http::StrongETag(copy.bytes),
                      .bytes = copy.bytes});
  }
  ERROR_TRY_ASSIGN(bool stored, repository_->StoreCopies(ctx, id, copies));
  if (!stored) return {};  // another instance was first
  // Comes after storing, because the markup gets its srcset from the copies that the repository
  // then returns.
  return RewriteArticles(ctx, id);
}

error::Expected<void> Service::RewriteArticles(const context::Context& ctx, std::int64_t id) {
  ERROR_TRY_ASSIGN(std::vector<models::MediaUse> uses, repository_->GetUses(ctx, id));
  bool rewritten = false;
  for (const models::MediaUse& use : uses) {
    const std::vector<std::int64_t> ids = ReferencedPictures(use.Text);
    // Goes by the same scan as PictureMarkup, so a text in which that would not find the picture
    // is passed over.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    // Loads every picture of the article, not just this one: PictureMarkup leaves out lazy loading
    // for the first picture it knows, and given this one alone would take it for the first.
    ERROR_TRY_ASSIGN(std::vector<models::Media> pictures, repository_->GetByIDs(ctx, ids));
    const std::string text = PictureMarkup(use.Text, pictures);
    // An unchanged text needs no write and does not count towards the flush.
    if (text == use.Text) continue;
    ERROR_TRY_ASSIGN(bool changed, repository_->RewriteArticleText(ctx, use.ArticleID, use.Text, text));
    rewritten = rewritten || changed;
  }
  // One flush after the loop serves all the rewritten articles; if none changed, the cached pages
  // are kept.
  if (rewritten) pages_->FlushAll();
  return {};
}

}  // namespace media
