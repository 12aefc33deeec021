#include "lib/http/status.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ErrorStatus, TheErrorsCodeUnlessTheResponseHasAnErrorStatusAlready) {
  const struct {
    int response_status;
    std::optional<int> err_code;  // none: an error not of the framework's kind
    int want;
  } cases[] = {
      {200, 404, 404},
      {200, 405, 405},
      {200, 408, 408},
      {200, 413, 413},
      {200, 431, 431},
      {200, 500, 500},
      {200, 422, 422},
      {200, 503, 503},
      {200, std::nullopt, 500},
      // A code that is no error status gives 500.
      {200, 302, 500},
      {200, 200, 500},
      {200, 600, 500},
      {200, 99, 500},
      // A success or redirect status set before the failure is replaced.
      {201, 404, 404},
      {302, 500, 500},
      {304, 413, 413},
      {399, 405, 405},
      {304, std::nullopt, 500},
      // An error status set before the failure stands.
      {400, 500, 400},
      {403, 404, 403},
      {503, 404, 503},
      {599, 500, 599},
      {503, std::nullopt, 503},
      {600, 404, 404},
  };
  for (const auto& c : cases) {
    const error::Error err = c.err_code ? http::NewError(*c.err_code) : error::Error("plain failure");
    EXPECT_EQ(http::ErrorStatus(err, c.response_status), c.want)
        << c.response_status << " then " << c.err_code.value_or(0);
  }
  // Without a response status: what the error stands for by itself.
  EXPECT_EQ(http::ErrorStatus(http::NewError(405)), 405);
  EXPECT_EQ(http::ErrorStatus(error::Error("plain failure")), 500);
}

}  // namespace
