// The security headers against the real server: every kind of answer
// carries nosniff and the referrer policy; public answers the public
// Content-Security-Policy; admin answers their own policy, no framing by
// other sites and no caching. The admin policy names the hashes of exactly
// the inline style and script the metrics page holds, and the public one
// those of the analytics snippet and the owner's additions.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "lib/http/content_policy.h"
#include "tests/cmd/app/admin_fixture.h"

namespace {

using testsupport::HttpResponse;

class SecurityHeaders : public testsupport::AdminSiteTest {
 protected:
  // Starts the server with `snippet` as the analytics partial.
  void StartWithSnippet(const std::string& snippet) {
    root = std::make_unique<testsupport::SiteRoot>(env, layout);
    std::ofstream(root->Root() / "internal" / "templates" / "partials" / "ga.html") << snippet;
    blog = std::make_unique<testsupport::BlogProcess>(root->WorkDir(), std::vector<std::string>{});
    ASSERT_TRUE(blog->WaitListening(port, std::chrono::seconds(20))) << blog->Stderr();
  }
};

// The contents of every inline element `tag` (one without "src") of `html`.
std::vector<std::string> InlineContents(const std::string& html, const std::string& tag) {
  std::vector<std::string> found;
  const std::regex element("<" + tag + "(\\s[^>]*)?>([\\s\\S]*?)</" + tag + ">");
  for (std::sregex_iterator it(html.begin(), html.end(), element), end; it != end; ++it) {
    if ((*it)[1].str().find("src=") == std::string::npos) found.push_back((*it)[2].str());
  }
  return found;
}

TEST_F(SecurityHeaders, EveryKindOfAnswerCarriesItsHeaders) {
  Start();
  const HttpResponse first = Get("/");
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.Header("ETag").value_or("");
  ASSERT_FALSE(etag.empty());

  const struct {
    std::string label;
    HttpResponse answer;
    int status;
    bool admin;
  } cases[] = {
      {"public page", first, 200, false},
      {"kept page", Get("/"), 200, false},
      {"304", Get("/", "If-None-Match: " + etag + "\r\n"), 304, false},
      {"article", Get("/article/first"), 200, false},
      {"static file", Get("/css/site.css"), 200, false},
      {"not found", Get("/no/such/page"), 404, false},
      {"method not allowed", testsupport::Request(port, "POST", "/", "", "x=1"), 405, false},
      {"unreadable request", testsupport::SendRaw(port, "GET / HTTP/1.1\r\n\r\n"), 400, false},
      {"admin page", AdminGet("/admin"), 200, true},
      {"admin form", AdminGet("/admin/tag/add"), 200, true},
      {"admin redirect", AdminPost("/admin/tag/add", "tag=Headers&url=headers"), 302, true},
      {"admin not found", AdminGet("/admin/tag/edit/999"), 404, true},
      {"metrics", AdminGet("/admin/metrics"), 200, true},
      {"metrics JSON", AdminGet("/admin/metrics", "Accept: application/json\r\n"), 200, true},
      {"admin without credentials", Get("/admin"), 401, true},
  };
  for (const auto& c : cases) {
    const HttpResponse& r = c.answer;
    ASSERT_EQ(r.status, c.status) << c.label << "\n" << r.raw.substr(0, 600);
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << c.label;
    EXPECT_EQ(r.Header("Referrer-Policy"), "strict-origin-when-cross-origin") << c.label;
    const std::string policy = r.Header("Content-Security-Policy").value_or("");
    EXPECT_TRUE(policy.starts_with("default-src 'self'; ")) << c.label << ": " << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << c.label << ": " << policy;
    // What article bodies may hold: https: images, media and frames.
    for (std::string_view part :
         {"img-src 'self' https: data:", "media-src 'self' https:", "frame-src 'self' https:"}) {
      EXPECT_NE(policy.find(part), std::string::npos) << c.label << ": " << policy;
    }
    if (c.admin) {
      EXPECT_NE(policy.find("frame-ancestors 'self'"), std::string::npos) << c.label << ": " << policy;
      EXPECT_EQ(r.Header("X-Frame-Options"), "SAMEORIGIN") << c.label;
      EXPECT_EQ(r.Header("Cache-Control"), "no-store") << c.label;
    } else {
      EXPECT_EQ(policy.find("frame-ancestors"), std::string::npos) << c.label << ": " << policy;
      EXPECT_EQ(policy.find("sha256-"), std::string::npos) << c.label << ": " << policy;  // no snippet
      EXPECT_FALSE(r.Header("X-Frame-Options")) << c.label;
      EXPECT_NE(r.Header("Cache-Control").value_or(""), "no-store") << c.label;
    }
  }
}

// The metrics page sits in the admin layout with its menu, and its policy
// allows exactly the inline style and script it holds, by their hashes.
TEST_F(SecurityHeaders, MetricsPageIsAnAdminPageWhosePolicyAllowsItsOwnInlineParts) {
  Start();
  const HttpResponse page = AdminGet("/admin/metrics");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(Has(page, "<body class=\"admin\">"));
  EXPECT_TRUE(Has(page, "aria-current=\"page\">Метрики</a>"));
  EXPECT_TRUE(Has(page, "href=\"/admin/tag\">Теги</a>"));
  EXPECT_TRUE(Has(page, "<title>Метрики — Администрирование</title>"));
  EXPECT_TRUE(Has(page, "<canvas"));

  auto policy = http::ContentPolicy::Parse(page.Header("Content-Security-Policy").value_or(""));
  ASSERT_TRUE(policy);
  for (const auto& [tag, directive] : {std::pair{"script", "script-src"}, std::pair{"style", "style-src"}}) {
    const std::vector<std::string> inline_parts = InlineContents(page.body, tag);
    ASSERT_EQ(inline_parts.size(), 1u) << tag;
    EXPECT_EQ(policy->Sources(directive), "'self' " + http::HashSource(inline_parts.front())) << tag;
  }
  // The other admin pages hold nothing inline.
  const HttpResponse list = AdminGet("/admin");
  EXPECT_TRUE(InlineContents(list.body, "script").empty());
  EXPECT_TRUE(InlineContents(list.body, "style").empty());
  EXPECT_EQ(list.body.find(" style=\""), std::string::npos);
}

TEST_F(SecurityHeaders, AnalyticsSnippetAndOwnersAdditionsJoinThePublicPolicy) {
  env["GA_ENABLED"] = "true";
  env["CSP_EXTRA"] = "img-src http:; script-src https://widgets.example; frame-ancestors 'self'";
  const std::string code = "\n  window.dataLayer = window.dataLayer || [];\n  gtag('config', 'G-TEST');\n";
  StartWithSnippet(
      "{{/* analytics */}}\n<script async src=\"https://www.googletagmanager.com/gtag/js?id=G-TEST\">"
      "</script>\n<script>" +
      code + "</script>\n");

  for (const char* path : {"/", "/no/such/page"}) {
    const HttpResponse r = Get(path);
    ASSERT_TRUE(Has(r, "<script>" + code + "</script>")) << path;  // the page holds the snippet as hashed
    auto policy = http::ContentPolicy::Parse(r.Header("Content-Security-Policy").value_or(""));
    ASSERT_TRUE(policy) << path;
    const std::string scripts = policy->Sources("script-src");
    EXPECT_TRUE(scripts.starts_with("'self' ")) << scripts;
    for (const std::string& source : {http::HashSource(code), std::string("https://www.googletagmanager.com"),
                                      std::string("https://widgets.example")}) {
      EXPECT_NE(scripts.find(source), std::string::npos) << path << ": " << source << " not in " << scripts;
    }
    EXPECT_NE(policy->Sources("connect-src").find("https://*.google-analytics.com"), std::string::npos);
    EXPECT_EQ(policy->Sources("img-src"), "'self' https: data: http:");
    EXPECT_EQ(policy->Sources("frame-ancestors"), "'self'");
  }
  // The admin area keeps its own policy.
  EXPECT_EQ(AdminGet("/admin").Header("Content-Security-Policy").value_or("").find("widgets.example"),
            std::string::npos);
}

}  // namespace
