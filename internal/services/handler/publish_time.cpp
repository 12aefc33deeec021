#include "internal/services/handler/publish_time.h"

#include "internal/helpers/datetime.h"

namespace handler {

error::Expected<std::time_t> PublishSeconds(std::string_view stored) {
  ERROR_TRY_ASSIGN(helpers::Time time, helpers::ParseDateTime(stored));
  return static_cast<std::time_t>(time.Seconds.time_since_epoch().count());
}

}  // namespace handler
