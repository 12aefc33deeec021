// Writing articles end to end over HTTP against the real binary: create,
// preview, publish, edit, delete; URL clashes, invalid fields and unknown
// ids; the page cache emptied after every write and only then; flash
// messages after every write; the check-only edit route and the stubs as
// they were.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cmd/app/admin_fixture.h"

namespace {

using testsupport::HttpResponse;

// A form body from (key, value) pairs, in order.
std::string Form(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // Pairs are used instead of a map because a key may come more than once, as with "tags" or a
  // hidden "0" followed by "on". Keys and values are both escaped, so a "&" or "=" inside a value
  // cannot split the body.
  std::string body;
  for (const auto& [key, value] : pairs) {
    if (!body.empty()) body += '&';
    body += testsupport::FormEncode(key) + "=" + testsupport::FormEncode(value);
  }
  return body;
}

// Adds two kinds of check to the admin fixture. PrimeCache and CacheWasEmptied are used as a pair
// with the same marker, around the write in question. FlashCode and ExpectLandingSays take the
// response of a successful write and follow its redirect. The requests shown here keep no cookies
// between them, so a cookie has to be passed on by hand.
class Authoring : public testsupport::AdminSiteTest {
 protected:
  static std::size_t CountOf(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    // The search goes on after each match, so matches never overlap: "aa" is found once in "aaa".
    // The part must not be empty, since the position would then never advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++n;
    return n;
  }

  // Caches the main page, then changes the first article's title behind the
  // server's back: the main page shows the new title only once the cache
  // has been emptied.
  void PrimeCache(std::string_view marker) {
    // The page has to be fetched before the title changes, otherwise the cache would be filled
    // with the new title. The marker goes into the statement as it is, so it must not contain a
    // single quote. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(Get("/").status, 200);
    Sql("UPDATE article SET title = '" + std::string(marker) + "' WHERE id = 1");
  }
  // This request may itself fill the cache again, so checking a further write needs a new
  // PrimeCache with another marker.
  bool CacheWasEmptied(std::string_view marker) { return Has(Get("/"), marker); }

