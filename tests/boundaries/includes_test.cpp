// Heavy includes (Beast/Asio, Connector/C, ICU, OpenSSL, Xapian, libvips,
// cmark) stay inside their library: its .cpp files and its private detail/
// headers, which only that library's own files (and its tests) include. No
// public header of lib/ and nothing under internal/ or cmd/ includes them,
// so they never reach a library's users or lengthen their builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Include targets that start with one of these belong to a heavy dependency.
constexpr std::array<std::string_view, 10> kHeavy = {
    "boost/asio", "boost/beast", "mysql",  "mariadb", "errmsg.h",
    "unicode/",   "openssl/",    "xapian", "vips",    "cmark",
};

// The folders scanned; the rules say which of their files may include what.
constexpr std::array<std::string_view, 6> kRoots = {"lib", "internal", "cmd", "tests", "bench", "fuzz"};

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".ipp";
}

bool IsHeavy(std::string_view target) {
  return std::any_of(kHeavy.begin(), kHeavy.end(), [&](std::string_view p) { return target.starts_with(p); });
}

// The target of an include directive ("a/b.h" of `#include <a/b.h>`).
std::optional<std::string_view> IncludeTarget(std::string_view line) {
  const auto skipBlanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skipBlanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skipBlanks();
  if (line.empty() || (line.front() != '<' && line.front() != '"')) return std::nullopt;
  const char close = line.front() == '<' ? '>' : '"';
  line.remove_prefix(1);
  const std::size_t end = line.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  return line.substr(0, end);
}

// "lib/x/" for a path below lib/x, else empty.
std::string LibraryOf(std::string_view path) {
  if (!path.starts_with("lib/")) return {};
  const std::size_t slash = path.find('/', 4);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool IsHeader(std::string_view path) { return path.ends_with(".h") || path.ends_with(".hpp"); }

bool InDetailFolder(std::string_view path) { return path.find("/detail/") != std::string_view::npos; }

// What is wrong with `path` (relative to the repository root) including
// `target`, or nothing.
std::optional<std::string> Fault(std::string_view path, std::string_view target) {
  const std::string library = LibraryOf(path);
  const bool publicLibraryHeader = !library.empty() && IsHeader(path) && !InDetailFolder(path);
  if (IsHeavy(target)) {
    if (publicLibraryHeader) return "a public header includes " + std::string(target);
    if (path.starts_with("internal/") || path.starts_with("cmd/"))
      return "application code includes " + std::string(target);
    return std::nullopt;
  }
  const std::string owner = LibraryOf(target);
  if (owner.empty() || !target.substr(owner.size()).starts_with("detail/")) return std::nullopt;
  if (library == owner) {
    if (publicLibraryHeader) return "a public header includes the private " + std::string(target);
    return std::nullopt;
  }
  if (path.starts_with("tests/" + owner)) return std::nullopt;  // a library's own tests
  return "includes the private " + std::string(target) + " from outside " + owner;
}

// Every fault of a file's text, as "path:line: fault".
std::vector<std::string> Faults(std::string_view path, const std::string& text) {
  std::vector<std::string> faults;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::optional<std::string_view> target = IncludeTarget(line);
    if (!target) continue;
    if (auto fault = Fault(path, *target))
      faults.push_back(std::string(path) + ":" + std::to_string(number) + ": " + *fault);
  }
  return faults;
}

