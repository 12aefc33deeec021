// The editor end to end over HTTP against the real binary: Markdown stored
// as HTML beside its source, the table of contents, the live preview of an
// unsaved form, autosaves that change nothing the pages are built from,
// and revisions kept at every save and restored.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/mysql/db.h"
#include "tests/cmd/app/admin_fixture.h"

namespace {

using testsupport::HttpResponse;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A form body from (key, value) pairs, in order.
std::string Form(const Pairs& pairs) {
  std::string body;
  for (const auto& [key, value] : pairs) {
    if (!body.empty()) body += '&';
    body += testsupport::FormEncode(key) + "=" + testsupport::FormEncode(value);
  }
  return body;
}

constexpr std::string_view kSession = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOtherSession = "fedcba9876543210fedcba9876543210";

class Editor : public testsupport::AdminSiteTest {
 protected:
  void SetUp() override {
    AdminSiteTest::SetUp();
    auto pool = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(pool) << pool.error().Text();
    db = *pool;
  }

  // The first column of the one row `query` returns, NULL as "NULL".
  std::string Text(std::string_view query, std::int64_t id) {
    mysql::NullString text;
    auto read = db->QueryRow(context::Background(), query, id).Scan(text);
    EXPECT_TRUE(read) << read.error().Text() << "\n" << query;
    return text.Valid ? text.String : "NULL";
  }

  // What the cache check of every instance reads, and what the pages are built from.
  std::string PageTables() {
    std::string sums;
    auto rows = db->Query(context::Background(), "CHECKSUM TABLE article, tag, article_tag");
    EXPECT_TRUE(rows) << rows.error().Text();
    if (!rows) return sums;
    while (rows->Next()) {
      std::string table, sum;
      EXPECT_TRUE(rows->Scan(table, sum));
      sums += table + "=" + sum + ";";
    }
    return sums;
  }

  // Caches the main page, then changes the first article's title behind the
  // server's back: the main page shows the new title only once the cache
  // has been emptied.
  void PrimeCache(std::string_view marker) {
    ASSERT_EQ(Get("/").status, 200);
    Sql("UPDATE article SET title = '" + std::string(marker) + "' WHERE id = 1");
  }
  bool CacheWasEmptied(std::string_view marker) { return Has(Get("/"), marker); }

  // Creates an article and gives its id.
  std::string Create(Pairs fields) {
    Pairs form = {
        {"title", "Статья"}, {"url", "new"}, {"publish_time", "2024-05-06"}, {"format", "markdown"}};
    for (auto& [key, value] : fields) {
      bool replaced = false;
      for (auto& pair : form) {
        if (pair.first == key) {
          pair.second = value;
          replaced = true;
        }
      }
      if (!replaced) form.emplace_back(key, value);
    }
    HttpResponse created = AdminPost("/admin/article/new", Form(form));
    EXPECT_EQ(created.status, 302) << created.body;
    std::smatch m;
    const std::string location = created.Header("Location").value_or("");
    if (!std::regex_match(location, m, std::regex("/admin/article/edit/(\\d+)"))) return "0";
    return m[1];
  }

  static std::size_t CountOf(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++n;
    return n;
  }

