#include "internal/services/config/error_status.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorPageStatus, ErrorCodeUnlessTheHandlerChoseAnErrorStatus) {
  const struct {
    int response_status, err_code, want;
  } cases[] = {
      {200, 404, 404},
      {200, 405, 405},
      {200, 408, 408},
      {200, 413, 413},
      {200, 431, 431},
      {200, 500, 500},
      {200, 422, 422},
      {200, 503, 503},
      // A code that is no error status (or none: 500) gives 500.
      {200, 302, 500},
      {200, 200, 500},
      {200, 600, 500},
      {200, 99, 500},
      // A success or redirect status set before the failure is replaced.
      {201, 404, 404},
      {302, 500, 500},
      {304, 413, 413},
      {399, 405, 405},
      // An error status set before the failure stands.
      {400, 500, 400},
      {403, 404, 403},
      {503, 404, 503},
      {599, 500, 599},
      {600, 404, 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::ErrorPageStatus(c.response_status, c.err_code), c.want)
        << c.response_status << " then " << c.err_code;
  }
}

}  // namespace