  // The flash cookie a redirect set: its code, after checking its attributes.
  static std::string FlashCode(const HttpResponse& r) {
    // Without the header the string is empty, so every attribute check fails and the returned code
    // is empty as well.
    const std::string cookie = r.Header("Set-Cookie").value_or("");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("Path=/admin"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("Max-Age=60"), std::string::npos) << cookie;
    std::smatch m;
    if (!std::regex_search(cookie, m, std::regex("vw_flash=([a-z-]+);"))) return {};
    // The match only points into the cookie string, which ends with this function; the return type
    // makes a copy of the code.
    return m[1];
  }
  // Follows a redirect with the flash cookie it set; the landing page shows
  // `message` and clears the cookie.
  void ExpectLandingSays(const HttpResponse& redirect, std::string_view message) {
    // The code is sent back after an unrelated cookie, so the server has to pick its own out of a
    // list. Max-Age=0 in the answer tells the browser to drop it. The second visit sends no cookie
    // and must show no message, which proves that the text came from the cookie and not from
    // something the server remembered.
    const std::string code = FlashCode(redirect);
    HttpResponse landing =
        AdminGet(redirect.Header("Location").value_or(""), "Cookie: other=1; vw_flash=" + code + "\r\n");
    EXPECT_EQ(landing.status, 200);
    EXPECT_TRUE(Has(landing, message)) << message << "\n" << landing.body;
    EXPECT_NE(landing.Header("Set-Cookie").value_or("").find("vw_flash=; Max-Age=0"), std::string::npos)
        << landing.Header("Set-Cookie").value_or("");
    EXPECT_FALSE(Has(AdminGet(redirect.Header("Location").value_or("")), message)) << "shown once only";
  }
};

std::string Today() {
  // Uses local time, so the tests and the server must share a time zone for the form's suggested
  // date to agree. The text takes ten characters and the final zero, which fit into the 16 bytes.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Follows one article through its life. The id comes from the first redirect, and later steps rely
// on what earlier ones stored, so the order is fixed.
TEST_F(Authoring, CreatePreviewPublishEditDelete) {
  Start();
  HttpResponse empty = AdminGet("/admin/article/new");
  ASSERT_EQ(empty.status, 200);
  // Only the date and the "T" are compared; the time of day after them is left open.
  EXPECT_TRUE(Has(empty, "type=\"datetime-local\" value=\"" + Today() + "T")) << empty.body;
  EXPECT_FALSE(Has(empty, "name=\"is_active\" checked"));
  EXPECT_TRUE(Has(empty, "value=\"7\">"));  // every tag offered as a check box

  // A draft without a picture.
  PrimeCache("Кэш после создания");
  // The empty image must be stored as NULL rather than as an empty text. Tags 1 and 7 exist and
  // 999 does not, so two links are expected and the unknown id is dropped without an error.
  HttpResponse created = AdminPost("/admin/article/new", Form({{"title", "Черновик <b>жирный</b>"},
                                                               {"url", "fresh"},
                                                               {"image", ""},
                                                               {"text", "<p>Первая версия</p>"},
                                                               {"publish_time", "2025-03-04"},
                                                               {"is_active", "0"},
                                                               {"tags", "1"},
                                                               {"tags", "7"},
                                                               {"tags", "999"}}));
  ASSERT_EQ(created.status, 302) << created.body;
  std::smatch m;
  const std::string location = created.Header("Location").value_or("");
  // The new id is known only from the redirect. The match points into location, which is therefore
  // a named string that outlives it, and not a temporary.
  ASSERT_TRUE(std::regex_match(location, m, std::regex("/admin/article/edit/(\\d+)"))) << location;
  const std::string id = m[1];
  EXPECT_TRUE(CacheWasEmptied("Кэш после создания"));
  ExpectLandingSays(created, "Статья создана");
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = 'fresh' AND image IS NULL AND is_active = 0"),
            1);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = " + id), 2);  // 999 is no tag

  HttpResponse edit = AdminGet(location);
  EXPECT_TRUE(Has(edit, "Черновик</span>")) << edit.body;
  // The title contains markup and must appear escaped, as text. The article's body, by contrast,
  // is expected as real HTML in the preview further down.
  EXPECT_TRUE(Has(edit, "Черновик &lt;b&gt;жирный&lt;/b&gt;"));
  EXPECT_TRUE(Has(edit, "value=\"2025-03-04T"));
  EXPECT_TRUE(Has(edit, "value=\"7\" checked"));
  EXPECT_TRUE(Has(edit, "formaction=\"/admin/article/save/" + id + "\""));

  // Hidden from readers, listed among the drafts, readable in the preview.
  EXPECT_FALSE(Has(Get("/"), "жирный"));
  EXPECT_EQ(Get("/article/fresh").status, 404);
  HttpResponse drafts = AdminGet("/admin/article/drafts");
  EXPECT_TRUE(Has(drafts, "/admin/article/preview/" + id));
  // The draft is dated 2025 and the fixture's hidden article 2024, so the newer one must come
  // first in the page. If "fresh" were missing, its position would be npos, the largest value, and
  // the check would fail.
  EXPECT_LT(drafts.body.find("fresh"), drafts.body.find("/article/hidden")) << "newest first";
  HttpResponse preview = AdminGet("/admin/article/preview/" + id);
  EXPECT_EQ(preview.status, 200);
  EXPECT_TRUE(Has(preview, "<p>Первая версия</p>")) << preview.body;
  EXPECT_EQ(preview.Header("Cache-Control").value_or(""), "no-store");

  // Publish: the public pages follow at once.
  const std::string save = "/admin/article/save/" + id;
  // The body leaves out the URL, the text and the date, and the checks below show that they are
  // kept. is_active is sent as a form with a ticked box sends it, the hidden "0" first and then
  // "on", and the article must end up published. Only tag 1 is named, so the link to tag 7 goes.
  HttpResponse published = AdminPost(
      save, Form({{"title", "Свежая статья"}, {"is_active", "0"}, {"is_active", "on"}, {"tags", "1"}}));
  ASSERT_EQ(published.status, 302) << published.body;
  EXPECT_EQ(published.Header("Location").value_or(""), location);
  ExpectLandingSays(published, "Статья сохранена");
  EXPECT_TRUE(Has(Get("/"), "Свежая статья"));
  EXPECT_TRUE(Has(Get("/article/fresh"), "Первая версия"));  // now cached
  EXPECT_TRUE(Has(AdminGet(location), "Опубликована</span>"));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = 'fresh' AND DATE(publish_time) = '2025-03-04'"),
            1);

