#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/search.h"
#include "internal/models/article.h"

namespace sitesearch {

// What the index keeps of an article to show it as a result: slug, title,
// stored publish time, tags and its plain text, as length-prefixed pieces.
// Snippet stays empty; the text goes to `text`.
std::string PackHit(const models::Article& article, const std::vector<models::Tag>& tags,
                    std::string_view text);
// The hit PackHit made, or none for bytes it did not make.
std::optional<interfaces::SearchHit> UnpackHit(std::string_view packed, std::string& text);

}  // namespace sitesearch
