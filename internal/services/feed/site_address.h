#pragma once

#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace feed {

// The site's public address from the SITE_URL setting, for absolute links in
// feeds and the sitemap: trimmed, every trailing "/" removed, and
// "https://" + site::DomainName when that leaves nothing. It never comes
// from a request (a Host header is the client's to choose). A setting that
// is not "http://" or "https://" followed by a host (and maybe a path) of
// printable ASCII without blanks, quotes, "<", ">", "?" or "#" is a failure
// naming the setting, so start-up can stop on it.
error::Expected<std::string> SiteAddress(std::string_view setting);

}  // namespace feed
