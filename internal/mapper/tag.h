#pragma once

#include <span>
#include <vector>

#include "internal/dto/tag.h"
#include "internal/models/tag.h"
#include "internal/models/tag_form.h"

namespace mapper {

// The views of `m` in the same order, copied field by field by name.
std::vector<dto::TagDTO> ConvertTagModelsToDTO(std::span<const models::Tag> m);

// The stored tag a submitted form describes.
models::Tag ConvertTagFormToModel(const models::TagForm& form);

}  // namespace mapper
