#include "lib/http/form.h"

#include "lib/http/status.h"

namespace http {

error::Expected<void> DecodeBody(std::string_view, std::string_view, fields::BoundRecord&) {
  return std::unexpected(NewError(422));
}

}  // namespace http