  // Without is_active in the body the article stays published. The public page was cached with the
  // first version just above, so seeing the second one shows that this save emptied the cache too.
  HttpResponse edited =
      AdminPost(save, Form({{"text", "<p>Вторая версия</p>"}, {"tags", "1"}, {"tags", "2"}}));
  ASSERT_EQ(edited.status, 302) << edited.body;
  EXPECT_TRUE(Has(Get("/article/fresh"), "Вторая версия"));
  // The sent tags replace the stored set: tag 1 stays and tag 2 is added, which makes two.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = " + id), 2);

  // Remove: a confirmation, then the article and its links are gone.
  HttpResponse confirm = AdminGet("/admin/article/remove/" + id);
  EXPECT_TRUE(Has(confirm, "Свежая статья")) << confirm.body;
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE id = " + id), 1) << "a GET removes nothing";
  HttpResponse removed = AdminPost("/admin/article/remove/" + id, "");
  ASSERT_EQ(removed.status, 302);
  EXPECT_EQ(removed.Header("Location").value_or(""), "/admin");
  ExpectLandingSays(removed, "Статья удалена");
  HttpResponse gone = Get("/article/fresh");
  EXPECT_EQ(gone.status, 404);
  EXPECT_TRUE(Has(gone, "Страница не найдена"));
  EXPECT_EQ(AdminGet(location).status, 404);
  // The links are counted separately, since links left behind would not show on any of the pages
  // above.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = " + id), 0);

  const std::string err = blog->Stderr();
  for (const char* action : {"article create", "article save", "article remove"}) {
    EXPECT_NE(err.find(std::string("admin write: ") + action + " id=" + id + " slug=\"fresh\""),
              std::string::npos)
        << action << "\n"
        << err;
  }
  // Two saves were made, the publishing and the new text, and each must have its own line.
  EXPECT_EQ(CountOf(err, "admin write: article save"), 2u);
  EXPECT_TRUE(MailsAfter(0).empty());
}

// Article 1 in the fixture owns the URL "first". The second row shows that URLs are compared
// without regard to case, and the third moves the hidden article onto the taken URL. A clash is an
// ordinary form message with status 200, without a redirect and so without a flash cookie.
TEST_F(Authoring, AURLClashIsAMessageOnCreateAndOnSave) {
  Start();
  PrimeCache("Не сбрасывать");
  const struct {
    const char* name;
    std::string target, form;
  } cases[] = {
      {"create", "/admin/article/new",
       Form({{"title", "T"}, {"url", "first"}, {"text", "x"}, {"publish_time", "2024-01-01"}})},
      {"create, other case", "/admin/article/new",
       Form({{"title", "T"}, {"url", "FIRST"}, {"text", "x"}, {"publish_time", "2024-01-01"}})},
      {"save", "/admin/article/save/2", Form({{"url", "first"}, {"title", "Перенесена"}})},
  };
  for (const auto& c : cases) {
    HttpResponse r = AdminPost(c.target, c.form);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_TRUE(Has(r, "Статья с данным URL уже существует")) << c.name << "\n" << r.body;
    EXPECT_EQ(r.Header("Set-Cookie").value_or(""), "") << c.name;
  }
  // The fixture starts with two articles, and neither create may have added a third.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 2);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE title = 'Перенесена'"), 0);
  EXPECT_FALSE(CacheWasEmptied("Не сбрасывать"));
  // Keeping its own URL is no clash.
  EXPECT_EQ(AdminPost("/admin/article/save/1", Form({{"url", "first"}, {"is_active", "on"}})).status, 302);
  // Only create lines are ruled out here, because the successful save just above logs a line of
  // its own.
  EXPECT_TRUE(blog->Stderr().find("admin write: article create") == std::string::npos);
}

