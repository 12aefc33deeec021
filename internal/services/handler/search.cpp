#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "internal/dto/tag.h"
#include "internal/helpers/datetime.h"
#include "internal/interfaces/search.h"
#include "internal/mapper/tag.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/page_meta.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/render.h"
#include "internal/services/site/site.h"
#include "lib/flight/flight.h"
#include "lib/http/form.h"
#include "lib/http/shared_body.h"
#include "lib/http/status.h"
#include "lib/search/typed_query.h"
#include "lib/text/percent.h"
#include "lib/tmpl/engine.h"

namespace handler {
namespace {

constexpr std::string_view kTemplate = "search";
constexpr std::size_t kResultsPerPage = 10;
// What a client is told to wait before asking again while the index builds.
constexpr std::string_view kRetryAfterSeconds = "5";

// The address of page `number` of the results for `query`.
std::string SearchPath(std::string_view query, std::int64_t number) {
  std::string path = "/search?q=" + text::EscapePathSegment(query);
  if (number > 1) path += "&page=" + std::to_string(number);
  return path;
}

// The values of "q" and "page" in the request's query string (the last of
// each counts), decoded.
struct Asked {
  std::string query;
  std::optional<std::string> page;
};
Asked ReadAsked(std::string_view target) {
  Asked asked;
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return asked;
  for (auto& [key, value] : http::ParseUrlEncoded(target.substr(mark + 1))) {
    if (key == "q") asked.query = std::move(value);
    if (key == "page") asked.page = std::move(value);
  }
  return asked;
}

// The keys every state of the page has: the head, the form's query.
tmpl::Map BaseData(const interfaces::IApp& app, const std::string& query, const std::string& canonicalPath) {
  tmpl::Map data{
      {"headTitle", site::SiteTitle},
      {"headDescription", site::SiteDescription},
      {"pageTitle", "Поиск"},
      {"tabTitle", query.empty() ? std::string("Поиск") : "Поиск: " + query},
      {"robots", "noindex"},
      {"query", query},
      {"searchQuery", query},
  };
  data.insert_or_assign("canonicalURL", app.GetSiteAddress() + canonicalPath);
  return data;
}

// "Найдено статей: N", "около N" when the count is an estimate.
std::string CountText(const interfaces::SearchResults& results) {
  return std::string("Найдено статей: ") + (results.exact ? "" : "около ") + std::to_string(results.total);
}

error::Expected<tmpl::List> ResultCards(const std::vector<interfaces::SearchHit>& hits) {
  tmpl::List cards;
  cards.reserve(hits.size());
  for (const interfaces::SearchHit& hit : hits) {
    ERROR_TRY_ASSIGN(const helpers::Time published, helpers::ParseDateTime(hit.PublishTime));
    cards.emplace_back(tmpl::Map{
        {"URL", hit.URL},
        {"Title", hit.Title},
        {"Date", helpers::FormatDateStr(published)},
        {"Tags", mapper::ConvertTagModelsToDTO(hit.Tags)},
        {"Snippet", tmpl::Value::TrustedHtml(hit.Snippet)},
    });
  }
  return cards;
}

// One answer of the results page, shared by identical requests within a
// second.
struct Answer {
  http::SharedBodyHandle body;
};

// The page of results `number` for the cleaned `query`: not found when the
// results have no such page (the first always exists).
error::Expected<Answer> BuildResults(const interfaces::IApp& app, const std::string& query,
                                     std::int64_t number) {
  const interfaces::ISearch& search = app.GetSearch();
  const std::size_t offset = static_cast<std::size_t>(number - 1) * kResultsPerPage;
  ERROR_TRY_ASSIGN(interfaces::SearchResults results, search.Find(query, offset, kResultsPerPage));
  const std::optional<Page> page =
      PageOf(number, static_cast<std::int64_t>(results.total), static_cast<std::int64_t>(kResultsPerPage));
  if (!page || (number > 1 && results.hits.empty()))
    return std::unexpected(http::NewError(http::status::kNotFound));

  tmpl::Map data = BaseData(app, query, SearchPath(query, number));
  ERROR_TRY_ASSIGN(tmpl::List cards, ResultCards(results.hits));
  if (!cards.empty()) {
    data.insert_or_assign("results", std::move(cards));
    data.insert_or_assign("countText", CountText(results));
  }
  if (!results.suggestion.empty()) {
    data.insert_or_assign("suggestion", results.suggestion);
    data.insert_or_assign("suggestionURL", SearchPath(results.suggestion, 1));
  }
  data.insert_or_assign("pageNumber", page->number);
  data.insert_or_assign("pageCount", page->count);
  data.insert_or_assign("prevPageURL",
                        page->number > 1 ? SearchPath(query, page->number - 1) : std::string());
  data.insert_or_assign("nextPageURL",
                        page->number < page->count ? SearchPath(query, page->number + 1) : std::string());
  if (page->number > 1) data.insert_or_assign("titleSuffix", " — страница " + std::to_string(page->number));

  std::string body;
  ERROR_TRY(app.GetViews().Render(body, kTemplate, tmpl::Value(std::move(data)), "_layout"));
  return Answer{std::make_shared<const http::SharedBody>(std::move(body))};
}

// The answers of the current second, one per query and page: a request that
// comes while an identical one is built waits for it and sends the same
// bytes, and one in the same second gets them at once. The queries of one
// second are bounded; beyond that each request builds its own.
class RecentAnswers {
 public:
  using Memo = flight::Memo<Answer>;

