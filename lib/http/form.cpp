/*
 * Decodes request bodies into the fields of a record. DecodeBody picks a decoder by media type;
 * both form types are first turned into a list of key and value pairs, by ParseUrlEncoded or
 * ParseMultipart, which DecodeFormValues then applies. A multipart body that fails to parse leaves
 * the record as it was, while a form value that cannot be converted does not stop the other fields
 * from being set.
 */
#include "lib/http/form.h"

#include "lib/http/detail/field_text.h"
#include "lib/http/detail/media_type.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace http {

namespace {

// "+" is a blank; an escape that is not two hex digits stays as it is.
std::string DecodeFormComponent(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  // One pass, so a decoded character is not read again: "a%2Bb+c" gives "a+b c", and "100%" stays
  // as it is.
  for (std::size_t i = 0; i < component.size(); ++i) {
    char c = component[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < component.size() && text::HexDigit(component[i + 1]) >= 0 &&
               text::HexDigit(component[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(text::HexDigit(component[i + 1]) * 16 + text::HexDigit(component[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

FormValues ParseUrlEncoded(std::string_view text) {
  FormValues values;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives the value "b=c", and "a" alone gives an empty
    // value.
    std::size_t eq = pair.find('=');
    std::string key = DecodeFormComponent(pair.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : DecodeFormComponent(pair.substr(eq + 1));
    if (key.empty()) continue;
    values.emplace_back(std::move(key), std::move(value));
  }
  return values;
}

error::Expected<void> DecodeFormValues(const FormValues& values, fields::BoundRecord& record) {
  std::optional<error::Error> failure;
  for (const fields::FieldRef& field : record.fields) {
    if (field.kind == fields::Kind::Other) continue;
    // The last value posted under the field's key counts.
    const std::string* last = nullptr;
    // Kept for the message, which quotes the key as posted rather than in the field's spelling.
    const std::string* key = nullptr;
    for (const auto& [k, v] : values) {
      if (text::EqualsIgnoreCase(k, field.form_key)) {
        last = &v;
        key = &k;
      }
    }
    if (!last) continue;
    // SetFromText comes first in the condition so that it still runs after a failure; the first
    // failure, in field order, is the one reported.
    if (!detail::SetFromText(field, *last, detail::kFormText) && !failure) {
      failure = error::Error("form: cannot convert \"" + *last + "\" for key \"" + *key + "\"");
    }
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

error::Expected<void> DecodeBody(std::string_view content_type, std::string_view body,
                                 fields::BoundRecord& record) {
  const std::string media = detail::BodyMediaType(content_type);
  if (media == "application/json") return DecodeJson(body, record);
  if (media == "application/x-www-form-urlencoded") return DecodeFormValues(ParseUrlEncoded(body), record);
  if (media == "multipart/form-data") {
    auto values = ParseMultipart(body, detail::MediaTypeParam(content_type, "boundary"));
    if (!values) return std::unexpected(values.error());
    return DecodeFormValues(*values, record);
  }
  if (media == "text/xml" || media == "application/xml") return DecodeXml(body, record);
  return std::unexpected(NewError(status::kUnprocessableEntity));
}

}  // namespace http
