#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace logger {

// RepeatLimiter passes lines on to a sink but holds back floods of one text:
// of lines with the same text, at most `per_window` go out within one window
// (which starts with the first of them); the rest are only counted, and when
// the window has ended one line goes out for them: the text followed by
// " повторилось N раз". The next line of that text starts a new window.
//
// Texts are counted apart, at most `max_texts` at once: a line whose text
// finds the table full of texts still in their window goes out as it is.
// With `background`, a thread of its own writes each summary as its window
// ends; without it only Flush, Print of that text and the destructor do.
// The destructor writes every summary still held. Safe for concurrent use;
// the sink is called outside the limiter's lock, from any of the callers'
// threads or the background one.
class RepeatLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view line)>;
  struct Options {
    std::size_t per_window = 10;
    Clock::duration window = std::chrono::minutes(1);
    std::size_t max_texts = 1024;
    bool background = true;
    // The time windows are measured on; tests move it by hand.
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
  };

  RepeatLimiter(Sink sink, Options options);
  ~RepeatLimiter();
  RepeatLimiter(const RepeatLimiter&) = delete;
  RepeatLimiter& operator=(const RepeatLimiter&) = delete;

  void Print(std::string_view line);
  // Writes the summaries of the windows that have ended and forgets those texts.
  void Flush();

 private:
  struct State;
  void Run();

  std::unique_ptr<State> state_;
};

}  // namespace logger