  std::shared_ptr<mysql::DB> db;
};

// Markdown with GitHub's extensions, through the new-article route: the HTML
// goes into `text` (which every page reads), the source into text_markdown.
TEST_F(Editor, MarkdownIsStoredAsHtmlBesideItsSource) {
  Start();
  const struct {
    const char* name;
    const char* markdown;
    const char* html;
  } cases[] = {
      {"a table", "| Язык | Год |\n|---|---:|\n| C++ | 1985 |\n",
       "<table>\n<thead>\n<tr>\n<th>Язык</th>\n<th align=\"right\">Год</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>C++</td>\n<td align=\"right\">1985</td>\n</tr>\n</tbody>\n</table>\n"},
      {"a footnote with its way back in Russian", "Текст[^1].\n\n[^1]: Сноска.\n",
       "<p>Текст<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" "
       "data-footnote-ref>1</a></sup>.</p>\n"
       "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n<p>Сноска. <a "
       "href=\"#fnref-1\" "
       "class=\"footnote-backref\" data-footnote-backref aria-label=\"Вернуться к тексту\">↩</a></p>\n</li>\n"
       "</ol>\n</section>\n"},
      {"strikethrough and an autolink", "~~было~~ ~5 км, www.example.com",
       "<p><del>было</del> ~5 км, <a href=\"http://www.example.com\">www.example.com</a></p>\n"},
      {"a task list", "- [x] готово\n- [ ] нет\n",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> готово</li>\n"
       "<li><input type=\"checkbox\" disabled=\"\" /> нет</li>\n</ul>\n"},
      {"a heading id and a code block's language", "## Итоги\n\n```cpp\nint x = a < b;\n```\n",
       "<h2 id=\"итоги\">Итоги</h2>\n<pre><code class=\"language-cpp\">int x = a &lt; b;\n</code></pre>\n"},
      {"raw HTML kept", "<div class=\"note\">*не* Markdown</div>\n\nи <span class=\"x\">встроенный</span>\n",
       "<div class=\"note\">*не* Markdown</div>\n<p>и <span class=\"x\">встроенный</span></p>\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string slug = "md-" + std::to_string(++n);
    const std::string id = Create({{"url", slug}, {"text", c.markdown}, {"is_active", "on"}});
    EXPECT_EQ(Text("SELECT text FROM article WHERE id = ?", std::stoll(id)), c.html) << c.name;
    EXPECT_EQ(Text("SELECT text_markdown FROM article WHERE id = ?", std::stoll(id)), c.markdown) << c.name;
    EXPECT_TRUE(Has(Get("/article/" + slug), c.html)) << c.name;
    // The author edits the source again, marked as Markdown.
    HttpResponse edit = AdminGet("/admin/article/edit/" + id);
    EXPECT_TRUE(Has(edit, "value=\"markdown\" checked")) << c.name;
    EXPECT_FALSE(Has(edit, "value=\"html\" checked")) << c.name;
  }

  // A new article is Markdown unless the form says otherwise; HTML is kept as written.
  EXPECT_TRUE(Has(AdminGet("/admin/article/new"), "value=\"markdown\" checked"));
  const std::string html = Create({{"url", "as-html"}, {"format", "html"}, {"text", "<p>**как есть**</p>"}});
  EXPECT_EQ(Text("SELECT text FROM article WHERE id = ?", std::stoll(html)), "<p>**как есть**</p>");
  EXPECT_EQ(Text("SELECT text_markdown FROM article WHERE id = ?", std::stoll(html)), "NULL");

  // An article stored as HTML stays HTML: edited as HTML, saved as it is.
  HttpResponse old = AdminGet("/admin/article/edit/1");
  EXPECT_TRUE(Has(old, "value=\"html\" checked")) << old.body;
  EXPECT_TRUE(Has(old, "data-unsaved=\"false\""));
  // The check route stores nothing, so its page holds unsaved values.
  EXPECT_TRUE(
      Has(AdminPost("/admin/article/edit/1", Form({{"title", "Проверка"}})), "data-unsaved=\"true\""));
  EXPECT_TRUE(Has(old, "&lt;p&gt;Текст&lt;/p&gt;</textarea>"));
  ASSERT_EQ(AdminPost("/admin/article/save/1", Form({{"title", "Первая, правка"}})).status, 302);
  EXPECT_EQ(Text("SELECT text FROM article WHERE id = ?", 1), "<p>Текст</p>");
  EXPECT_EQ(Text("SELECT text_markdown FROM article WHERE id = ?", 1), "NULL");
  // The author may turn it into Markdown.
  ASSERT_EQ(AdminPost("/admin/article/save/1", Form({{"format", "markdown"}, {"text", "*Текст*"}})).status,
            302);
  EXPECT_EQ(Text("SELECT text FROM article WHERE id = ?", 1), "<p><em>Текст</em></p>\n");
  EXPECT_EQ(Text("SELECT text_markdown FROM article WHERE id = ?", 1), "*Текст*");
  EXPECT_TRUE(MailsAfter(0).empty());
}

// Three headings or more give the article page its contents, made from the
// ids of the stored HTML; two do not.
TEST_F(Editor, AnArticleWithThreeHeadingsGetsItsContents) {
  Start();
  Create({{"url", "three"},
          {"text", "## Первый\n\nа\n\n### Второй *шаг*\n\nб\n\n## Итоги\n"},
          {"is_active", "on"}});
  Create({{"url", "two"}, {"text", "## Первый\n\n## Второй\n"}, {"is_active", "on"}});
  HttpResponse three = Get("/article/three");
  const std::size_t toc = three.body.find("<nav class=\"toc\"");
  ASSERT_NE(toc, std::string::npos) << three.body;
  EXPECT_LT(toc, three.body.find("<div class=\"post__body\">"));
  const std::string nav = three.body.substr(toc, three.body.find("</nav>", toc) - toc);
  const auto inNav = [&nav](std::string_view part) { return nav.find(part) != std::string::npos; };
  EXPECT_TRUE(inNav("Содержание"));
  EXPECT_EQ(CountOf(nav, "<li class=\"toc__item"), 3u) << nav;
  EXPECT_TRUE(inNav("toc__item--1\"><a href=\"#")) << nav;
  EXPECT_TRUE(inNav("\">Второй шаг</a>")) << nav;
  EXPECT_TRUE(Has(three, "<h3 id=\"второй-шаг\">"));
  EXPECT_FALSE(Has(Get("/article/two"), "<nav class=\"toc\""));
  // An HTML article whose headings carry ids by hand gets one too.
  Sql("UPDATE article SET text = '<h2 id=\"a\">A</h2><h2 id=\"b\">B</h2><h2 id=\"c\">C</h2>' WHERE id = 1");
  EXPECT_TRUE(Has(Get("/article/first"), "<a href=\"#c\">C</a>"));
}

// The live preview renders the form as posted with the public templates:
// for an article never saved too, never cached, and nothing is stored.
TEST_F(Editor, ThePreviewShowsTheFormAsItStandsAndStoresNothing) {
  Start();
  PrimeCache("Не сбрасывать");
  const std::string before = PageTables();
  HttpResponse fresh = AdminPost("/admin/article/preview", Form({{"title", "Ещё не сохранена"},
                                                                 {"text", "Новый **текст**"},
                                                                 {"format", "markdown"},
                                                                 {"tags", "7"}}));
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.Header("Cache-Control").value_or(""), "no-store");
  EXPECT_TRUE(Has(fresh, "<p>Новый <strong>текст</strong></p>")) << fresh.body;
  EXPECT_TRUE(Has(fresh, "<h1 class=\"post__title\">Ещё не сохранена</h1>"));
  EXPECT_TRUE(Has(fresh, "<strong class=\"preview-bar__label\">Предпросмотр</strong>"));
  EXPECT_TRUE(Has(fresh, "href=\"#text\" target=\"_top\">← Вернуться к редактору"));
  EXPECT_TRUE(Has(fresh, "<a class=\"tag-chip\" href=\"/tag/seven\">Семь</a>"));  // the ticked tag

  HttpResponse edited =
      AdminPost("/admin/article/preview/1", Form({{"text", "<p>Правка</p>"}, {"format", "html"}}));
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_TRUE(Has(edited, "<p>Правка</p>"));
  EXPECT_TRUE(Has(edited, "Не сбрасывать"));  // the stored title, as the body lacks one
  EXPECT_EQ(AdminPost("/admin/article/preview/999", "title=x").status, 404);

  EXPECT_EQ(PageTables(), before);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 0);
  EXPECT_FALSE(CacheWasEmptied("Не сбрасывать"));
  EXPECT_EQ(blog->Stderr().find("admin write"), std::string::npos);
}

