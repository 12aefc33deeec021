#pragma once

#include <string>
#include <string_view>

#include "internal/helpers/datetime.h"
#include "lib/error/error.h"

namespace feed {

// The text as XML 1.0 can carry it: a byte that is no part of well-formed
// UTF-8 becomes U+FFFD, and the characters XML forbids (the C0 controls but
// tab, line feed and carriage return; U+FFFE, U+FFFF) are dropped, and
// line ends become "\n" as every XML reader would make them anyway. The
// writer still escapes "<", "&" and quotes; this only removes what no
// escape can express.
std::string XmlSafe(std::string_view text);

// An RFC 3339 UTC time ("2023-01-05T10:00:00Z", "...00.25Z" with a fraction).
std::string FormatRFC3339(const helpers::Time& time);

// Whether a is a later instant than b (the fraction counts).
bool IsLater(const helpers::Time& a, const helpers::Time& b);

// A stored date-time text ("2023-01-05 10:00:00", UTC) as an RFC 3339 UTC
// time ("2023-01-05T10:00:00Z"); a fraction of a second is kept. A text the
// stored layout does not fit gives the date parser's failure.
error::Expected<std::string> StoredTimeToRFC3339(std::string_view stored);

}  // namespace feed
