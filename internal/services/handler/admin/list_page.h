#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "internal/interfaces/app.h"
#include "internal/models/article.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/http/handler.h"
#include "lib/tmpl/value.h"

namespace admin {

// Rows of an admin article list page when PAGE_SIZE is set.
inline constexpr std::int64_t kListPageSize = 50;

// The reads behind one admin list of articles (published, or drafts).
struct ListReads {
  std::function<error::Expected<std::vector<models::ArticlePreview>>()> all;
  std::function<error::Expected<std::int64_t>()> count;
  std::function<error::Expected<std::vector<models::ArticlePreview>>(std::int64_t limit, std::int64_t offset)>
      page;
};

// Fills data["articles"] for page `number` of the list whose first page is
// at `firstPath`: every article without a page size, else that page of
// kListPageSize with its paging keys (handler::AddPager). A page beyond the
// last is not found.
error::Expected<void> AddListPage(const interfaces::IApp& app, std::int64_t number,
                                  std::string_view firstPath, const ListReads& reads, tmpl::Map& data);

// The request function of "<firstPath>/page/:n": not found unless ":n" is a
// plain positive number, 301 to firstPath for 1, else show(c, n).
http::Handler ListPageHandler(std::string firstPath,
                              std::function<error::Expected<void>(http::Ctx&, std::int64_t)> show);

}  // namespace admin