// An autosave keeps the form as a revision and nothing else: the tables
// the pages (and the cache check of other instances) read stay as they
// were, the page cache stays, and no audit line is written. The autosaves
// of one session replace each other; a save of that session drops its own.
TEST_F(Editor, AutosaveKeepsARevisionAndChangesNothingThePagesRead) {
  Start();
  PrimeCache("Не сбрасывать");
  const std::string before = PageTables();
  const auto autosave = [&](const std::string& target, Pairs form) { return AdminPost(target, Form(form)); };

  HttpResponse first = autosave("/admin/article/autosave/1", {{"session", std::string(kSession)},
                                                              {"text", "Черновик *один*"},
                                                              {"format", "markdown"},
                                                              {"is_active", "0"},
                                                              {"tags", "7"}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_TRUE(first.body.starts_with("Черновик сохранён в ")) << first.body;
  EXPECT_EQ(first.Header("Cache-Control").value_or(""), "no-store");
  ASSERT_EQ(autosave("/admin/article/autosave/1",
                     {{"session", std::string(kSession)}, {"text", "Черновик два"}, {"format", "markdown"}})
                .status,
            200);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 1) << "one session, one autosave";
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND kind = 1 AND title = "
                   "'Не сбрасывать' AND text = '<p>Черновик два</p>\\n' AND text_markdown = 'Черновик два'"),
            1);
  ASSERT_EQ(
      autosave("/admin/article/autosave/1", {{"session", std::string(kOtherSession)}, {"text", "Иначе"}})
          .status,
      200);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND kind = 1"), 2);

  // A new article is kept once it has a title, under no article.
  const std::string newSession = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  EXPECT_EQ(autosave("/admin/article/autosave", {{"session", newSession}, {"text", "Без заголовка"}}).status,
            422);
  EXPECT_EQ(
      autosave("/admin/article/autosave", {{"session", newSession}, {"title", "Новая"}, {"text", "Есть"}})
          .status,
      200);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id IS NULL AND title = 'Новая'"), 1);
  // Refused: no session, an unknown article, another article's session.
  EXPECT_EQ(autosave("/admin/article/autosave/1", {{"text", "x"}}).status, 400);
  EXPECT_EQ(autosave("/admin/article/autosave/999", {{"session", std::string(kSession)}}).status, 404);
  EXPECT_EQ(autosave("/admin/article/autosave/2", {{"session", std::string(kSession)}}).status, 409);

  EXPECT_EQ(PageTables(), before);
  EXPECT_FALSE(CacheWasEmptied("Не сбрасывать"));
  EXPECT_EQ(blog->Stderr().find("admin write"), std::string::npos) << blog->Stderr();

  // The edit page lists the autosaves; a save of one session drops its own.
  HttpResponse edit = AdminGet("/admin/article/edit/1");
  EXPECT_EQ(CountOf(edit.body, "<span class=\"revisions__kind\">Автосохранение</span>"), 2u) << edit.body;
  ASSERT_EQ(AdminPost("/admin/article/save/1",
                      Form({{"session", std::string(kSession)}, {"text", "<p>Сохранено</p>"}}))
                .status,
            302);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE session = '" + std::string(kSession) + "'"),
            0);
  EXPECT_EQ(
      SqlInt("SELECT COUNT(*) FROM article_revision WHERE session = '" + std::string(kOtherSession) + "'"),
      1);
  // Creating the new article in its session drops its autosave.
  ASSERT_EQ(AdminPost("/admin/article/new",
                      Form({{"session", newSession}, {"title", "Новая"}, {"url", "nova"}, {"text", "Есть"}}))
                .status,
            302);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id IS NULL"), 0);
  EXPECT_TRUE(MailsAfter(0).empty());
}