// The trigger refuses links, not articles, so the article's own row is accepted first and the
// failure comes afterwards. The tag in the form is essential: without it no link would be inserted
// and the write would succeed.
TEST_F(Authoring, AWriteTheDatabaseRefusesHalfWayStoresNothingAndKeepsTheCache) {
  Start();
  PrimeCache("Не сбрасывать");
  Sql("CREATE TRIGGER refuse_links BEFORE INSERT ON article_tag FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'links are frozen'");
  HttpResponse r = AdminPost(
      "/admin/article/new",
      Form({{"title", "T"}, {"url", "half"}, {"text", "x"}, {"publish_time", "2024-01-01"}, {"tags", "1"}}));
  EXPECT_TRUE(Has(r, "Внутренняя ошибка")) << r.body;
  EXPECT_EQ(r.Header("Set-Cookie").value_or(""), "");
  // The row that had already been accepted must be undone together with the failed links, so both
  // have to be one transaction.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = 'half'"), 0);
  EXPECT_FALSE(CacheWasEmptied("Не сбрасывать"));
  // The failed attempt is still logged, with "?" because no article with an id remains. One mail
  // reports it as well.
  EXPECT_NE(blog->Stderr().find("admin write: article create id=? slug=\"half\""), std::string::npos)
      << blog->Stderr();
  EXPECT_EQ(MailsAfter(1).size(), 1u);
}

