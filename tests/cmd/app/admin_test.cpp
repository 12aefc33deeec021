// The admin area end to end: access, the failed-login lock, the metrics page,
// the article and tag pages with their audit lines, and the refusal of
// cross-site requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/cmd/app/admin_fixture.h"

namespace {

using testsupport::HttpResponse;

using Admin = testsupport::AdminSiteTest;

// The rows vary the Authorization header or the path, and each name is printed with a failure
// because EXPECT lets the loop go on. The fixture's password holds a colon, so a server that split
// the credentials at the last colon would see the user "admin:s3cret" and fail the 200 rows. From
// "bearer" to "not base64" five bad headers follow each other without a success between them. That
// has to stay under the ten failed logins that lock an address, or later rows would get 429.
TEST_F(Admin, BasicAuthenticationDecidesAccess) {
  Start();
  const struct {
    const char* name;
    std::string target, headers;
    int status;
  } cases[] = {
      {"no credentials", "/admin/tag", "", 401},
      {"scheme in capitals", "/admin/tag", Auth("BASIC"), 200},
      {"scheme capitalised", "/admin/tag", Auth("Basic"), 200},
      {"bearer", "/admin/tag", "Authorization: Bearer abc\r\n", 401},
      {"wrong password", "/admin/tag", Auth("Basic", "admin:wrong"), 401},
      {"one character more", "/admin/tag", Auth("Basic", "admin:s3cret:pass!"), 401},
      {"user name is exact", "/admin/tag", Auth("Basic", "Admin:s3cret:pass"), 401},
      {"not base64", "/admin/tag", "Authorization: Basic %%%\r\n", 401},
      {"prefix without boundary", "/administrator", "", 401},
      {"path in capitals", "/ADMIN/TAG", Auth(), 200},
      {"trailing slash", "/admin/tag/", Auth(), 200},
  };
  for (const auto& c : cases) {
    HttpResponse r = Get(c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    // A refusal must carry the challenge header and the plain body. A 200 must show a tag from the
    // fixture, so an empty page with the right status does not pass.
    if (c.status == 401) {
      EXPECT_EQ(r.Header("WWW-Authenticate"), "basic realm=Restricted") << c.name;
      EXPECT_EQ(r.body, "Unauthorized") << c.name;
    } else {
      EXPECT_TRUE(Has(r, "Семь")) << c.name;
    }
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

// Ids that do not parse, ids with a sign, the two stub routes and a wrong method each get their
// own kind of answer here.
TEST_F(Admin, RoutesStubsAndWrongMethods) {
  Start();
  HttpResponse not_a_number = AdminGet("/admin/tag/edit/abc");
  EXPECT_EQ(not_a_number.status, 404);
  EXPECT_TRUE(Has(not_a_number, "Страница не найдена"));
  // The id is read as a number with an optional sign, so "+7" reaches tag 7, whose slug is
  // "seven".
  HttpResponse seven = AdminGet("/admin/tag/edit/+7");
  EXPECT_EQ(seven.status, 200);
  EXPECT_TRUE(Has(seven, "value=\"seven\"")) << seven.body;
  for (const char* stub : {"/admin/article/add", "/admin/article/delete/3"}) {
    HttpResponse r = AdminPost(stub, "");
    EXPECT_EQ(r.status, 200) << stub;
    EXPECT_EQ(r.body, "") << stub;
  }
  // A wrong method is shown to the user as the internal error page, although the status stays 405.
  HttpResponse post_list = AdminPost("/admin/tag", "");
  EXPECT_EQ(post_list.status, 405);
  EXPECT_TRUE(Has(post_list, "Внутренняя ошибка"));
  // Exactly one mail is expected and it reports the 405, so the 404 for "abc" above must not have
  // sent one.
  auto mails = MailsAfter(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].data.find("Код: 405"), std::string::npos);
}

// SetUp has already filled in both credentials, so the password is emptied again before Start,
// while the server can still pick it up. The requests carry no credentials and must get the
// ordinary not-found page rather than 401: an area that is off does not ask for a login.
TEST_F(Admin, NoAdminAreaWithoutBothCredentials) {
  env["ADMIN_PASSWORD"] = "";
  Start();
  for (const char* target : {"/admin", "/admin/tag"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(Has(r, "Страница не найдена")) << target;
  }
}

// The Accept header is compared as a whole. "application/json" alone gives JSON, while a list that
// merely contains it gives the HTML page.
TEST_F(Admin, MetricsAnswerJsonOnlyForExactlyJson) {
  Start();
  HttpResponse json = AdminGet("/admin/metrics", "Accept: application/json\r\n");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.Header("Content-Type"), "application/json");
  // Searching backwards from position 0 can only match at the very start, so this checks a prefix;
  // a match further on gives npos.
  EXPECT_EQ(json.body.rfind("{\"pid\":{\"cpu\":", 0), 0u) << json.body;
  EXPECT_TRUE(Has(json, "\"total_ram\":"));
  HttpResponse page = AdminGet("/admin/metrics", "Accept: application/json, text/plain\r\n");
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Has(page, "<canvas"));
}

// The main page is fetched to fill the cache and the title is then changed directly in the
// database, where the server cannot notice it. The stale page has to be confirmed before the
// write, because without that the new title at the end would prove nothing about the flush.
TEST_F(Admin, AddingATagStoresItFlushesTheCacheAndRedirects) {
  Start();
  ASSERT_TRUE(Has(Get("/"), "Первая статья"));  // now cached
  Sql("UPDATE article SET title = 'Новое название' WHERE id = 1");
  ASSERT_FALSE(Has(Get("/"), "Новое название"));

  // The escaped bytes are the UTF-8 form of "Новый", the name looked for in the list below.
  HttpResponse added = AdminPost("/admin/tag/add", "tag=%D0%9D%D0%BE%D0%B2%D1%8B%D0%B9&url=new");
  EXPECT_EQ(added.status, 302) << added.body;
  EXPECT_EQ(added.Header("Location"), "/admin/tag");
  EXPECT_TRUE(Has(AdminGet("/admin/tag"), "Новый"));
  EXPECT_TRUE(Has(Get("/"), "Новое название"));  // the cache was emptied
}

// A rejected form comes back as 200 with its messages, not as an error status. The long name has
// 256 characters, one over the limit. In a form body "+" decodes to a blank, so "a+b" has a
// forbidden character, while "%20%20" is nothing but blanks and counts as empty. The byte FF never
// occurs in UTF-8, and C0 AF is an overlong form of the slash, which UTF-8 forbids too.
TEST_F(Admin, RejectedTagFormsShowMessagesAndChangeNothing) {
  Start();
  ASSERT_TRUE(Has(Get("/"), "Первая статья"));
  Sql("UPDATE article SET title = 'Новое название' WHERE id = 1");
  const struct {
    const char* name;
    std::string target, form;
    std::vector<std::string> messages;
  } cases[] = {
      {"slug of another tag", "/admin/tag/add", "tag=x&url=db", {"Тег с данным URL уже существует"}},
      {"both empty", "/admin/tag/add", "tag=&url=", {"Tag обязательное поле", "URL обязательное поле"}},
      {"name too long",
       "/admin/tag/add",
       "tag=" + std::string(256, 'a') + "&url=long",
       {"Tag должен содержать максимум 255 символов"}},
      {"edit to another's slug", "/admin/tag/edit/7", "url=web", {"Тег с данным URL уже существует"}},
      {"slug with a blank", "/admin/tag/add", "tag=x&url=a+b", {"URL содержит недопустимые символы"}},
      {"slug of blanks", "/admin/tag/add", "tag=x&url=%20%20", {"URL обязательное поле"}},
      {"slug with a query mark", "/admin/tag/add", "tag=x&url=a%3Fb", {"URL содержит недопустимые символы"}},
      {"edit to a slug with a slash",
       "/admin/tag/edit/7",
       "url=a%2Fb",
       {"URL содержит недопустимые символы"}},
      {"escaped bytes that are not UTF-8",
       "/admin/tag/add",
       "tag=%FF&url=%C0%AF",
       {"Tag содержит недопустимые символы", "URL содержит недопустимые символы"}},
      {"raw bytes that are not UTF-8",
       "/admin/tag/add",
       "tag=ok&url=new\xFE",
       {"URL содержит недопустимые символы"}},
  };
  for (const auto& c : cases) {
    HttpResponse r = AdminPost(c.target, c.form);
    EXPECT_EQ(r.status, 200) << c.name;
    // All the listed messages must be on the same page: a form with two bad fields reports both at
    // once.
    for (const std::string& m : c.messages) EXPECT_TRUE(Has(r, m)) << c.name << ": " << m;
  }
  // The highest tag id in the fixture is 7, so a tag stored by mistake would appear in the list
  // with an edit link for id 8.
  auto tags = AdminGet("/admin/tag");
  EXPECT_FALSE(Has(tags, "/admin/tag/edit/8"));  // nothing was added
  EXPECT_TRUE(Has(AdminGet("/admin/tag/edit/7"), "value=\"seven\""));
  EXPECT_FALSE(Has(Get("/"), "Новое название"));  // and the cache was left alone
  EXPECT_TRUE(MailsAfter(0).empty());
}

// The steps build on each other: tag 1 is renamed, then shown for confirmation under its new name,
// then deleted. Reordering them breaks the checks for "БД".
TEST_F(Admin, EditingAndDeletingTags) {
  Start();
  // The tag is renamed to "БД" but keeps the slug it already has. The uniqueness check must leave
  // out the tag being edited, otherwise this would be rejected as a duplicate.
  HttpResponse same_slug = AdminPost("/admin/tag/edit/1", "tag=%D0%91%D0%94&url=db");
  EXPECT_EQ(same_slug.status, 302);
  EXPECT_TRUE(Has(Get("/tag/db"), "БД"));

  HttpResponse confirm = AdminGet("/admin/tag/delete/1");  // a GET never deletes
  EXPECT_EQ(confirm.status, 200);
  EXPECT_TRUE(Has(confirm, "БД"));
  EXPECT_TRUE(Has(AdminGet("/admin/tag"), "/admin/tag/edit/1"));

  HttpResponse deleted = AdminPost("/admin/tag/delete/1", "");  // used by an article, deleted all the same
  EXPECT_EQ(deleted.status, 302);
  EXPECT_FALSE(Has(AdminGet("/admin/tag"), "/admin/tag/edit/1"));
  EXPECT_TRUE(Has(Get("/tag/db"), "Страница не найдена"));
}

// The posted form is valid in itself, so the 404 comes from the unknown id and not from a field.
// GET and POST are both tried, since showing a page and writing are separate steps that each have
// to handle a missing tag.
TEST_F(Admin, UnknownTagIdsAreNotFoundWithoutMail) {
  Start();
  for (const char* target : {"/admin/tag/edit/999", "/admin/tag/delete/999"}) {
    for (const bool post : {false, true}) {
      HttpResponse r = post ? AdminPost(target, "tag=x&url=x") : AdminGet(target);
      EXPECT_EQ(r.status, 404) << target << (post ? " POST" : " GET");
      EXPECT_TRUE(Has(r, "Страница не найдена")) << target;
    }
  }
  EXPECT_FALSE(Has(AdminGet("/admin/tag"), "/admin/tag/edit/8"));  // the POSTs stored nothing
  EXPECT_TRUE(MailsAfter(0).empty());
}

// With the table renamed away, the lookup fails for a reason other than a missing row. That must
// end as 500 with a mail for each request, and not as the quiet 404 that an unknown id gets.
TEST_F(Admin, OtherStoreFailuresOfTagPagesAreInternalErrorsWithMail) {
  Start();
  Sql("RENAME TABLE tag TO tag_gone");
  for (const char* target : {"/admin/tag/edit/1", "/admin/tag/delete/1"}) {
    HttpResponse r = AdminGet(target);
    EXPECT_EQ(r.status, 500) << target;
    EXPECT_TRUE(Has(r, "Внутренняя ошибка")) << target;
  }
  Sql("RENAME TABLE tag_gone TO tag");
  auto mails = MailsAfter(2);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(mails[0].data.find("Код: 500\r\nТекст: "), std::string::npos) << mails[0].data;
  // The reported text must be the real database error, not the message of an empty result.
  EXPECT_EQ(mails[0].data.find("no rows"), std::string::npos) << mails[0].data;
}

// The edit route used here only checks the fields, so each POST is followed by a page with
// messages and article 1 keeps its title.
TEST_F(Admin, ArticleListAndEditForm) {
  Start();
  HttpResponse list = AdminGet("/admin");
  EXPECT_TRUE(Has(list, "Первая статья"));
  EXPECT_FALSE(Has(list, "Скрытая статья"));

  HttpResponse form = AdminGet("/admin/article/edit/1");
  EXPECT_TRUE(Has(form, "2023-01-05"));
  EXPECT_TRUE(Has(form, "Редактирование статьи"));

  HttpResponse invalid = AdminPost("/admin/article/edit/1", "title=&image=");
  EXPECT_EQ(invalid.status, 200);
  EXPECT_TRUE(Has(invalid, "Title обязательное поле"));
  EXPECT_TRUE(Has(invalid, "Image должен быть URI"));
  EXPECT_TRUE(Has(AdminGet("/admin/article/edit/1"), "Первая статья"));  // nothing was stored

  // The body has no is_active, so the stored value of article 2 is checked. It is 0, and this
  // check treats 0 as not filled in. Article 1 has 1 stored and passes the same rule.
  HttpResponse hidden = AdminPost("/admin/article/edit/2", "title=x");
  EXPECT_TRUE(Has(hidden, "IsActive обязательное поле"));

  HttpResponse unknown = AdminGet("/admin/article/edit/999");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(Has(unknown, "Страница не найдена"));
  // A flag that cannot be read as true or false ends in the internal error page instead of a
  // message beside the field.
  HttpResponse bad_flag = AdminPost("/admin/article/edit/1", "is_active=yes");
  EXPECT_EQ(bad_flag.status, 500);
  EXPECT_TRUE(Has(bad_flag, "Внутренняя ошибка"));
}

// Every row sends valid credentials and a valid form, so only the headers about the request's
// origin decide between 403 and 302.
TEST_F(Admin, CrossSiteRequestsAreRefused) {
  Start();
  // An origin includes the port, so the row that must be accepted is built from the port of the
  // running server.
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const struct {
    const char* name;
    std::string headers;
    int status;
  } cases[] = {
      {"fetch from another site", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"fetch from a sibling site", "Sec-Fetch-Site: same-site\r\n", 403},
      {"foreign origin", "Origin: http://evil.test\r\n", 403},
      {"same origin by fetch metadata", "Sec-Fetch-Site: same-origin\r\n", 302},
      {"same origin by Origin", "Origin: http://" + host + "\r\n", 302},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets a slug of its own, so the tag list tells which request was stored. With one
    // shared slug the fifth row would be rejected as a duplicate of the fourth, although its
    // origin is fine.
    std::string slug = "cross-site-probe-" + std::to_string(++n);
    HttpResponse r = AdminPost("/admin/tag/add", "tag=x&url=" + slug, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "Forbidden") << c.name;
    }
    // Both sides are booleans: the slug must be in the list exactly when the row expects 302, so a
    // refusal that still wrote the tag fails too.
    EXPECT_EQ(Has(AdminGet("/admin/tag"), slug), c.status == 302) << c.name;
  }
  EXPECT_TRUE(Has(AdminGet("/admin/tag/delete/7", "Sec-Fetch-Site: cross-site\r\n"), "Семь"));  // GET passes
}

// Lines of standard error that match `pattern` after the date/time prefix.
std::vector<std::string> LogLines(const std::string& err, const std::string& pattern) {
  static const std::string kPrefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  const std::regex line(kPrefix + pattern);
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // A last line without a newline runs to the end of the text. For "a\nb" the second pass sets
    // end to 3, takes "b" and moves start to 4, which ends the loop.
    if (end == std::string::npos) end = err.size();
    std::string one = err.substr(start, end - start);
    // The pattern has to cover the whole line, not just a part of it, so callers end it with ".*"
    // when more text may follow.
    if (std::regex_match(one, line)) found.push_back(one);
    start = end + 1;
  }
  return found;
}

