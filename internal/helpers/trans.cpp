/*
 * Creates the "ru" translator first, because the messages for the validator's rules are registered
 * on it before it is returned.
 */
#include "internal/helpers/trans.h"

#include "lib/validate/messages_ru.h"

namespace helpers {

error::Expected<validate::Translator> GetDefaultTranslator(const validate::Validator& v) {
  ERROR_TRY_ASSIGN(validate::Translator trans, validate::Translator::ForLocale("ru"));
  ERROR_TRY(validate::RegisterRussianMessages(v, trans));
  return trans;
}

}  // namespace helpers
