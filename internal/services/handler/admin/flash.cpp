/*
 * Carries a notice across the redirect that follows a write, as a short code in a cookie. SetFlash
 * turns the enum value into its code through kEntries, and TakeFlash, on the page that is shown
 * next, turns the code back into the message and expires the cookie, so the notice appears once.
 * Both directions read the same table, so a Flash value without a row there would set no cookie.
 */
#include "internal/services/handler/admin/flash.h"

#include <array>
#include <optional>
#include <utility>

namespace admin {
namespace {

constexpr std::string_view kCookie = "vw_flash";
// Shared by setting and clearing, because a browser replaces a cookie only when its name and path
// both match.
constexpr std::string_view kAttributes = "; Path=/admin; HttpOnly; SameSite=Strict";

struct Entry {
  Flash what;
  std::string_view code;
  std::string_view message;
};

constexpr std::array<Entry, 9> kEntries{{
    {Flash::ArticleSaved, "article-saved", "Статья сохранена"},
    {Flash::ArticleCreated, "article-created", "Статья создана"},
    {Flash::ArticleRemoved, "article-removed", "Статья удалена"},
    {Flash::ArticleRestored, "article-restored", "Версия восстановлена"},
    {Flash::TagAdded, "tag-added", "Тег добавлен"},
    {Flash::TagSaved, "tag-saved", "Тег сохранён"},
    {Flash::TagRemoved, "tag-removed", "Тег удалён"},
    {Flash::MediaAltSaved, "media-alt-saved", "Описание картинки сохранено"},
    {Flash::MediaRemoved, "media-removed", "Картинка удалена"},
}};

// The value of cookie `name` in a "Cookie" header ("a=1; b=2"), if present.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    // The last pair has no ';', so the rest becomes empty and ends the loop: "a=1; b=2" gives
    // "a=1", then " b=2", whose leading space is dropped next.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

void SetFlash(http::Ctx& c, Flash what) {
  for (const Entry& e : kEntries) {
    if (e.what == what) {
      c.SetHeader("Set-Cookie", std::string(kCookie) + "=" + std::string(e.code) + "; Max-Age=60" +
                                    std::string(kAttributes));
    }
  }
}

std::string TakeFlash(http::Ctx& c) {
  const std::optional<std::string_view> code = CookieValue(c.Header("Cookie"), kCookie);
  if (!code) return {};
  c.SetHeader("Set-Cookie", std::string(kCookie) + "=; Max-Age=0" + std::string(kAttributes));
  for (const Entry& e : kEntries) {
    if (e.code == *code) return std::string(e.message);
  }
  return {};
}

}  // namespace admin
