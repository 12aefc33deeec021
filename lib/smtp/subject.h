#pragma once

#include <string>
#include <string_view>

namespace smtp {

// WithEncodedSubject gives the message with its Subject header rewritten
// for a server that does not announce SMTPUTF8, which may refuse or mangle
// raw UTF-8 in a header: when the subject (unfolded, blanks around it
// dropped) holds any byte beyond ASCII, it becomes RFC 2047 encoded words
// ("=?UTF-8?B?...?="), each of whole characters, folded so that no line of
// the field passes 78 characters. A message whose header has no such
// subject comes back as it is. The header ends at the first empty line
// (LF or CR LF).
std::string WithEncodedSubject(std::string_view message);

}  // namespace smtp
