#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/interfaces/mailer.h"

namespace mailer {

class mailer;

// MailQueue is the IMailer that keeps SMTP off the caller's thread: Send
// only queues the mail, and one background thread delivers the queue in
// order through a synchronous mailer, logging each failed delivery as one
// line. Nothing waits on SMTP and nothing grows without bound:
//
// - A rate limit allows ratePerWindow mails in any span of one window
//   (0: no limit). A mail beyond it is held back instead: only the last one
//   held is kept, with a count. As soon as the limit allows again, the last
//   held mail goes out once, its text followed by the line
//   "Пропущено уведомлений: N" (N held back, that one included).
// - The queue holds at most capacity mails; Send fails for a mail that
//   finds it full (the caller logs that), and the mail is dropped.
//
// The destructor stops the sender at once (see Drain).
class MailQueue final : public interfaces::IMailer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::size_t ratePerWindow = 10;
    Clock::duration window = std::chrono::minutes(1);
    std::size_t capacity = 100;
    // The time the rate limit is measured on; tests move it by hand.
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
  };

  MailQueue(std::shared_ptr<const mailer> sender, Options options);
  ~MailQueue() override;
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Queues the mail and returns at once: success when it is queued or held
  // back by the rate limit, a failure when the queue is full or stopped.
  error::Expected<void> Send(std::string_view recipient, std::string_view subject,
                             std::string_view text) const override;

  // Stops taking mails and delivers what is queued, the held-back summary
  // included, for at most limit (of real time); then cancels the delivery
  // in progress, drops the rest and ends the sender thread. Returns how
  // many mails were dropped. Later calls return 0 at once.
  std::size_t Drain(std::chrono::milliseconds limit);

 private:
  struct State;
  void Run();

  std::unique_ptr<State> state_;
};

}  // namespace mailer
