// The ways between pages taken from the blog index: the tag index's order
// and counts, the neighbours of an article by publish time, and its related
// articles.
#include "internal/services/handler/navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using interfaces::BlogIndex;

// An index as the builder makes it: `published` is the article ids newest
// first, `links` each article's tags (by id), `tags` the used tags in the
// store's order.
BlogIndex MakeIndex(const std::vector<std::int64_t>& published,
                    const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>& links,
                    const std::vector<dto::TagDTO>& tags) {
  BlogIndex index;
  for (std::int64_t id : published) {
    // Runs before the push_back, while size() is still the position this article is about to take;
    // swapped, every position would be one too high.
    index.positionOf.emplace(id, index.published.size());
    index.published.push_back({id, "a" + std::to_string(id), "Статья " + std::to_string(id), ""});
  }
  index.usedTags = tags;
  // Maps a tag's id to its place in usedTags.
  for (std::size_t at = 0; at < tags.size(); ++at) index.usedTagAt.emplace(tags[at].ID, at);
  for (const auto& [article, tagIDs] : links) {
    index.tagIDsOf[article] = tagIDs;
    // at() throws for an article missing from `published`, so `links` may name only published
    // ones. A tag missing from `tags` still gets its list here.
    for (std::int64_t tag : tagIDs) index.articlesOf[tag].push_back(index.positionOf.at(article));
  }
  // Positions count from the newest article, so ascending order is newest first, in whatever order
  // the caller gave the links.
  for (auto& [tag, positions] : index.articlesOf) std::sort(positions.begin(), positions.end());
  return index;
}

std::string Ids(const std::vector<const models::ArticleHeading*>& headings) {
  std::string out;
  // The blank goes before each id but the first, so a list reads "6 3 8" and the comparison covers
  // order as well as content; an empty list gives "".
  for (const models::ArticleHeading* h : headings) out += (out.empty() ? "" : " ") + std::to_string(h->ID);
  return out;
}

TEST(TagsByUse, MostUsedFirstThenByNameThenByID) {
  // Tag 5 is in usedTags but its only article went before the links were read.
  const BlogIndex index = MakeIndex({1, 2, 3, 4}, {{1, {1, 2}}, {2, {2, 3, 4}}, {3, {2, 4, 6}}, {4, {6}}},
                                    {{1, "one", "Яблоко"},
                                     {2, "two", "Веб"},
                                     {3, "three", "Базы"},
                                     {4, "four", "Алгоритмы"},
                                     {5, "five", "Пустой"},
                                     {6, "six", "Базы"}});
  std::string got;
  for (const handler::TagUse& use : handler::TagsByUse(index))
    got += use.tag.Tag + ":" + std::to_string(use.tag.ID) + "=" + std::to_string(use.articles) + " ";
  // Tag 2 is on articles 1, 2 and 3, hence 3. Tags 4 and 6 have two uses each and go by name, as
  // do tags 3 and 1 with one each. Tag 5 has no entry in articlesOf and is left out.
  EXPECT_EQ(got, "Веб:2=3 Алгоритмы:4=2 Базы:6=2 Базы:3=1 Яблоко:1=1 ");
}

TEST(TagsByUse, AnEmptyBlogHasNoTags) { EXPECT_TRUE(handler::TagsByUse(BlogIndex{}).empty()); }

TEST(NeighboursOf, PreviousIsOlderNextIsNewerNoneAtTheEnds) {
  // Article 20 is at position 1: its previous is 10 at position 2, the older side, and its next is
  // 30 at position 0.
  const BlogIndex three = MakeIndex({30, 20, 10}, {}, {});  // 30 is the newest
  const BlogIndex single = MakeIndex({7}, {}, {});
  const struct {
    const char* name;
    const BlogIndex& index;
    std::int64_t article;
    std::int64_t previous, next;  // 0: none
  } cases[] = {
      {"the newest has no next", three, 30, 20, 0},
      {"one in the middle has both", three, 20, 10, 30},
      {"the oldest has no previous", three, 10, 0, 20},
      {"the only article has neither", single, 7, 0, 0},
      {"an article the index does not hold has neither", three, 99, 0, 0},
  };
  for (const auto& c : cases) {
    const handler::Neighbours around = handler::NeighboursOf(c.index, c.article);
    // A null pointer means no neighbour and is turned into 0, an id no article here has.
    EXPECT_EQ(around.previous ? around.previous->ID : 0, c.previous) << c.name;
    EXPECT_EQ(around.next ? around.next->ID : 0, c.next) << c.name;
  }
}

TEST(RelatedTo, MostSharedTagsFirstThenNewestAtMostThree) {
  // Newest first: 1 .. 8. Article 5 has tags 1, 2 and 3.
  const BlogIndex index = MakeIndex(
      {1, 2, 3, 4, 5, 6, 7, 8},
      {{1, {1}}, {2, {9}}, {3, {1, 2}}, {4, {2}}, {5, {1, 2, 3}}, {6, {1, 2, 3}}, {7, {3}}, {8, {2, 3}}}, {});
  const struct {
    const char* name;
    std::int64_t article;
    // The cap on the number of related articles; 0 must give an empty list.
    std::size_t most;
    const char* related;
  } cases[] = {
      {"three shared, then two (newer first), never itself", 5, 3, "6 3 8"},
      {"the cap holds", 5, 1, "6"},
      {"ties of one shared tag go newest first", 1, 3, "3 5 6"},
      {"a tag nobody else has gives none", 2, 3, ""},
      {"fewer than the cap are all given", 7, 3, "5 6 8"},
      {"an article the index does not hold gets none", 42, 3, ""},
      {"nothing asked, nothing given", 5, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ids(handler::RelatedTo(index, c.article, c.most)), c.related) << c.name;
}

TEST(RelatedTo, AnArticleWithoutTagsHasNone) {
  // Article 1 is published but has no entry in tagIDsOf, unlike article 42 above, which the index
  // does not hold at all.
  const BlogIndex index = MakeIndex({1, 2}, {{2, {1}}}, {});
  EXPECT_TRUE(handler::RelatedTo(index, 1, 3).empty());
}

}  // namespace
