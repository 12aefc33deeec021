// Feeds arbitrary bytes as one connection's stream through the whole
// request-to-response path (parsing, routing, middleware, static files, body
// decoding, error handling) with the in-memory transport.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "lib/http/app.h"
#include "lib/http/basic_auth.h"
#include "lib/http/cors.h"

namespace {

struct Form {
  std::int64_t ID = 0;
  std::string Title;
  bool IsActive = false;
  int Other = 0;

  static const fields::Table<Form>& FieldTable() {
    static const fields::Table<Form> table{"Form",
                                           {
                                               {"ID", "", "", &Form::ID},
                                               {"Title", "title", "", &Form::Title},
                                               {"IsActive", "is_active", "", &Form::IsActive},
                                               {"Other", "", "", std::monostate{}},
                                           }};
    return table;
  }
};

// The page "<layout>:<name>:<data>", as a view engine would make it.
error::Expected<void> Page(http::Ctx& c, std::string_view name, std::string_view data) {
  if (name == "missing") return error::Fail("render: template missing does not exist");
  c.ContentType("text/html; charset=utf-8");
  return c.Send("_layout:" + std::string(name) + ":" + std::string(data));
}

const http::SharedBodyHandle& KeptNotFound() {
  static const http::SharedBodyHandle page =
      std::make_shared<const http::SharedBody>(std::string("kept 404"));
  return page;
}

std::string MakeWebDir() {
  char tmpl[] = "/tmp/fuzz-http-web-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir + "/sub");
  std::filesystem::create_directories(dir + "/empty");
  std::ofstream(dir + "/index.html") << "<html>index</html>";
  std::ofstream(dir + "/a.css") << "body{}";
  std::ofstream(dir + "/sub/x") << "\x89PNG\r\n\x1a\n";
  std::ofstream(dir + "/big.txt") << std::string(2 * 1024 * 1024, 'b');
  return dir;
}

http::App& Application() {
  static http::App* app = [] {
    static const std::string web = MakeWebDir();
    std::atexit([] { std::filesystem::remove_all(web); });
    http::Settings settings;
    settings.disable_startup_message = true;
    // Like the blog's: not-found answers from kept bytes, everything else is built.
    settings.kept_error_handler = [](http::KeptCtx& c, const error::Error& e) {
      if (http::ErrorStatus(e) != 404) return http::Kept::kBuild;
      c.Status(404);
      c.SendShared(KeptNotFound());
      return http::Kept::kAnswered;
    };
    settings.error_handler = [](http::Ctx& c, const error::Error& e) -> error::Expected<void> {
      if (e.Text().find("fail-handler") != std::string::npos) return error::Fail("error page failed");
      return Page(c, http::ErrorStatus(e) == 404 ? "notfound" : "error", e.Text());
    };
    auto* a = new http::App(std::move(settings));
    // The server contains thrown failures, which would hide a parser that
    // indexes out of range; those must never happen, whatever the input.
    a->Use({.kept = [](http::KeptCtx&) { return http::Kept::kNext; },
            .build = [](http::Ctx& c) -> error::Expected<void> {
              try {
                return c.Next();
              } catch (const std::logic_error&) {
                __builtin_trap();
              } catch (const std::bad_alloc&) {
                __builtin_trap();
              }
            }});
    a->Get("/", [](http::Ctx& c) { return Page(c, "index", "data"); });
    // A kept part as the blog's pages have: kept bytes for some, a build for the rest.
    a->Get("/tag/:tag", {.kept =
                             [](http::KeptCtx& c) {
                               if (c.Params("tag").size() % 2 == 0) return http::Kept::kBuild;
                               c.SendShared(KeptNotFound());
                               return http::Kept::kAnswered;
                             },
                         .build = [](http::Ctx& c) { return c.Send(std::string(c.Params("tag"))); }});
    a->Get("/item/:id<int>", [](http::Ctx& c) -> error::Expected<void> {
      auto id = c.ParamsInt("id");
      if (!id) return std::unexpected(id.error());
      return c.Send(std::to_string(*id));
    });
    a->All("/form", [](http::Ctx& c) -> error::Expected<void> {
      Form f;
      if (auto r = c.BodyParser(f); !r) return r;
      return c.Send(f.Title + std::to_string(f.ID) + (f.IsActive ? "1" : "0"));
    });
    a->Get("/throw", [](http::Ctx&) -> error::Expected<void> { throw std::runtime_error("boom"); });
    a->Get("/missing", [](http::Ctx& c) { return Page(c, "missing", ""); });
    a->Get("/redirect", [](http::Ctx& c) { return c.Redirect(c.Header("X-To")); });
    a->Get("/fail-handler", [](http::Ctx&) -> error::Expected<void> { return error::Fail("fail-handler"); });
    http::Router admin = a->Group("/admin", http::BasicAuth({{"admin", "pw:1"}}));
    admin.Get("/", [](http::Ctx& c) { return c.Send("admin"); });
    admin.All("/tag/edit/:id<int>", [](http::Ctx& c) { return c.Send(std::string(c.Params("id"))); });
    a->Static("/", web);
    a->Use(http::Cors());
    a->Get("/late", [](http::Ctx&) -> error::Expected<void> { throw http::NewError(409, "late"); });
    return a;
  }();
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string output = Application().ServeBytes(input);
  // Answers are whole HTTP/1.1 answers. A stream may get none only when it
  // ends inside its first request (its client has gone); then a request
  // head that cannot be completed must still be answered once it is too large.
  if (!output.empty() && !output.starts_with("HTTP/1.1 ")) __builtin_trap();
  if (output.empty() && input.find_first_not_of("\r\n") != std::string::npos &&
      input.find("\r\n\r\n") == std::string::npos &&
      !Application().ServeBytes(input + std::string(5000, 'x')).starts_with("HTTP/1.1 "))
    __builtin_trap();
  return 0;
}
