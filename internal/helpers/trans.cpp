#include "internal/helpers/trans.h"

#include "lib/validate/messages_ru.h"

namespace helpers {

error::Expected<validate::Translator> GetDefaultTranslator(const validate::Validator& v) {
  error::Expected<validate::Translator> trans = validate::Translator::ForLocale("ru");
  if (!trans) return trans;
  if (error::Expected<void> registered = validate::RegisterRussianMessages(v, *trans); !registered) {
    return error::Fail(std::move(registered.error()));
  }
  return trans;
}

}  // namespace helpers