std::string From(std::string_view address) { return "X-Forwarded-For: " + std::string(address) + "\r\n"; }

// The tenth wrong login is still answered with 401; the lock shows from the eleventh request on,
// here one with the right password.
TEST_F(Admin, TenFailedLoginsLockTheAddressEvenForTheRightPassword) {
  env["TRUSTED_PROXIES"] = "127.0.0.1";
  Start();
  const std::string wrong = Auth("Basic", "admin:wrong");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Get("/admin/tag", wrong + From("198.51.100.1")).status, 401) << i;
  HttpResponse locked = Get("/admin/tag", Auth() + From("198.51.100.1"));
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body, "Too Many Requests");
  // A missing header becomes "0" and fails the next check rather than making stoi throw. The lock
  // lasts ten minutes, 600 seconds, and the lower bound leaves a slow run some seconds between the
  // lock and this request.
  const int retry_after = std::stoi(locked.Header("Retry-After").value_or("0"));
  EXPECT_GT(retry_after, 590);
  EXPECT_LE(retry_after, 600);
  EXPECT_EQ(Get("/administrator", From("198.51.100.1")).status, 429);  // the whole prefix

  EXPECT_EQ(Get("/admin/tag", Auth() + From("198.51.100.2")).status, 200);  // another address
  EXPECT_TRUE(MailsAfter(0).empty());
  // Two requests have been refused by now, yet one line is expected: the lock is logged when it
  // begins, not at each refusal.
  EXPECT_EQ(LogLines(blog->Stderr(), "admin: 198\\.51\\.100\\.1 locked out for 10 min after 10 failed logins")
                .size(),
            1u)
      << blog->Stderr();

  // A correct login before the limit starts the count again.
  for (int round = 0; round < 2; ++round) {
    // Two rounds make 18 failures in total. Without the reset after round 0, the first failure of
    // round 1 would be the tenth and the second one would already get 429.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(Get("/admin", wrong + From("198.51.100.3")).status, 401);
    EXPECT_EQ(Get("/admin/tag", Auth() + From("198.51.100.3")).status, 200) << round;
  }
  // Requests without credentials (a browser's first try) are no failed logins.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Get("/admin", From("198.51.100.4")).status, 401);
  EXPECT_EQ(Get("/admin/tag", Auth() + From("198.51.100.4")).status, 200);
}

