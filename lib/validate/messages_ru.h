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

}  // namespace validate
