// JSON bodies: an object whose keys match field names without regard to case.

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <optional>

#include "lib/http/detail/field_text.h"
#include "lib/http/form.h"
#include "lib/text/ascii.h"

namespace http {

namespace {

// Serves DecodeJson's error message, which is not built for Other fields, so "value" is a mere
// fallback.
const char* KindName(fields::Kind kind) {
  switch (kind) {
    case fields::Kind::Int64:
      return "integer";
    case fields::Kind::String:
      return "string";
    case fields::Kind::Bool:
      return "bool";
    case fields::Kind::Other:
      break;
  }
  return "value";
}

// Sets `field` from `v`; false for a value of the wrong kind. null changes nothing.
bool SetFromJson(const fields::FieldRef& field, const boost::json::value& v) {
  if (v.is_null()) return true;
  switch (field.kind) {
    case fields::Kind::String:
      if (!v.is_string()) return false;
      *static_cast<std::string*>(field.value) = std::string(v.get_string());
      return true;
    case fields::Kind::Int64:
      // Boost.JSON holds a number as int64 only when it is written as an integer and fits: 5
      // passes, while 5.0, the string "5" and 9223372036854775808 are refused.
      if (v.is_int64()) {
        *static_cast<std::int64_t*>(field.value) = v.get_int64();
        return true;
      }
      return false;
    case fields::Kind::Bool:
      if (!v.is_bool()) return false;
      *static_cast<bool*>(field.value) = v.get_bool();
      return true;
    case fields::Kind::Other:
      return true;
  }
  return true;
}

}  // namespace

error::Expected<void> DecodeJson(std::string_view body, fields::BoundRecord& record) {
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(boost::json::string_view(body.data(), body.size()), ec);
  if (ec) return error::Fail("json: " + ec.message());
  // A body of just null counts as success and leaves the record as it was.
  if (doc.is_null()) return {};
  if (!doc.is_object())
    return error::Fail("json: cannot decode a non-object into " + std::string(record.record_name));

  std::optional<error::Error> failure;
  // Members come in body order, so of two keys that differ only in case the later one wins:
  // {"Age":1,"age":2} sets 2, though a later null would keep the 1.
  for (const auto& member : doc.get_object()) {
    std::string_view key(member.key().data(), member.key().size());
    for (const fields::FieldRef& field : record.fields) {
      if (field.kind == fields::Kind::Other || !text::EqualsIgnoreCase(key, field.name)) continue;
      // SetFromJson runs before the failure test, so later members are still applied after one
      // fails, and the first failure is the one returned.
      if (!SetFromJson(field, member.value()) && !failure) {
        failure = error::Error("json: cannot decode the value of \"" + std::string(key) + "\" into " +
                               KindName(field.kind) + " field " + std::string(record.record_name) + "." +
                               std::string(field.name));
      }
      break;
    }
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace http
