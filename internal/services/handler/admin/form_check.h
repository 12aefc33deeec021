#pragma once

#include <functional>
#include <map>
#include <string>

#include "internal/helpers/trans.h"
#include "internal/helpers/validate.h"
#include "lib/error/error.h"
#include "lib/validate/validator.h"

namespace admin {

// The Russian labels of a form's fields by errors-map key
// ("ArticleForm.Title" → "Заголовок").
using FieldLabels = std::map<std::string, std::string, std::less<>>;

// FormCheck validates one posted form record and words its failures in
// Russian. Each form request makes its own, GET or POST alike; making one
// fails only when the messages cannot be registered.
class FormCheck {
 public:
  // The validator's standard messages, which name a field by its declared
  // name: "Title обязательное поле".
  static error::Expected<FormCheck> New() {
    validate::Validator validator;
    ERROR_TRY_ASSIGN(validate::Translator translator, helpers::GetDefaultTranslator(validator));
    return FormCheck(validator, std::move(translator), nullptr);
  }
  // Messages that name a field by its label in `labels` (which must outlive
  // the check): "Поле «Заголовок» должно быть заполнено". A field without a
  // label is named by its declared name.
  static error::Expected<FormCheck> Labelled(const FieldLabels& labels) {
    validate::Validator validator;
    ERROR_TRY_ASSIGN(validate::Translator translator, helpers::GetFieldTranslator(validator));
    return FormCheck(validator, std::move(translator), &labels);
  }

  // The errors map: one message per failed field under "Record.Field"; empty when the record passes.
  template <class Record>
  std::map<std::string, std::string> Errors(const Record& record) const {
    validate::ValidationErrors report = validator_.Struct(record);
    if (report.empty()) return {};
    if (labels_ != nullptr) {
      for (validate::FieldError& failure : report) {
        if (auto label = labels_->find(failure.Namespace); label != labels_->end())
          failure.Field = label->second;
      }
    }
    return helpers::FormatValidateErrors(report, translator_);
  }

 private:
  FormCheck(validate::Validator validator, validate::Translator translator, const FieldLabels* labels)
      : validator_(validator), translator_(std::move(translator)), labels_(labels) {}
  validate::Validator validator_;
  validate::Translator translator_;
  const FieldLabels* labels_;
};

}  // namespace admin
