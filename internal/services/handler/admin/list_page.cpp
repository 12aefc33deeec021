/*
 * Loads the rows of an admin article list, whole or one page at a time, and serves the numbered
 * addresses of its pages. The page size setting only decides whether paging is on; the size used
 * here is kListPageSize. ListPageHandler checks the number in the address and passes it to its
 * callback, while AddListPage counts before it reads, so a page out of range fails without reading
 * rows.
 */
#include "internal/services/handler/admin/list_page.h"

#include <optional>
#include <utility>

#include "internal/interfaces/env.h"
#include "internal/mapper/article.h"
#include "internal/services/env/settings.h"
#include "internal/services/handler/paging.h"
#include "lib/http/status.h"

namespace admin {

error::Expected<void> AddListPage(const interfaces::IApp& app, std::int64_t number,
                                  std::string_view firstPath, const ListReads& reads, tmpl::Map& data) {
  if (app.GetEnvService().GetSettings().pageSize.value <= 0) {
    ERROR_TRY_ASSIGN(auto previews, reads.all());
    ERROR_TRY_ASSIGN(data["articles"], mapper::ConvertArticlePreviewModelsToDTO(previews));
    return {};
  }
  ERROR_TRY_ASSIGN(const std::int64_t total, reads.count());
  const std::optional<handler::Page> page = handler::PageOf(number, total, kListPageSize);
  if (!page) return std::unexpected(http::NewError(http::status::kNotFound));
  ERROR_TRY_ASSIGN(auto previews, reads.page(page->size, page->Offset()));
  ERROR_TRY_ASSIGN(data["articles"], mapper::ConvertArticlePreviewModelsToDTO(previews));
  handler::AddPager(data, *page, firstPath);
  return {};
}

http::Handler ListPageHandler(std::string firstPath,
                              std::function<error::Expected<void>(http::Ctx&, std::int64_t)> show) {
  // The returned handler outlives this call, so it owns the path and the callback.
  return [firstPath = std::move(firstPath), show = std::move(show)](http::Ctx& c) -> error::Expected<void> {
    const std::optional<std::int64_t> number = handler::ParsePageNumber(c.Params("n"));
    if (!number) return std::unexpected(http::NewError(http::status::kNotFound));
    // Keeps the first page at one address.
    if (*number == 1) return c.Redirect(firstPath, http::status::kMovedPermanently);
    return show(c, *number);
  };
}

}  // namespace admin
