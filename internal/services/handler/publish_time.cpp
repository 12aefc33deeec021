/*
 * Parses stored publish times into epoch seconds and turns the app clock's time into the limit for
 * public reads.
 */
#include "internal/services/handler/publish_time.h"

#include "internal/helpers/datetime.h"
#include "internal/interfaces/clock.h"

namespace handler {

error::Expected<std::time_t> PublishSeconds(std::string_view stored) {
  ERROR_TRY_ASSIGN(helpers::Time time, helpers::ParseDateTime(stored));
  return static_cast<std::time_t>(time.Seconds.time_since_epoch().count());
}

models::PublishedBy PublishedNow(const interfaces::IApp& app) {
  // The clock is read on each call, so the limit moves on.
  return models::PublishedBy{helpers::LocalDateTime(app.GetClock().Now())};
}

}  // namespace handler
