#include "lib/http/detail/memory_transport.h"

#include "lib/http/detail/request_reader.h"
#include "lib/http/detail/response_writer.h"
#include "lib/http/status.h"

namespace http::detail {

std::string ServeBytes(const Core& core, std::string_view input) {
  std::string out;
  RequestReader reader;
  bool continue_sent = false;
  while (true) {
    RequestReader::Step step = reader.Feed(input);
    input.remove_prefix(step.consumed);
    if (step.state == RequestReader::State::kDone) {
      continue_sent = false;
      Request request = reader.Take();
      Response response = core.Handle(request);
      bool close = response.close || !request.keep_alive;
      out += SerializeResponse(response, request.version, close);
      if (close) return out;
      continue;
    }
    if (step.state == RequestReader::State::kNeedMore && !continue_sent && reader.WantsContinue()) {
      continue_sent = true;
      out += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    // The stream ends here: answer a request it cut short or a failure.
    if (step.state == RequestReader::State::kFailed || reader.CutShort()) {
      error::Error failure = step.state == RequestReader::State::kFailed ? reader.Failure() : NewError(400);
      out += SerializeResponse(core.HandleReadFailure(failure), 11, true);
    }
    return out;
  }
}

}  // namespace http::detail
