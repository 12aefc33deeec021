#pragma once

#include <map>
#include <string>

#include "lib/validate/field_error.h"
#include "lib/validate/translator.h"

namespace helpers {

// The errors map of a form page: each failure's message translated with
// `trans`, its first character upper-cased, stored under the failure's
// namespace ("TagForm.URL"). No failures give an empty map and no
// translation at all.
std::map<std::string, std::string> FormatValidateErrors(const validate::ValidationErrors& errors,
                                                        const validate::Translator& trans);

}  // namespace helpers
