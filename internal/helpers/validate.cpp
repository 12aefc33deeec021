/*
 * Turns validation failures into a map from each failure's namespace to its translated message.
 */
#include "internal/helpers/validate.h"

#include "lib/validate/upper_first.h"

namespace helpers {

std::map<std::string, std::string> FormatValidateErrors(const validate::ValidationErrors& errors,
                                                        const validate::Translator& trans) {
  std::map<std::string, std::string> messages;
  for (const validate::FieldError& failure : errors) {
    // When failures share a namespace, the last one's message replaces the earlier ones.
    messages.insert_or_assign(failure.Namespace, validate::UpperFirst(trans.Translate(failure)));
  }
  return messages;
}

}  // namespace helpers