// Each row breaks a single field of a valid form, so a message can come from that field alone. The
// anchor is the id of the element that the error summary links to; for the format this is
// "format-markdown" and not the field's name.
TEST_F(Authoring, InvalidFieldsShowTheirMessagesFirstOneFocusedAndStoreNothing) {
  Start();
  PrimeCache("Не сбрасывать");
  // Builds the form from valid values and replaces the one named by key. The key must be in the
  // list, otherwise the form stays valid and the row tests nothing. The value is only viewed, but
  // the body returned is a copy, so passing a temporary string is fine.
  const auto valid = [](std::string_view key, std::string_view value) {
    std::vector<std::pair<std::string_view, std::string_view>> f{
        {"title", "T"},      {"url", "ok"},         {"text", "x"},         {"publish_time", "2024-01-01"},
        {"image", "/i.png"}, {"preview_text", "p"}, {"format", "markdown"}};
    for (auto& p : f) {
      if (p.first == key) p.second = value;
    }
    std::string body;
    for (const auto& [k, v] : f)
      body += (body.empty() ? "" : "&") + testsupport::FormEncode(k) + "=" + testsupport::FormEncode(v);
    return body;
  };
  // One character over the limit of 255. The Markdown row does the same with 1048577 characters,
  // one over 1 MiB.
  const std::string long_preview(256, 'a');
  const struct {
    const char* name;
    std::string form;
    std::string anchor, message;
  } cases[] = {
      {"empty title", valid("title", ""), "title", "Поле «Заголовок» должно быть заполнено"},
      {"title too long", valid("title", std::string(256, 'x')), "title",
       "Поле «Заголовок» должно содержать максимум 255 символов"},
      {"empty url", valid("url", ""), "url", "Поле «Адрес (URL)» должно быть заполнено"},
      {"blank url", valid("url", " "), "url", "Поле «Адрес (URL)» должно быть заполнено"},
      {"url with a slash", valid("url", "a/b"), "url", "Поле «Адрес (URL)» содержит недопустимые символы"},
      {"relative image", valid("image", "a.png"), "image", "Поле «Картинка» должно быть адресом"},
      {"script image", valid("image", "javascript:alert(1)"), "image",
       "Поле «Картинка» должно быть адресом http(s) или путём от корня сайта"},
      {"data image", valid("image", "data:image/png;base64,AAAA"), "image",
       "Поле «Картинка» должно быть адресом http(s) или путём от корня сайта"},
      {"empty body", valid("text", ""), "text", "Поле «Текст статьи» должно быть заполнено"},
      {"preview too long", valid("preview_text", long_preview), "preview_text",
       "Поле «Анонс» должно содержать максимум 255 символов"},
      {"no date", valid("publish_time", ""), "publish_time", "Поле «Дата публикации» должно быть заполнено"},
      {"no such day", valid("publish_time", "2023-02-30"), "publish_time",
       "Поле «Дата публикации» должно быть датой вида ГГГГ-ММ-ДД или датой и временем вида ГГГГ-ММ-ДДTЧЧ:ММ"},
      {"no such format", valid("format", "rtf"), "format-markdown",
       "Поле «Формат текста» должно быть Markdown или HTML"},
      {"Markdown over 1 MiB", valid("text", std::string((1 << 20) + 1, 'x')), "text",
       "Поле «Текст статьи» должно содержать не больше 1 МиБ"},
  };
  // Both routes must apply the same rules, so every row runs against creating an article and
  // against saving the hidden one.
  for (const char* target : {"/admin/article/new", "/admin/article/save/2"}) {
    for (const auto& c : cases) {
      HttpResponse r = AdminPost(target, c.form);
      EXPECT_EQ(r.status, 200) << target << ": " << c.name;
      EXPECT_TRUE(Has(r, c.message)) << target << ": " << c.name << "\n" << r.body;
      // The message must directly follow the link to its field, so a message elsewhere on the page
      // is not enough.
      EXPECT_TRUE(Has(r, "<a href=\"#" + c.anchor + "\">" + c.message)) << target << ": " << c.name;
      // Exactly one field may take the focus. The leading blank keeps longer words that merely end
      // in "autofocus" out of the count.
      EXPECT_EQ(CountOf(r.body, " autofocus"), 1u) << target << ": " << c.name;
      EXPECT_TRUE(Has(r, "id=\"" + c.anchor + "\"")) << c.name;
      EXPECT_FALSE(Has(r, "«Опубликована»")) << "a draft is valid";
    }
  }
  // Two bad fields: both in the summary, the first in page order focused.
  HttpResponse two = AdminPost("/admin/article/new", Form({{"title", ""}, {"url", ""}, {"text", "x"}}));
  EXPECT_TRUE(Has(two, "<a href=\"#title\">Поле «Заголовок» должно быть заполнено"));
  EXPECT_TRUE(Has(two, "<a href=\"#url\">Поле «Адрес (URL)» должно быть заполнено"));
  // The attributes are compared as one run of text, so the focus is tied to the title field and
  // not just present somewhere.
  EXPECT_NE(two.body.find("id=\"title\" name=\"title\" type=\"text\" value=\"\" autofocus"),
            std::string::npos)
      << two.body;

  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 2);
  // Article 2 was the target of every rejected save and must still have its original title and
  // URL.
  EXPECT_EQ(
      SqlInt("SELECT COUNT(*) FROM article WHERE id = 2 AND title = 'Скрытая статья' AND url = 'hidden'"), 1);
  EXPECT_FALSE(CacheWasEmptied("Не сбрасывать"));
  EXPECT_EQ(blog->Stderr().find("admin write:"), std::string::npos);
}