  std::shared_ptr<Memo> For(const std::string& key, std::uint64_t indexGeneration) {
    const auto second =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::lock_guard lock(mutex_);
    if (second != second_ || indexGeneration != indexGeneration_) {
      memos_.clear();
      second_ = second;
      indexGeneration_ = indexGeneration;
    }
    if (auto found = memos_.find(key); found != memos_.end()) return found->second;
    auto memo = std::make_shared<Memo>();
    if (memos_.size() < kMaxKept) memos_.emplace(key, memo);
    return memo;
  }

 private:
  static constexpr std::size_t kMaxKept = 1024;
  std::mutex mutex_;
  std::int64_t second_ = -1;
  std::uint64_t indexGeneration_ = 0;
  std::unordered_map<std::string, std::shared_ptr<Memo>> memos_;
};

// The page without results: the form alone, the notice that the index is
// not built yet, or a refused query's message.
error::Expected<void> RenderNotice(http::Ctx& c, const interfaces::IApp& app, tmpl::Map data) {
  return Render(c, app.GetViews(), kTemplate, std::move(data), "_layout");
}

}  // namespace

http::Handler SearchHandler(const interfaces::IApp& app) {
  auto recent = std::make_shared<RecentAnswers>();
  return [&app, recent](http::Ctx& c) -> error::Expected<void> {
    const Asked asked = ReadAsked(c.OriginalURL());
    const std::optional<std::string> query = search::TypedQuery(asked.query);
    if (!query) {
      tmpl::Map data = BaseData(app, "", "/search");
      data.insert_or_assign("refused",
                            "Запрос не прочитан: в нём есть байты не в кодировке UTF-8. "
                            "Наберите его заново.");
      c.Status(http::status::kBadRequest);
      return RenderNotice(c, app, std::move(data));
    }
    if (query->empty()) return RenderNotice(c, app, BaseData(app, "", "/search"));

    std::int64_t number = 1;
    if (asked.page) {
      const std::optional<std::int64_t> parsed = ParsePageNumber(*asked.page);
      if (!parsed) return std::unexpected(http::NewError(http::status::kNotFound));
      if (*parsed == 1) return c.Redirect(SearchPath(*query, 1), http::status::kMovedPermanently);
      number = *parsed;
    }

    const interfaces::ISearch& search = app.GetSearch();
    if (!search.Ready()) {
      tmpl::Map data = BaseData(app, *query, SearchPath(*query, number));
      data.insert_or_assign("preparing", true);
      c.Status(http::status::kServiceUnavailable);
      c.SetHeader("Retry-After", kRetryAfterSeconds);
      return RenderNotice(c, app, std::move(data));
    }

    const std::string key = std::to_string(number) + ":" + *query;
    const auto memo = recent->For(key, search.Generation());
    ERROR_TRY_ASSIGN(const RecentAnswers::Memo::Handle answer,
                     memo->Get(0, [&] { return BuildResults(app, *query, number); }));
    c.ContentType("text/html; charset=utf-8");
    c.SendShared(answer->body);
    return {};
  };
}

}  // namespace handler