// X-Forwarded-For names the client only when the socket's peer is a trusted
// proxy; otherwise the peer (here always 127.0.0.1) is the one locked out.
TEST_F(Admin, ForwardedForIsIgnoredUnlessThePeerIsTrusted) {
  for (const char* trusted : {"", "10.0.0.1, 192.168.0.0/16"}) {
    env["TRUSTED_PROXIES"] = trusted;
    env["ADMIN_MAX_FAILURES"] = "3";
    blog.reset();  // the previous round's server frees the port
    Start();
    // Each failure claims a different address. If the header were believed, each would have one
    // failure and the login below from a fourth address would succeed. Counted for the peer they
    // add up to three, the limit set above.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Get("/admin", Auth("Basic", "admin:wrong") + From("198.51.100." + std::to_string(i))).status,
                401);
    }
    EXPECT_EQ(Get("/admin/tag", Auth() + From("198.51.100.200")).status, 429) << trusted;
    EXPECT_EQ(LogLines(blog->Stderr(), "admin: 127\\.0\\.0\\.1 locked out .*").size(), 1u) << blog->Stderr();
  }
}

// Behind a proxy an IPv6 client is counted by its /64, whichever of its
// addresses it uses, and an IPv4-mapped address as its IPv4 address.
TEST_F(Admin, FailuresCountPerIPv6Slash64AndMappedAsIPv4) {
  env["TRUSTED_PROXIES"] = "127.0.0.1";
  Start();
  const std::string wrong = Auth("Basic", "admin:wrong");
  // The addresses differ only in their last group, so all ten fall into 2001:db8:1:2::/64 and
  // together reach the limit. Below, an unused address of that network is locked, while
  // 2001:db8:1:3::1 lies in the next one and gets in.
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(Get("/admin", wrong + From("2001:db8:1:2::" + std::to_string(i))).status, 401) << i;
  }
  EXPECT_EQ(Get("/admin/tag", Auth() + From("2001:db8:1:2:aaaa::1")).status, 429);
  EXPECT_EQ(Get("/admin/tag", Auth() + From("2001:db8:1:3::1")).status, 200);
  EXPECT_EQ(LogLines(blog->Stderr(), "admin: 2001:db8:1:2::/64 locked out .*").size(), 1u) << blog->Stderr();

  // Five failures use the mapped form and five the plain one. Counted apart, neither would reach
  // ten and the login below would succeed.
  for (int i = 0; i < 10; ++i) {
    const char* address = i % 2 == 0 ? "::ffff:198.51.100.7" : "198.51.100.7";
    ASSERT_EQ(Get("/admin", wrong + From(address)).status, 401) << i;
  }
  EXPECT_EQ(Get("/admin/tag", Auth() + From("198.51.100.7")).status, 429);
}

