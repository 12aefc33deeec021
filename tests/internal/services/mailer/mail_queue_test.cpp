#include "internal/services/mailer/mail_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/services/mailer/mailer.h"
#include "tests/support/smtp/mail_sink.h"
#include "tests/support/smtp/scripted_peer.h"

namespace {

using namespace std::chrono_literals;
using mailer::MailQueue;
using Clock = std::chrono::steady_clock;

const std::string kAdmin = "admin@example.com";
const std::string kSubject = "Ошибка на сайте example.com";

std::shared_ptr<const mailer::mailer> SenderTo(unsigned short port) {
  return std::make_shared<const mailer::mailer>("127.0.0.1", std::to_string(port), "blog@example.com",
                                                "secret");
}

std::string Notice(std::size_t i) { return "Код: 500\r\nТекст: failure " + std::to_string(i); }

// The message as the sink stores it for a notice text.
std::string Delivered(const std::string& text) {
  return "To: " + kAdmin + "\r\nFrom: blog@example.com\r\nSubject: " + kSubject +
         "\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\n" + text + "\r\n";
}

// A clock that stands still until the test moves it.
struct ManualClock {
  std::shared_ptr<std::atomic<Clock::rep>> offset = std::make_shared<std::atomic<Clock::rep>>(0);
  Clock::time_point start = Clock::now();

  std::function<Clock::time_point()> Function() const {
    return [offset = offset, start = start] { return start + Clock::duration(offset->load()); };
  }
  void Advance(Clock::duration by) const { *offset += by.count(); }
};

struct BurstCase {
  std::string name;
  std::size_t rate;
  std::size_t notices;
  std::size_t atOnce;   // mails before the window ends
  std::size_t skipped;  // the summary's count; 0: no summary
  friend void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }
};

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, RateWorthAtOnceThenOneSummary) {
  const BurstCase& c = GetParam();
  smtptest::MailSink sink;
  ManualClock clock;
  MailQueue queue(SenderTo(sink.Port()),
                  {.ratePerWindow = c.rate, .window = 1min, .clock = clock.Function()});

  for (std::size_t i = 0; i < c.notices; ++i) {
    auto queued = queue.Send(kAdmin, kSubject, Notice(i));
    ASSERT_TRUE(queued.has_value()) << i << ": " << queued.error().Text();
  }

  auto mails = sink.WaitForMails(c.atOnce, 10s);
  std::this_thread::sleep_for(300ms);  // the sender must hold the rest while the clock stands
  mails = sink.Mails();
  ASSERT_EQ(mails.size(), c.atOnce);
  for (std::size_t i = 0; i < c.atOnce; ++i) EXPECT_EQ(mails[i].data, Delivered(Notice(i))) << i;

  clock.Advance(1min);
  const std::size_t total = c.atOnce + (c.skipped > 0 ? 1 : 0);
  sink.WaitForMails(total, 10s);
  std::this_thread::sleep_for(300ms);
  mails = sink.Mails();
  ASSERT_EQ(mails.size(), total);
  if (c.skipped > 0) {
    EXPECT_EQ(mails.back().data,
              Delivered(Notice(c.notices - 1) + "\r\nПропущено уведомлений: " + std::to_string(c.skipped)));
    EXPECT_EQ(mails.back().to, std::vector<std::string>{kAdmin});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Burst,
                         ::testing::Values(BurstCase{"DefaultRate", 10, 500, 10, 490},
                                           BurstCase{"OnePerWindow", 1, 3, 1, 2},
                                           BurstCase{"ExactlyTheRate", 5, 5, 5, 0},
                                           BurstCase{"NoLimit", 0, 40, 40, 0}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

// The rate counts any span of one window: the summary takes a place, and
// the mails of the next window wait for the places of the last one.
TEST(MailQueue, RateHoldsOverWindowBoundaries) {
  smtptest::MailSink sink;
  ManualClock clock;
  MailQueue queue(SenderTo(sink.Port()), {.ratePerWindow = 2, .window = 1min, .clock = clock.Function()});

  ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(0)).has_value());
  clock.Advance(30s);
  for (std::size_t i = 1; i <= 3; ++i) ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(i)).has_value());
  sink.WaitForMails(2, 10s);
  clock.Advance(30s);  // notice 0's place is free again: the summary of 2 and 3 takes it
  sink.WaitForMails(3, 10s);
  ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(4)).has_value());  // held: both places taken
  std::this_thread::sleep_for(300ms);
  auto mails = sink.Mails();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[1].data, Delivered(Notice(1)));
  EXPECT_EQ(mails[2].data, Delivered(Notice(3) + "\r\nПропущено уведомлений: 2"));

  clock.Advance(30s);
  mails = sink.WaitForMails(4, 10s);
  ASSERT_EQ(mails.size(), 4u);
  EXPECT_EQ(mails[3].data, Delivered(Notice(4) + "\r\nПропущено уведомлений: 1"));
}

// The window on the real clock, shortened.
TEST(MailQueue, SummaryFollowsAShortWindowOnTheRealClock) {
  smtptest::MailSink sink;
  MailQueue queue(SenderTo(sink.Port()), {.ratePerWindow = 5, .window = 300ms});

  for (std::size_t i = 0; i < 50; ++i) ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(i)).has_value());

  auto mails = sink.WaitForMails(6, 10s);
  ASSERT_EQ(mails.size(), 6u);
  EXPECT_EQ(mails[4].data, Delivered(Notice(4)));
  EXPECT_EQ(mails[5].data, Delivered(Notice(49) + "\r\nПропущено уведомлений: 45"));
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(sink.Mails().size(), 6u);
}