TEST(IncludeBoundaries, TheRules) {
  const struct {
    const char* path;
    const char* line;
    bool allowed;
  } cases[] = {
      // Heavy includes: a library's .cpp files and detail headers only.
      {"lib/http/detail/server.cpp", "#include <boost/asio/ip/tcp.hpp>", true},
      {"lib/http/detail/connection.h", "#include <boost/beast/core/flat_buffer.hpp>", true},
      {"lib/mysql/detail/conn.h", "#include <mysql.h>", true},
      {"lib/validate/upper_first.cpp", "#include <unicode/unistr.h>", true},
      {"lib/http/ctx.h", "#include <boost/asio/io_context.hpp>", false},
      {"lib/mysql/db.h", "#include <mysql.h>", false},
      {"lib/mysql/tx.h", "#include <mysqld_error.h>", false},
      {"lib/mysql/db.h", "#include <mariadb/mysql.h>", false},
      {"lib/validate/translator.h", "  #  include <unicode/locid.h>", false},
      {"lib/smtp/smtp.h", "#include <openssl/ssl.h>", false},
      {"lib/search/index.h", "#include <xapian.h>", false},
      {"lib/image/image.h", "#include <vips/vips8>", false},
      {"lib/markdown/markdown.h", "#include <cmark-gfm.h>", false},
      {"internal/helpers/validate.cpp", "#include <unicode/utf8.h>", false},
      {"internal/services/feed/atom.h", "#include \"openssl/evp.h\"", false},
      {"cmd/app/main.cpp", "#include <boost/asio.hpp>", false},
      {"tests/support/mariadb/server.cpp", "#include <mysql.h>", true},
      {"bench/db/raw_client.cpp", "#include <mysql.h>", true},
      {"lib/http/ctx.h", "#include <boost/describe/class.hpp>", true},  // light Boost is fine
      {"lib/mysql/db.h", "#include \"lib/mysql/rows.h\"", true},
      // Detail headers: their own library's files other than public headers,
      // and that library's tests.
      {"lib/http/app.cpp", "#include \"lib/http/detail/core.h\"", true},
      {"lib/http/detail/server.h", "#include \"lib/http/detail/core.h\"", true},
      {"lib/http/app.h", "#include \"lib/http/detail/core.h\"", false},
      {"lib/tmpl/exec.cpp", "#include \"lib/http/detail/core.h\"", false},
      {"lib/http2/x.cpp", "#include \"lib/http/detail/core.h\"", false},
      {"internal/services/handler/render.cpp", "#include \"lib/http/detail/file_cache.h\"", false},
      {"cmd/app/main.cpp", "#include \"lib/mysql/detail/pool.h\"", false},
      {"tests/lib/http/inline_first_test.cpp", "#include \"lib/http/detail/file_cache.h\"", true},
      {"tests/lib/http/parallel/parallel_test.cpp", "#include \"lib/http/detail/worker_pool.h\"", true},
      {"tests/lib/mysql/pool_test.cpp", "#include \"lib/http/detail/core.h\"", false},
      {"tests/internal/services/db/db_test.cpp", "#include \"lib/mysql/detail/pool.h\"", false},
      {"fuzz/http/fuzz_http.cpp", "#include \"lib/http/detail/core.h\"", false},
      // Not include directives.
      {"lib/http/ctx.h", "// #include <boost/asio.hpp> would pull Asio in", true},
      {"lib/http/ctx.h", "#define USE_ASIO <boost/asio.hpp>", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Faults(c.path, c.line).empty(), c.allowed) << c.path << ": " << c.line;
  }
  EXPECT_EQ(Faults("lib/http/ctx.h", "#pragma once\n\n#include <string>\n#include <boost/asio.hpp>\n"),
            std::vector<std::string>{"lib/http/ctx.h:4: a public header includes boost/asio.hpp"});
}

TEST(IncludeBoundaries, HoldInTheTree) {
  const fs::path root = BLOG_SOURCE_DIR;
  std::vector<std::string> faults;
  std::size_t scanned = 0;
  bool sawDetailHeaders = false;
  for (std::string_view top : kRoots) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      const std::string path = entry.path().lexically_relative(root).generic_string();
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      ASSERT_TRUE(file) << "cannot read " << path;
      ++scanned;
      sawDetailHeaders = sawDetailHeaders || path == "lib/http/detail/connection.h";
      for (std::string& fault : Faults(path, text.str())) faults.push_back(std::move(fault));
    }
  }
  // A wrong root would find nothing to object to.
  EXPECT_GT(scanned, 200u);
  EXPECT_TRUE(sawDetailHeaders);
  EXPECT_EQ(faults, std::vector<std::string>{});
}

}  // namespace
