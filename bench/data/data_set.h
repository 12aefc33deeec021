#pragma once

// The benchmarks' blog: a fixed, realistic data set built from a seeded
// generator of its own (no library RNG), so every machine and compiler gets
// the same bytes: 100 published articles with 2-5 KB Russian HTML bodies,
// 150-250 character previews, a few hidden articles, 10 tags and about 300
// article-tag links. Larger blogs (1,000, 10,000 articles) are the same kind
// of data, made by the same generator, with as many hidden articles, missing
// columns and links for each published one.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/tag.h"

namespace benchdata {

struct Link {
  std::int64_t ArticleID = 0;
  std::int64_t TagID = 0;
};

struct DataSet {
  std::vector<models::Article> Articles;  // by id, oldest first
  std::vector<models::Tag> Tags;          // by id
  std::vector<Link> Links;
};

// How many articles are published, and how many hidden ones come besides,
// in the benchmarks' usual blog.
inline constexpr int kPublished = 100;
inline constexpr int kHidden = 5;
// Bounds of a blog's size: hidden articles are one for every 20 published.
inline constexpr int kMinPublished = 20;
inline constexpr int kMaxPublished = 100000;

// The hidden articles that come with `published` ones.
constexpr int HiddenFor(int published) { return published / 20; }

// The data set of `published` articles (kMinPublished to kMaxPublished) and
// their hidden ones; the same on every call and every machine. The usual
// 100 gives exactly the bytes it always gave.
DataSet Generate(int published = kPublished);

// What the article store's list of all published articles reads: the
// published articles newest first, as list entries.
std::vector<models::ArticlePreview> PublishedPreviews(const DataSet& data);

// One line for a benchmark's output: articles (published, hidden), tags,
// links and the bytes of bodies and previews.
std::string Summary(const DataSet& data);

}  // namespace benchdata