// A save and a remove of one article at the same time: the save lands
// before the remove or finds the article gone (the not-found page), and
// either way nothing of it is left; never an internal error or a mail.
TEST_F(Authoring, ASaveRacingARemoveIsSavedOrNotFoundNeverAFailure) {
  Start();
  const std::string form = Form({{"title", "Гонка"},
                                 {"url", "race"},
                                 {"text", "x"},
                                 {"publish_time", "2024-01-01"},
                                 {"tags", "1"},
                                 {"tags", "7"}});
  for (int round = 0; round < 30; ++round) {
    // Every round creates article 100 anew, which works only if the round before left nothing. It
    // starts with tags 1 and 2 while the save asks for 1 and 7, so the save has links to change as
    // well as the article itself.
    Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
        "(100, 'race', '2024-01-01 00:00:00', 'Race', 'x', 1); "
        "INSERT INTO article_tag (article_id, tag_id) VALUES (100, 1), (100, 2)");
    HttpResponse saved, removed;
    // Both threads spin on this flag, so they begin at nearly the same time and not in the order
    // in which they were created.
    std::atomic<bool> go{false};
    std::thread saver([&] {
      while (!go) {
      }
      saved = AdminPost("/admin/article/save/100", form);
    });
    std::thread remover([&] {
      while (!go) {
      }
      // Later and later, so that the remove meets the save at each of its steps.
      std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
      removed = AdminPost("/admin/article/remove/100", "");
    });
    go = true;
    // The threads write to saved and removed by reference, so both must be joined before the
    // results are read and before these variables go out of scope.
    saver.join();
    remover.join();
    // Nothing else deletes the article, so the remove must succeed whatever the save is doing. The
    // save gets 302 if it came first and 404 if it came second.
    EXPECT_EQ(removed.status, 302) << round << "\n" << removed.body;
    EXPECT_TRUE(saved.status == 302 || saved.status == 404) << round << ": " << saved.status << "\n"
                                                            << saved.body;
    if (saved.status == 404) {
      EXPECT_TRUE(Has(saved, "Страница не найдена")) << round;
    }
    // These are ASSERTs because a leftover row with id 100 would make the next round's insert
    // fail. The links are counted too: a save that added them after the remove would leave them
    // without an article.
    ASSERT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE id = 100"), 0) << round;
    ASSERT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = 100"), 0) << round;
  }
  EXPECT_TRUE(MailsAfter(0).empty());
  // The log is searched as well, so a failure that did not show in the two answers is still
  // noticed.
  EXPECT_EQ(blog->Stderr().find("request failed"), std::string::npos) << blog->Stderr();
}

TEST_F(Authoring, ASaveKeepsWhatItsBodyLacksAndCanUnpublish) {
  Start();
  // A JSON body carries no tag choice: the links stay.
  HttpResponse json =
      testsupport::Request(port, "POST", "/admin/article/save/1",
                           Auth() + "Content-Type: application/json\r\n", R"({"Title":"Из JSON"})");
  ASSERT_EQ(json.status, 302) << json.body;
  // Every other column is compared with its value from the fixture, so a save that reset a field
  // missing from the body would be caught.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE id = 1 AND title = 'Из JSON' AND url = 'first' AND "
                   "publish_time = '2023-01-05 10:00:00' AND image = '/img/a.svg' AND is_active = 1"),
            1);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = 1 AND tag_id = 1"), 1);
  // The form's hidden "0" takes a published article back to the drafts;
  // unticking every tag drops its links.
  ASSERT_EQ(AdminPost("/admin/article/save/1", Form({{"is_active", "0"}})).status, 302);
  EXPECT_FALSE(Has(Get("/"), "Из JSON"));
  EXPECT_TRUE(Has(AdminGet("/admin/article/drafts"), "Из JSON"));
  // A form without "tags" means that no box was ticked and clears the links, whereas the JSON body
  // above, which also named no tags, left them alone.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = 1"), 0);
}