// A flood that locks a whole table of addresses cannot shut the owner out:
// addresses the table does not hold share one try a minute, a right
// password spends none of it, and the full table is logged once.
TEST_F(Admin, ATableFullOfLockedAddressesStillLetsTheOwnerIn) {
  env["TRUSTED_PROXIES"] = "127.0.0.1";
  env["ADMIN_MAX_FAILURES"] = "1";
  Start();
  const std::string wrong = Auth("Basic", "admin:wrong");
  {
    testsupport::HttpConnection flood(port);
    for (int batch = 0; batch < 16; ++batch) {
      std::string requests;  // pipelined, 256 at a time
      for (int i = batch * 256; i < (batch + 1) * 256; ++i) {
        const std::string address = "10.0." + std::to_string(i >> 8) + "." + std::to_string(i & 255);
        requests += "GET /admin HTTP/1.1\r\nHost: t\r\n" + wrong + From(address) + "\r\n";
      }
      flood.Send(requests);
      // All the answers to a batch are read before the next is sent, one for each request. An
      // empty result means that no answer came, and the test stops there.
      for (int i = 0; i < 256; ++i) {
        const std::optional<HttpResponse> answer = flood.Read();
        ASSERT_TRUE(answer) << batch << " " << i;
        ASSERT_EQ(answer->status, 401) << batch << " " << i;
      }
      blog->Stderr();  // keeps the server's log pipe from filling up
    }
  }
  EXPECT_EQ(Get("/admin/tag", Auth() + From("10.0.0.7")).status, 429);  // still locked

  EXPECT_EQ(Get("/admin/tag", Auth() + From("203.0.113.1")).status, 200);  // the owner
  EXPECT_EQ(Get("/admin/tag", Auth() + From("203.0.113.1")).status, 200);
  EXPECT_EQ(Get("/admin", wrong + From("198.51.100.1")).status, 401);  // the one try of the minute
  HttpResponse waits = Get("/admin", wrong + From("198.51.100.2"));
  // This address has not failed before, but it is not in the table and so depends on the try that
  // the previous request used up. Its wait is at most the rest of that minute, not the ten minutes
  // of a lock.
  EXPECT_EQ(waits.status, 429);
  const int retry_after = std::stoi(waits.Header("Retry-After").value_or("0"));
  EXPECT_GT(retry_after, 0);
  EXPECT_LE(retry_after, 60);
  EXPECT_EQ(Get("/admin", wrong + From("198.51.100.3")).status, 429);
  EXPECT_EQ(Get("/admin", From("198.51.100.3")).status, 401);  // no credentials, no try

  EXPECT_EQ(LogLines(blog->Stderr(), "admin: the failed-login table is full of locked-out clients .*").size(),
            1u)
      << blog->Stderr().substr(blog->Stderr().size() - std::min<std::size_t>(blog->Stderr().size(), 2000));
}

