#pragma once

#include "lib/error/error.h"
#include "lib/validate/translator.h"

namespace validate {

// The validator's standard Russian messages, one for every rule (texts and
// numbers apart where they differ); a limit of characters is written as
// "255 символов".
const MessageTable& RussianMessages();

// Registers RussianMessages() on `t` for the rules of `v` (see
// Translator::Register for the failures).
error::Expected<void> RegisterRussianMessages(const Validator& v, Translator& t);

// The same rules in messages that name the field as the page labels it,
// in the form "Поле «{0}» должно быть заполнено": "{0}" is the field's
// label (the caller puts it in FieldError::Field), and every predicate
// agrees with "поле", which is neuter, whatever the label's own gender.
const MessageTable& RussianFieldMessages();

// Registers RussianFieldMessages() on `t` for the rules of `v`.
error::Expected<void> RegisterRussianFieldMessages(const Validator& v, Translator& t);

}  // namespace validate
