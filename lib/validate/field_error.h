#pragma once

#include <string>
#include <vector>

#include "lib/fields/fields.h"

namespace validate {

// FieldError is one field's failed rule: where it is ("TagForm.URL"), the
// field's declared name, the rule's name and parameter as written, and the
// field's kind (a text's limit counts characters, a number's is a value).
struct FieldError {
  std::string Namespace;
  std::string Field;
  std::string Tag;
  std::string Param;
  fields::Kind Kind = fields::Kind::String;

  // An untranslated description, for logs and translators without messages.
  std::string Text() const { return Namespace + ": rule \"" + Tag + "\" failed"; }

  friend bool operator==(const FieldError&, const FieldError&) = default;
};

// The outcome of validating one record: at most one entry per field, in the
// record's declared field order; empty when every field passed.
using ValidationErrors = std::vector<FieldError>;

}  // namespace validate
