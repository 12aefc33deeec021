#include "internal/services/mailer/mail_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "internal/services/mailer/mailer.h"
#include "lib/logger/logger.h"
#include "lib/smtp/smtp.h"

namespace mailer {
namespace {

// How often the sender looks at the clock while mails are held back, so
// that a test clock moved by hand is noticed too.
constexpr std::chrono::milliseconds kHeldPoll{100};

struct Mail {
  std::string recipient;
  std::string subject;
  std::string text;
};

}  // namespace

struct MailQueue::State {
  std::shared_ptr<const mailer> sender;
  Options options;

  std::mutex mutex;
  std::condition_variable wake;      // the sender thread: a mail or a stop
  std::condition_variable finished;  // Drain: the sender thread has ended
  std::deque<Mail> queue;
  std::deque<Clock::time_point> admitted;  // times of the mails sent within the last window
  std::optional<Mail> lastHeld;
  std::size_t heldCount = 0;
  bool stopping = false;
  bool done = false;
  std::atomic<bool> cancel{false};

  std::mutex drainMutex;  // one Drain at a time
  std::thread thread;

  // Whether the rate limit lets one more mail go now.
  bool RateAllows(Clock::time_point now) {
    if (options.ratePerWindow == 0) return true;
    while (!admitted.empty() && admitted.front() + options.window <= now) admitted.pop_front();
    return admitted.size() < options.ratePerWindow;
  }

  void Admit(Clock::time_point now) {
    if (options.ratePerWindow != 0) admitted.push_back(now);
  }

  // Queues the summary of the held-back mails once the limit and the queue
  // allow it, or at once when forced.
  void ReleaseHeld(Clock::time_point now, bool force) {
    if (heldCount == 0) return;
    if (!force) {
      if (queue.size() >= options.capacity || !RateAllows(now)) return;
      Admit(now);
    }
    Mail summary = std::move(*lastHeld);
    summary.text += "\r\nПропущено уведомлений: " + std::to_string(heldCount);
    queue.push_back(std::move(summary));
    lastHeld.reset();
    heldCount = 0;
  }

  // How long the sender may sleep before the held-back mails may go.
  Clock::duration UntilRateAllows(Clock::time_point now) const {
    if (admitted.empty()) return Clock::duration::zero();
    return std::max(Clock::duration::zero(), admitted.front() + options.window - now);
  }
};

MailQueue::MailQueue(std::shared_ptr<const mailer> sender, Options options)
    : state_(std::make_unique<State>()) {
  state_->sender = std::move(sender);
  state_->options = std::move(options);
  state_->thread = std::thread([this] { Run(); });
}

MailQueue::~MailQueue() { Drain(std::chrono::milliseconds::zero()); }

error::Expected<void> MailQueue::Send(std::string_view recipient, std::string_view subject,
                                      std::string_view text) const {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.stopping) return error::Fail("mail queue stopped: notice dropped");
  const Clock::time_point now = s.options.clock();
  s.ReleaseHeld(now, false);
  if (s.RateAllows(now)) {
    if (s.queue.size() >= s.options.capacity) return error::Fail("mail queue full: notice dropped");
    s.Admit(now);
    s.queue.push_back(Mail{std::string(recipient), std::string(subject), std::string(text)});
  } else {
    s.lastHeld = Mail{std::string(recipient), std::string(subject), std::string(text)};
    ++s.heldCount;
  }
  s.wake.notify_one();
  return {};
}

void MailQueue::Run() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (!s.stopping) s.ReleaseHeld(s.options.clock(), false);
    if (!s.queue.empty() && !s.cancel) {
      Mail mail = std::move(s.queue.front());
      s.queue.pop_front();
      lock.unlock();
      smtp::Limits limits;
      limits.cancel = &s.cancel;
      auto sent = s.sender->Send(mail.recipient, mail.subject, mail.text, limits);
      if (!sent) logger::Print(sent.error().Text());
      lock.lock();
      continue;
    }
    if (s.stopping) break;
    if (s.heldCount > 0) {
      const auto sleep = std::min<Clock::duration>(s.UntilRateAllows(s.options.clock()), kHeldPoll);
      s.wake.wait_for(lock, sleep);
    } else {
      s.wake.wait(lock);
    }
  }
  s.done = true;
  s.finished.notify_all();
}

std::size_t MailQueue::Drain(std::chrono::milliseconds limit) {
  State& s = *state_;
  std::lock_guard drainLock(s.drainMutex);
  if (!s.thread.joinable()) return 0;
  std::size_t dropped = 0;
  {
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.ReleaseHeld(s.options.clock(), true);
    s.wake.notify_one();
    if (!s.finished.wait_for(lock, limit, [&] { return s.done; })) {
      dropped = s.queue.size();
      s.queue.clear();
      s.cancel = true;
      s.wake.notify_one();
    }
  }
  s.thread.join();
  if (dropped > 0) logger::Print("mail queue stopped: " + std::to_string(dropped) + " mails not sent");
  return dropped;
}

}  // namespace mailer
