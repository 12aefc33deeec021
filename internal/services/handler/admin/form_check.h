#pragma once

#include <map>
#include <string>

#include "internal/helpers/trans.h"
#include "internal/helpers/validate.h"
#include "lib/error/error.h"
#include "lib/validate/validator.h"

namespace admin {

// FormCheck validates one posted form record and words its failures in
// Russian. Each form request makes its own, GET or POST alike; making one
// fails only when the messages cannot be registered.
class FormCheck {
 public:
  static error::Expected<FormCheck> New() {
    validate::Validator validator;
    ERROR_TRY_ASSIGN(validate::Translator translator, helpers::GetDefaultTranslator(validator));
    return FormCheck(validator, std::move(translator));
  }

  // The errors map: one message per failed field under "Record.Field"; empty when the record passes.
  template <class Record>
  std::map<std::string, std::string> Errors(const Record& record) const {
    validate::ValidationErrors report = validator_.Struct(record);
    if (report.empty()) return {};
    return helpers::FormatValidateErrors(report, translator_);
  }

 private:
  FormCheck(validate::Validator validator, validate::Translator translator)
      : validator_(validator), translator_(std::move(translator)) {}
  validate::Validator validator_;
  validate::Translator translator_;
};

}  // namespace admin
