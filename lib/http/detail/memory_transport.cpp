#include "lib/http/detail/memory_transport.h"

#include <optional>

#include "lib/http/detail/request_reader.h"
#include "lib/http/detail/response_writer.h"

namespace http::detail {

std::string ServeBytes(const Core& core, std::string_view input, const std::vector<LargeBody>* large_bodies) {
  std::string out;
  RequestReader reader(large_bodies);
  bool continue_sent = false;
  while (true) {
    RequestReader::Step step = reader.Feed(input);
    input.remove_prefix(step.consumed);
    if (step.state == RequestReader::State::kDone) {
      continue_sent = false;
      Request request = reader.Take();
      // As a connection does: the kept parts, then the build handlers.
      std::optional<Response> kept = core.HandleKept(request);
      Response response = kept ? std::move(*kept) : core.Handle(request);
      bool close = response.close || !request.keep_alive;
      out += SerializeResponse(response, request.version, close);
      if (close) return out;
      continue;
    }
    if (step.state == RequestReader::State::kNeedMore && !continue_sent && reader.WantsContinue()) {
      continue_sent = true;
      out += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    // The stream ends here. A request it cut short gets nothing: its
    // client has gone and nobody would read the answer.
    if (step.state == RequestReader::State::kFailed) {
      out += SerializeResponse(core.HandleReadFailure(reader.Failure()), 11, true);
    }
    return out;
  }
}

}  // namespace http::detail