// A server that takes the connection and never answers: each send would
// hang until the SMTP limits (tens of seconds) run out.
TEST(MailQueue, HungServerDelaysNeitherSendNorStop) {
  smtptest::ScriptedPeer peer({smtptest::Silence()});
  auto queue = std::make_unique<MailQueue>(SenderTo(peer.Port()), MailQueue::Options{});

  const auto start = Clock::now();
  for (std::size_t i = 0; i < 100; ++i) {
    auto queued = queue->Send(kAdmin, kSubject, Notice(i));
    ASSERT_TRUE(queued.has_value()) << i << ": " << queued.error().Text();
  }
  EXPECT_LT(Clock::now() - start, 1s);

  // One send hangs on the server; nine more and the summary wait behind it.
  const auto stopStart = Clock::now();
  EXPECT_EQ(queue->Drain(300ms), 10u);
  EXPECT_LT(Clock::now() - stopStart, 2s);
  EXPECT_FALSE(queue->Send(kAdmin, kSubject, Notice(100)).has_value());

  smtptest::Transcript t = peer.Wait();
  EXPECT_TRUE(t.connected);
  EXPECT_TRUE(t.clientHungUp);
  EXPECT_EQ(t.lines, std::vector<std::string>{});
}

TEST(MailQueue, DestructorDoesNotWaitForAHungServer) {
  smtptest::ScriptedPeer peer({smtptest::Silence()});
  auto queue = std::make_unique<MailQueue>(SenderTo(peer.Port()), MailQueue::Options{});
  ASSERT_TRUE(queue->Send(kAdmin, kSubject, Notice(0)).has_value());
  std::this_thread::sleep_for(100ms);  // the sender is inside the exchange

  const auto start = Clock::now();
  queue.reset();
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_TRUE(peer.Wait().clientHungUp);
}

TEST(MailQueue, FullQueueDropsTheNewest) {
  smtptest::ScriptedPeer peer({smtptest::Silence()});
  MailQueue queue(SenderTo(peer.Port()), {.ratePerWindow = 0, .capacity = 3});
  ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(0)).has_value());
  std::this_thread::sleep_for(100ms);  // taken out of the queue, hanging on the server

  for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(queue.Send(kAdmin, kSubject, Notice(i)).has_value()) << i;
  for (std::size_t i = 4; i <= 6; ++i) {
    auto dropped = queue.Send(kAdmin, kSubject, Notice(i));
    ASSERT_FALSE(dropped.has_value()) << i;
    EXPECT_EQ(dropped.error().Text(), "mail queue full: notice dropped");
  }
  EXPECT_EQ(queue.Drain(100ms), 3u);
}

TEST(MailQueue, DrainSendsTheQueueAndTheHeldSummary) {
  smtptest::MailSink sink;
  ManualClock clock;
  MailQueue queue(SenderTo(sink.Port()), {.ratePerWindow = 2, .clock = clock.Function()});
  for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(i)).has_value());

  EXPECT_EQ(queue.Drain(10s), 0u);

  auto mails = sink.Mails();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[0].data, Delivered(Notice(0)));
  EXPECT_EQ(mails[1].data, Delivered(Notice(1)));
  EXPECT_EQ(mails[2].data, Delivered(Notice(4) + "\r\nПропущено уведомлений: 3"));
}

TEST(MailQueue, LogsEachFailedSendOnce) {
  unsigned short closedPort;
  {
    smtptest::MailSink gone;  // a port that nothing listens on afterwards
    closedPort = gone.Port();
  }
  MailQueue queue(SenderTo(closedPort), MailQueue::Options{});

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(0)).has_value());
  ASSERT_TRUE(queue.Send(kAdmin, kSubject, Notice(1)).has_value());
  queue.Drain(10s);
  const std::string log = ::testing::internal::GetCapturedStderr();

  // Two lines, each "date time " and the network error's text.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("refused"), std::string::npos) << log;
}

// Failing requests on many threads queue at once: every mail arrives whole
// and exactly once, while the sender thread delivers.
TEST(MailQueue, SendsFromManyThreadsAtOnceArriveOnceEach) {
  constexpr std::size_t kThreads = 6;
  constexpr std::size_t kEach = 5;
  smtptest::MailSink sink;
  MailQueue queue(SenderTo(sink.Port()), {.ratePerWindow = 0});
  std::atomic<std::size_t> refused{0};
  std::vector<std::thread> senders;
  for (std::size_t t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (std::size_t i = 0; i < kEach; ++i) {
        if (!queue.Send(kAdmin, kSubject, Notice(t * kEach + i))) ++refused;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(refused.load(), 0u);
  EXPECT_EQ(queue.Drain(10s), 0u);

  std::multiset<std::string> got;
  for (const auto& mail : sink.Mails()) got.insert(mail.data);
  std::multiset<std::string> want;
  for (std::size_t i = 0; i < kThreads * kEach; ++i) want.insert(Delivered(Notice(i)));
  EXPECT_EQ(got, want);
}

}  // namespace
