/*
 * Checks that the tag conversions match fields by name, not by position: the model lists the tag
 * text before the URL, the view after it.
 */
#include "internal/mapper/tag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConvertTagModelsToDTO, CopiesByNameInStoreOrder) {
  // The IDs are deliberately unsorted, so a conversion that reordered the list would show; the
  // last row covers empty texts.
  const std::vector<models::Tag> stored{{9, "Новости", "news"}, {1, "Код", "code"}, {4, "", ""}};
  const std::vector<dto::TagDTO> views = mapper::ConvertTagModelsToDTO(stored);
  ASSERT_EQ(views.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(views[i].ID, stored[i].ID);
    EXPECT_EQ(views[i].URL, stored[i].URL);
    EXPECT_EQ(views[i].Tag, stored[i].Tag);
  }
  EXPECT_TRUE(mapper::ConvertTagModelsToDTO({}).empty());
}

TEST(ConvertTagFormToModel, CopiesByName) {
  const models::Tag tag = mapper::ConvertTagFormToModel({12, "Новости", "news"});
  EXPECT_EQ(tag.ID, 12);
  EXPECT_EQ(tag.Tag, "Новости");
  EXPECT_EQ(tag.URL, "news");
}

}  // namespace
