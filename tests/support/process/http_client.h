#pragma once

#include <map>
#include <string>
#include <string_view>

namespace testsupport {

// One HTTP answer as read off the wire.
struct HttpResponse {
  int status = 0;                              // 0: nothing readable came back
  std::map<std::string, std::string> headers;  // names lower-cased; repeated headers joined by ", "
  std::string body;
  std::string raw;  // every byte received

  std::string Header(std::string_view name) const;
};

// Sends `raw_request` as it is to 127.0.0.1:port on a new connection, reads
// until the server closes it (or 10 s pass) and parses the first answer.
HttpResponse SendRaw(int port, const std::string& raw_request);

// A request with "Host" and "Connection: close" added to the given header lines
// (each ending in "\r\n").
HttpResponse Request(int port, std::string_view method, std::string_view target,
                     std::string_view headers = "", std::string_view body = "");

}  // namespace testsupport