// Only the newest autosaves of an article stay, apart from its kept versions.
TEST_F(Editor, AutosavesOfAnArticleAreBounded) {
  Start();
  for (int i = 0; i < 22; ++i) {
    char session[33];
    std::snprintf(session, sizeof session, "%032x", i + 1);
    ASSERT_EQ(
        AdminPost("/admin/article/autosave/1", Form({{"session", session}, {"text", std::to_string(i)}}))
            .status,
        200);
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND kind = 1"), 20);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND text IN ('0', '1')"), 0);
}

// An article never saved is taken up again from its autosave: the new form
// holds it, in the same session, and creating the article drops it.
TEST_F(Editor, AnUnsavedDraftOpensAgainInTheNewArticleForm) {
  Start();
  const std::string session = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  ASSERT_EQ(AdminPost("/admin/article/autosave", Form({{"session", session},
                                                       {"title", "Потерянная"},
                                                       {"url", "lost"},
                                                       {"text", "Почти *готово*"},
                                                       {"tags", "2"}}))
                .status,
            200);
  const std::int64_t draft = SqlInt("SELECT id FROM article_revision WHERE article_id IS NULL");
  HttpResponse list = AdminGet("/admin/article/new");
  EXPECT_TRUE(Has(list, "Несохранённые черновики")) << list.body;
  EXPECT_TRUE(Has(list, "href=\"/admin/article/new/" + std::to_string(draft) + "\""));

  HttpResponse form = AdminGet("/admin/article/new/" + std::to_string(draft));
  ASSERT_EQ(form.status, 200) << form.body;
  EXPECT_TRUE(Has(form, "value=\"Потерянная\""));
  EXPECT_TRUE(Has(form, "Почти *готово*</textarea>"));
  EXPECT_TRUE(Has(form, "name=\"session\" value=\"" + session + "\""));
  EXPECT_TRUE(Has(form, "value=\"2\" checked"));
  HttpResponse viewed = AdminGet("/admin/article/revision/" + std::to_string(draft));
  EXPECT_TRUE(Has(viewed, "<p>Почти <em>готово</em></p>")) << viewed.body;
  EXPECT_TRUE(Has(viewed, "href=\"/admin/article/new/" + std::to_string(draft) + "\" target=\"_top\""));
  EXPECT_EQ(AdminGet("/admin/article/new/999").status, 404);

  ASSERT_EQ(AdminPost("/admin/article/new", Form({{"session", session},
                                                  {"title", "Потерянная"},
                                                  {"url", "lost"},
                                                  {"text", "Почти *готово*"},
                                                  {"publish_time", "2024-01-01"}}))
                .status,
            302);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 0);
}