// Covers each route that takes an article id, and one id that is not a number, which must give the
// same page as an unknown one.
TEST_F(Authoring, UnknownIDsGiveTheNotFoundPage) {
  Start();
  const struct {
    const char* method;
    const char* target;
  } cases[] = {
      {"POST", "/admin/article/save/999"},   {"GET", "/admin/article/remove/999"},
      {"POST", "/admin/article/remove/999"}, {"GET", "/admin/article/preview/999"},
      {"GET", "/admin/article/preview/abc"},
  };
  for (const auto& c : cases) {
    HttpResponse r =
        std::string_view(c.method) == "GET" ? AdminGet(c.target) : AdminPost(c.target, "title=x");
    EXPECT_EQ(r.status, 404) << c.target;
    EXPECT_TRUE(Has(r, "Страница не найдена")) << c.target;
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 2);
  EXPECT_TRUE(MailsAfter(0).empty());
}

// The edit route checks a form and shows it again but stores nothing, and its rules differ from
// those of the save route.
TEST_F(Authoring, TheCheckRouteAndTheStubsStayAsTheyWere) {
  Start();
  PrimeCache("Не сбрасывать");
  HttpResponse checked = AdminPost("/admin/article/edit/1", Form({{"title", "Другой заголовок"}}));
  EXPECT_EQ(checked.status, 200);
  EXPECT_TRUE(Has(checked, "value=\"Другой заголовок\""));
  EXPECT_TRUE(Has(checked, "Проверка пройдена"));
  // PrimeCache has set the title of article 1 to the marker, so finding the marker in the database
  // shows that the posted title was not stored.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE id = 1 AND title = 'Не сбрасывать'"), 1);
  // The check keeps its own rules: an empty image fails there.
  HttpResponse image = AdminPost("/admin/article/edit/1", Form({{"image", ""}}));
  EXPECT_TRUE(Has(image, "Image должен быть URI"));
  EXPECT_FALSE(Has(image, "Проверка пройдена"));
  // The empty body leaves everything to the stored article 2. Its is_active is 0, which this route
  // takes as missing, though the save route accepts a draft.
  EXPECT_TRUE(Has(AdminPost("/admin/article/edit/2", ""), "IsActive обязательное поле"));
  for (const char* stub : {"/admin/article/add", "/admin/article/delete/1"}) {
    HttpResponse r = AdminPost(stub, "");
    EXPECT_EQ(r.status, 200) << stub;
    EXPECT_EQ(r.body, "") << stub;
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 2);
  // Neither the checks nor the stubs are writes, so the cached main page must still be the old
  // one.
  EXPECT_FALSE(CacheWasEmptied("Не сбрасывать"));
  // The published list is still only the published articles.
  HttpResponse list = AdminGet("/admin");
  EXPECT_FALSE(Has(list, "Скрытая статья"));
  EXPECT_TRUE(Has(list, "href=\"/admin/article/new\""));
}

// The three rows add, edit and delete different tags, so no row depends on another. Each redirects
// to the same list, and only the code in the cookie selects the message.
TEST_F(Authoring, TagWritesTellWhatHappenedAndAForgedCookieShowsNothing) {
  Start();
  const struct {
    const char* target;
    std::string form;
    const char* message;
  } cases[] = {
      {"/admin/tag/add", "tag=New&url=new", "Тег добавлен"},
      {"/admin/tag/edit/7", "tag=Seven&url=seven", "Тег сохранён"},
      {"/admin/tag/delete/2", "", "Тег удалён"},
  };
  for (const auto& c : cases) {
    HttpResponse r = AdminPost(c.target, c.form);
    ASSERT_EQ(r.status, 302) << c.target;
    EXPECT_EQ(r.Header("Location").value_or(""), "/admin/tag");
    ExpectLandingSays(r, c.message);
  }
  // The cookie's value is none of the server's codes. Its text must not appear on the page, and
  // there must be no empty message box either, which is what the check for the status role is for.
  HttpResponse forged = AdminGet("/admin/tag", "Cookie: vw_flash=<script>alert(1)</script>\r\n");
  EXPECT_FALSE(Has(forged, "alert(1)"));
  EXPECT_FALSE(Has(forged, "role=\"status\""));
}

}  // namespace
