#pragma once

// Body decoding into described records (see lib/fields/fields.h).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error/error.h"
#include "lib/fields/fields.h"

namespace http {

// Posted form values in body order: (key, value), decoded.
using FormValues = std::vector<std::pair<std::string, std::string>>;

// Decodes `body` into `record` as its content type says:
// "application/x-www-form-urlencoded" and "multipart/form-data" as forms,
// JSON by field names (any case), XML by element names equal to field names;
// any other type (or none) fails with 422 "Unprocessable Entity".
// Fields of Kind::Other are never touched; absent keys keep their values.
error::Expected<void> DecodeBody(std::string_view content_type, std::string_view body,
                                 fields::BoundRecord& record);

// Sets the record's fields from form values: keys match form keys without
// regard to case, the last value of a key counts, an empty value sets the
// zero value, unknown keys are ignored. A value that does not convert fails
// the decoding after every other value has been applied.
error::Expected<void> DecodeFormValues(const FormValues& values, fields::BoundRecord& record);

// The values of an "application/x-www-form-urlencoded" text.
FormValues ParseUrlEncoded(std::string_view text);

// The non-file values of a "multipart/form-data" body with `boundary`.
error::Expected<FormValues> ParseMultipart(std::string_view body, std::string_view boundary);

error::Expected<void> DecodeJson(std::string_view body, fields::BoundRecord& record);
error::Expected<void> DecodeXml(std::string_view body, fields::BoundRecord& record);

}  // namespace http
