/*
 * Copies tags between their stored, view and form shapes, without checks or changes and with no
 * way to fail.
 */
#include "internal/mapper/tag.h"

namespace mapper {

std::vector<dto::TagDTO> ConvertTagModelsToDTO(std::span<const models::Tag> m) {
  std::vector<dto::TagDTO> views;
  views.reserve(m.size());
  for (const models::Tag& tag : m) views.push_back({.ID = tag.ID, .URL = tag.URL, .Tag = tag.Tag});
  return views;
}

models::Tag ConvertTagFormToModel(const models::TagForm& form) {
  // An ID of 0, the form's default, passes through as it is.
  return models::Tag{.ID = form.ID, .Tag = form.Tag, .URL = form.URL};
}

}  // namespace mapper
