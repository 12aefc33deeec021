#pragma once

#include <string>
#include <string_view>

namespace smtp {

// EncodeData turns a message into the bytes that follow DATA: every LF not
// preceded by CR becomes CR LF, a line beginning with "." gets one more "."
// in front, and the data ends with a line holding a single "." (a CR LF is
// added first when the message does not end a line).
std::string EncodeData(std::string_view message);

}  // namespace smtp
