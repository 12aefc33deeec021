#include "lib/validate/messages_ru.h"

#include <array>

#include "lib/validate/validator.h"

namespace validate {
namespace {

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

// "максимум 2 символа": the accusative, whose forms are the nominative's.
constexpr PluralForms kCharacters{"", "{0} символ", "", "{0} символа", "{0} символов", "{0} символы"};

const MessageTable kRussian{"ru", kMessages, kCharacters};

constexpr std::array kFieldMessages{
    Message{"required", Applies::Any, "Поле «{0}» должно быть заполнено", ParamStyle::None},
    Message{"max", Applies::Text, "Поле «{0}» должно содержать максимум {1}", ParamStyle::Count},
    Message{"max", Applies::Number, "Поле «{0}» должно быть не больше {1}", ParamStyle::Number},
    Message{"min", Applies::Text, "Поле «{0}» должно содержать минимум {1}", ParamStyle::Count},
    Message{"min", Applies::Number, "Поле «{0}» должно быть не меньше {1}", ParamStyle::Number},
    Message{"len", Applies::Text, "Поле «{0}» должно содержать ровно {1}", ParamStyle::Count},
    Message{"len", Applies::Number, "Поле «{0}» должно быть равно {1}", ParamStyle::Number},
    Message{"uri", Applies::Any, "Поле «{0}» должно быть адресом", ParamStyle::None},
    Message{"url", Applies::Any, "Поле «{0}» должно быть полным адресом со схемой", ParamStyle::None},
    Message{"email", Applies::Any, "Поле «{0}» должно быть адресом электронной почты", ParamStyle::None},
    Message{"oneof", Applies::Any, "Поле «{0}» должно быть одним из: {1}", ParamStyle::Raw},
    Message{"notblank", Applies::Any, "Поле «{0}» должно быть заполнено", ParamStyle::None},
    Message{"slug", Applies::Any, "Поле «{0}» содержит недопустимые символы", ParamStyle::None},
    Message{"utf8", Applies::Any, "Поле «{0}» содержит недопустимые символы", ParamStyle::None},
    Message{"excludes", Applies::Any, "Поле «{0}» не должно содержать «{1}»", ParamStyle::Raw},
};

const MessageTable kRussianFields{"ru", kFieldMessages, kCharacters};

}  // namespace

const MessageTable& RussianMessages() { return kRussian; }

error::Expected<void> RegisterRussianMessages(const Validator& v, Translator& t) {
  return t.Register(v, kRussian);
}

const MessageTable& RussianFieldMessages() { return kRussianFields; }

error::Expected<void> RegisterRussianFieldMessages(const Validator& v, Translator& t) {
  return t.Register(v, kRussianFields);
}

}  // namespace validate
