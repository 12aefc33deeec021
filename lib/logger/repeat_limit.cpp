#include "lib/logger/repeat_limit.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/logger/logger.h"

namespace logger {
namespace {

struct Text {
  std::size_t shown = 0;  // lines of this window that went out
  std::size_t held = 0;   // lines of this window only counted
  RepeatLimiter::Clock::time_point window_end;
};

std::string Summary(std::string_view line, std::size_t held) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return std::string(line) + " повторилось " + std::to_string(held) + " раз";
}

}  // namespace

struct RepeatLimiter::State {
  Sink sink;
  Options options;

  std::mutex mutex;
  std::condition_variable wake;  // the background thread: a first held line, or the end
  std::unordered_map<std::string, Text> texts;
  bool stopping = false;
  std::thread thread;

  // Takes the summaries of the windows ended by `now` (all of them when
  // `all`), in the order the windows end, and forgets those texts.
  std::vector<std::string> TakeEnded(Clock::time_point now, bool all) {
    std::vector<std::pair<Clock::time_point, std::string>> ended;
    for (auto it = texts.begin(); it != texts.end();) {
      if (!all && it->second.window_end > now) {
        ++it;
        continue;
      }
      if (it->second.held > 0) ended.emplace_back(it->second.window_end, Summary(it->first, it->second.held));
      it = texts.erase(it);
    }
    std::sort(ended.begin(), ended.end());
    std::vector<std::string> summaries;
    summaries.reserve(ended.size());
    for (auto& [end, summary] : ended) summaries.push_back(std::move(summary));
    return summaries;
  }

  // The end of the earliest window that holds lines back, if any.
  std::optional<Clock::time_point> NextSummary() const {
    std::optional<Clock::time_point> next;
    for (const auto& [line, text] : texts) {
      if (text.held > 0 && (!next || text.window_end < *next)) next = text.window_end;
    }
    return next;
  }

  void Write(const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) sink(line);
  }
};

RepeatLimiter::RepeatLimiter(Sink sink, Options options) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  state_->options = std::move(options);
  if (state_->options.background) state_->thread = std::thread([this] { Run(); });
}

RepeatLimiter::~RepeatLimiter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  if (state_->thread.joinable()) state_->thread.join();
  std::vector<std::string> summaries;
  {
    std::lock_guard lock(state_->mutex);
    summaries = state_->TakeEnded(state_->options.clock(), true);
  }
  state_->Write(summaries);
}

void RepeatLimiter::Print(std::string_view line) {
  State& s = *state_;
  const Clock::time_point now = s.options.clock();
  std::vector<std::string> out;  // written in order once the lock is released
  {
    std::lock_guard lock(s.mutex);
    std::string key(line);
    auto it = s.texts.find(key);
    if (it == s.texts.end()) {
      if (s.texts.size() >= s.options.max_texts) out = s.TakeEnded(now, false);
      // A table full of texts in their window lets this one out uncounted.
      if (s.texts.size() < s.options.max_texts) s.texts.emplace(key, Text{1, 0, now + s.options.window});
      out.push_back(std::move(key));
    } else {
      Text& text = it->second;
      if (text.window_end <= now) {
        // Its window is over: its summary first, then a new window.
        if (text.held > 0) out.push_back(Summary(line, text.held));
        text = Text{0, 0, now + s.options.window};
      }
      if (text.shown < s.options.per_window) {
        ++text.shown;
        out.push_back(std::move(key));
      } else if (++text.held == 1) {
        s.wake.notify_one();
      }
    }
  }
  s.Write(out);
}

void RepeatLimiter::Flush() {
  std::vector<std::string> summaries;
  {
    std::lock_guard lock(state_->mutex);
    summaries = state_->TakeEnded(state_->options.clock(), false);
  }
  state_->Write(summaries);
}

void RepeatLimiter::Run() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  while (!s.stopping) {
    const std::optional<Clock::time_point> next = s.NextSummary();
    if (!next) {
      s.wake.wait(lock);
      continue;
    }
    const Clock::duration left = *next - s.options.clock();
    if (left > Clock::duration::zero()) {
      s.wake.wait_for(lock, left);
      continue;
    }
    std::vector<std::string> summaries = s.TakeEnded(s.options.clock(), false);
    lock.unlock();
    s.Write(summaries);
    lock.lock();
  }
}

void PrintLimited(std::string_view text) {
  // Never destroyed: threads may still log while the process exits.
  static RepeatLimiter* const limiter = new RepeatLimiter([](std::string_view line) { Print(line); }, {});
  limiter->Print(text);
}

}  // namespace logger
