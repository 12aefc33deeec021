/*
 * Holds the Russian wording for failed validation rules as constant tables and hands it to a
 * Translator, which picks an entry by rule name and field kind and then fills its placeholders.
 */
#include "lib/validate/messages_ru.h"

#include <array>

#include "lib/validate/validator.h"

namespace validate {
namespace {

// The paired entries for max, min and len cover different field kinds, so at most one of a pair
// fits a failure and their order does not matter.
constexpr std::array kMessages{
    Message{"required", Applies::Any, "{0} обязательное поле", ParamStyle::None},
    Message{"max", Applies::Text, "{0} должен содержать максимум {1}", ParamStyle::Count},
    Message{"max", Applies::Number, "{0} должен быть меньше или равен {1}", ParamStyle::Number},
    Message{"min", Applies::Text, "{0} должен содержать минимум {1}", ParamStyle::Count},
    Message{"min", Applies::Number, "{0} должен быть больше или равен {1}", ParamStyle::Number},
    Message{"len", Applies::Text, "{0} должен содержать ровно {1}", ParamStyle::Count},
    Message{"len", Applies::Number, "{0} должен быть равен {1}", ParamStyle::Number},
    Message{"uri", Applies::Any, "{0} должен быть URI", ParamStyle::None},
    Message{"url", Applies::Any, "{0} должен быть URL", ParamStyle::None},
    Message{"email", Applies::Any, "{0} должен быть адресом электронной почты", ParamStyle::None},
    Message{"oneof", Applies::Any, "{0} должен быть одним из [{1}]", ParamStyle::Raw},
    Message{"notblank", Applies::Any, "{0} обязательное поле", ParamStyle::None},
    Message{"slug", Applies::Any, "{0} содержит недопустимые символы", ParamStyle::None},
    Message{"utf8", Applies::Any, "{0} содержит недопустимые символы", ParamStyle::None},
    Message{"excludes", Applies::Any, "{0} не должен содержать «{1}»", ParamStyle::Raw},
};

// The forms stand in the order zero, one, two, few, many, other. A limit of 21 takes "{0} символ",
// 3 takes "{0} символа" and 255 takes "{0} символов".
const MessageTable kRussian{
    "ru",
    kMessages,
    PluralForms{"", "{0} символ", "", "{0} символа", "{0} символов", "{0} символы"},
};

}  // namespace

const MessageTable& RussianMessages() { return kRussian; }

error::Expected<void> RegisterRussianMessages(const Validator& v, Translator& t) {
  return t.Register(v, kRussian);
}

}  // namespace validate
