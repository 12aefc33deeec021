/*
 * Rethrows the exception being handled and catches it by type, with error::Error first so that it
 * passes through unchanged; a null C string gives an empty text.
 */
#include "lib/http/detail/failure.h"

#include <exception>
#include <string>

namespace http::detail {

error::Error ErrorFromCurrentException() {
  try {
    throw;
  } catch (const error::Error& e) {
    return e;
  } catch (const std::exception& e) {
    return error::Error(e.what());
  } catch (const std::string& s) {
    return error::Error(s);
  } catch (const char* s) {
    return error::Error(s ? s : "");
  } catch (...) {
    return error::Error("unknown failure");
  }
}

}  // namespace http::detail