// Every save keeps the version it replaces (the newest 50); the edit page
// lists them with their time, shows one, and restores it: a save, audited,
// which itself keeps the version it replaces.
TEST_F(Editor, EverySaveKeepsTheVersionBeforeAndARestoreBringsItBack) {
  Start();
  const std::string id = Create({{"url", "history"},
                                 {"title", "Версия 1"},
                                 {"text", "Текст **первый**"},
                                 {"tags", "1"},
                                 {"is_active", "on"}});
  const std::string save = "/admin/article/save/" + id;
  ASSERT_EQ(AdminPost(save, Form({{"title", "Версия 2"}, {"text", "Текст второй"}, {"tags", "2"}})).status,
            302);
  ASSERT_EQ(
      AdminPost(save, Form({{"title", "Версия 3"}, {"format", "html"}, {"text", "<p>Третий</p>"}})).status,
      302);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = " + id + " AND kind = 0"), 2);
  const std::int64_t first =
      SqlInt("SELECT id FROM article_revision WHERE article_id = " + id + " AND title = 'Версия 1'");
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE id = " + std::to_string(first) +
                   " AND text_markdown = 'Текст **первый**' AND tags = '1' AND url = 'history'"),
            1);

  HttpResponse edit = AdminGet("/admin/article/edit/" + id);
  EXPECT_EQ(CountOf(edit.body, "<span class=\"revisions__kind\">Прежняя версия</span>, "), 2u) << edit.body;
  EXPECT_LT(edit.body.find("Версия 2</span>"), edit.body.find("Версия 1</span>")) << "newest first";
  EXPECT_TRUE(Has(edit, "action=\"/admin/article/restore/" + std::to_string(first) + "\""));

  HttpResponse viewed = AdminGet("/admin/article/revision/" + std::to_string(first));
  EXPECT_EQ(viewed.status, 200);
  EXPECT_EQ(viewed.Header("Cache-Control").value_or(""), "no-store");
  EXPECT_TRUE(Has(viewed, "<p>Текст <strong>первый</strong></p>")) << viewed.body;
  EXPECT_TRUE(Has(viewed, "Предпросмотр</strong>: Прежняя версия, "));
  EXPECT_TRUE(Has(viewed, "href=\"/admin/article/edit/" + id + "\" target=\"_top\""));

  // Restoring is a save: the cache is emptied, the line audited, the
  // version it replaces kept; publishing stays as it is.
  PrimeCache("Сброс после восстановления");
  HttpResponse restored = AdminPost("/admin/article/restore/" + std::to_string(first), "");
  ASSERT_EQ(restored.status, 302) << restored.body;
  EXPECT_EQ(restored.Header("Location").value_or(""), "/admin/article/edit/" + id);
  EXPECT_NE(restored.Header("Set-Cookie").value_or("").find("vw_flash=article-restored"), std::string::npos);
  EXPECT_TRUE(CacheWasEmptied("Сброс после восстановления"));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE id = " + id +
                   " AND title = 'Версия 1' AND text = '<p>Текст <strong>первый</strong></p>\\n' AND "
                   "text_markdown = 'Текст **первый**' AND is_active = 1"),
            1);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = " + id + " AND tag_id = 1"), 1);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE article_id = " + id), 1);
  EXPECT_EQ(
      SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = " + id +
             " AND kind = 0 AND title = 'Версия 3' AND text = '<p>Третий</p>' AND text_markdown IS NULL"),
      1);
  EXPECT_TRUE(Has(Get("/article/history"), "Текст <strong>первый</strong>"));
  EXPECT_NE(blog->Stderr().find("admin write: article restore id=" + id + " slug=\"history\" user=\"admin\""),
            std::string::npos)
      << blog->Stderr();
  // A GET only shows the revision; unknown revisions are not found.
  EXPECT_EQ(AdminGet("/admin/article/restore/" + std::to_string(first)).status, 302);
  EXPECT_EQ(AdminPost("/admin/article/restore/999", "").status, 404);
  EXPECT_EQ(AdminGet("/admin/article/revision/999").status, 404);

  // Only the newest 50 kept versions stay.
  for (int i = 0; i < 52; ++i) {
    ASSERT_EQ(AdminPost(save, Form({{"title", "Правка " + std::to_string(i)}})).status, 302);
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = " + id + " AND kind = 0"), 50);
  EXPECT_EQ(
      SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = " + id + " AND title = 'Правка 50'"),
      1);
  // A removed article takes its revisions along.
  ASSERT_EQ(AdminPost("/admin/article/remove/" + id, "").status, 302);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = " + id), 0);
  EXPECT_TRUE(MailsAfter(0).empty());
}

// A restore that the other articles now refuse (its URL taken since) shows
// the form with the restored text and the message, and stores nothing.
TEST_F(Editor, ARestoreOfATakenURLIsAMessage) {
  Start();
  const std::string id = Create({{"url", "was-free"}, {"text", "a"}});
  ASSERT_EQ(AdminPost("/admin/article/save/" + id, Form({{"url", "moved"}, {"text", "b"}})).status, 302);
  Sql("UPDATE article SET url = 'was-free' WHERE id = 2");
  const std::int64_t kept = SqlInt("SELECT id FROM article_revision WHERE url = 'was-free'");
  HttpResponse refused = AdminPost("/admin/article/restore/" + std::to_string(kept), "");
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(Has(refused, "Статья с данным URL уже существует")) << refused.body;
  EXPECT_TRUE(Has(refused, "value=\"was-free\""));
  EXPECT_EQ(Text("SELECT url FROM article WHERE id = ?", std::stoll(id)), "moved");
  EXPECT_EQ(blog->Stderr().find("article restore"), std::string::npos);
}

}  // namespace
