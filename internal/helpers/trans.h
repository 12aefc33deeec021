#pragma once

#include "lib/error/error.h"
#include "lib/validate/translator.h"
#include "lib/validate/validator.h"

namespace helpers {

// The Russian message translator with the validator's standard Russian
// messages registered for the rules of `v`, or the registration's failure.
// Cheap enough to call per request: the locale data is loaded once per
// process and the message table is static.
error::Expected<validate::Translator> GetDefaultTranslator(const validate::Validator& v);

// The Russian translator with the messages that name each field by its
// label ("Поле «Заголовок» должно быть заполнено") for the rules of `v`.
error::Expected<validate::Translator> GetFieldTranslator(const validate::Validator& v);

}  // namespace helpers