// Each row is a write that succeeds, and its pattern names the record, the user and the client
// taken from the forwarded address. The id of the added tag is left open as digits. The delete row
// expects the slug "web" although its form is empty, so the server has to look it up itself.
TEST_F(Admin, EveryTagWriteLogsOneAuditLine) {
  env["TRUSTED_PROXIES"] = "127.0.0.1";
  Start();
  const std::string client = From("203.0.113.5");
  const struct {
    const char* name;
    std::string target, form;
    std::string line;  // pattern after the date and time
  } cases[] = {
      {"add", "/admin/tag/add", "tag=New&url=new",
       R"(admin write: tag add id=\d+ slug="new" user="admin" client=203\.0\.113\.5: ok)"},
      {"edit", "/admin/tag/edit/7", "tag=Seven&url=seven-2",
       R"(admin write: tag edit id=7 slug="seven-2" user="admin" client=203\.0\.113\.5: ok)"},
      {"delete", "/admin/tag/delete/2", "",
       R"(admin write: tag delete id=2 slug="web" user="admin" client=203\.0\.113\.5: ok)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdminPost(c.target, c.form, client).status, 302) << c.name;
    EXPECT_EQ(LogLines(blog->Stderr(), c.line).size(), 1u) << c.name << "\n" << blog->Stderr();
  }

  // Shown pages and rejected forms write nothing and log nothing.
  AdminGet("/admin/tag/edit/7", client);
  AdminPost("/admin/tag/add", "tag=&url=", client);
  // The count covers the log since the start: three lines, one for each row above, and none for
  // the page or the rejected form.
  EXPECT_EQ(LogLines(blog->Stderr(), "admin write: .*").size(), 3u) << blog->Stderr();

  // A write the database refuses logs its failure.
  Sql("CREATE TRIGGER refuse_tags BEFORE INSERT ON tag FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'tags are frozen'");
  // The trigger refuses any insert into the tag table. The tag therefore never gets an id, and the
  // audit line shows "?" in its place, followed by the database's own message.
  EXPECT_TRUE(Has(AdminPost("/admin/tag/add", "tag=Late&url=late", client), "Внутренняя ошибка"));
  EXPECT_EQ(
      LogLines(
          blog->Stderr(),
          R"(admin write: tag add id=\? slug="late" user="admin" client=203\.0\.113\.5: failed: .*tags are frozen.*)")
          .size(),
      1u)
      << blog->Stderr();
  // Neither the password nor a raw form body may reach the log. "tag=New" is the start of the form
  // posted by the first row.
  const std::string err = blog->Stderr();
  EXPECT_EQ(err.find("s3cret"), std::string::npos);
  EXPECT_EQ(err.find("tag=New"), std::string::npos);
}

}  // namespace
