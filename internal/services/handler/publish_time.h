#pragma once

#include <ctime>
#include <string_view>

#include "internal/interfaces/app.h"
#include "internal/models/published_by.h"
#include "lib/error/error.h"

namespace handler {

// A stored publish time (UTC) as whole seconds since the epoch, for
// Last-Modified; a text that does not parse gives the date parser's failure.
error::Expected<std::time_t> PublishSeconds(std::string_view stored);

// What readers see now: the articles published by the server's local time
// (IApp::GetClock). Every public read takes it; the admin's take Ever.
models::PublishedBy PublishedNow(const interfaces::IApp& app);

}  // namespace handler
