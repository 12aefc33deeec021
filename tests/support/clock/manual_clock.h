#pragma once

#include <atomic>
#include <chrono>
#include <string_view>

#include "internal/helpers/datetime.h"
#include "internal/interfaces/clock.h"

namespace testsupport {

// A clock that shows what the test sets, from any thread.
class ManualClock final : public interfaces::IClock {
 public:
  explicit ManualClock(std::string_view localTime) { SetLocal(localTime); }

  TimePoint Now() const override { return now_.load(); }

  // Sets the clock to the moment whose local time is `localTime`
  // ("2025-03-04 10:00:00").
  void SetLocal(std::string_view localTime) {
    now_.store(helpers::LocalToSystem(helpers::ParseDateTime(localTime).value()));
  }
  void Advance(std::chrono::milliseconds by) { now_.store(now_.load() + by); }

 private:
  std::atomic<TimePoint> now_;
};

}  // namespace testsupport
