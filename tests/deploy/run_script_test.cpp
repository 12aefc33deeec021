// scripts/run as a newcomer sees it: the real script in a copy of the tree
// whose setup, build, local database and server are stand-ins that print
// what the real ones print. It shows one line per stage, what a failed stage
// printed and nothing else, and writes a config whose links point at the
// address it serves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/deploy/child.h"
#include "tests/support/http/client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const fs::path& file, const std::string& text, bool executable = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  if (executable) fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The config/.env a run finds.
enum class Config {
  kNone,                     // a first run
  kEarlier,                  // written and completed by an earlier run, with its database
  kEarlierWithoutPasswords,  // copied from the example by hand
};

// What the stand-ins do in one run.
struct Scenario {
  std::string name;
  std::string setup_prints;  // the real setup prints "Installing: ..." when it installs
  bool build_fails = false;
  Config config = Config::kNone;
  bool db_running = false;  // the local MariaDB already runs
  bool db_fails = false;
  std::vector<std::string> lines;       // the whole output; "<port>" is APP_PORT
  std::optional<std::string> site_url;  // SITE_URL of config/.env afterwards, when checked
};

// The real setup and build print these; none of it may reach the newcomer
// unless the build fails.
constexpr const char* kBuildStandIn = R"(#!/usr/bin/env bash
[ "$1" = --server-only ] || { echo "expected --server-only, got: $*" >&2; exit 9; }
echo "-- The CXX compiler identification is GNU 12.2.0" >&2
for p in 3 17 42 42 88; do echo "[ $p%] Building CXX object lib/x$p.cpp.o"; done
if [ -f build-fails ]; then
  echo "lib/x88.cpp:1:1: error: 'broken' was not declared in this scope" >&2
  echo "gmake: *** [Makefile:146: all] Error 2" >&2
  exit 2
fi
echo "[100%] Linking CXX executable blog"
echo "[100%] Built target blog"
mkdir -p build
cp blog-stand-in build/blog
)";

// Listens on APP_PORT of the config, as the server does, and says nothing.
constexpr const char* kServerStandIn = R"(#!/usr/bin/env python3
import re, socket
port = int(re.search(r'^APP_PORT=(\d+)$', open('../../config/.env').read(), re.M).group(1))
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', port))
listener.listen()
while True:
    listener.accept()[0].close()
)";

constexpr const char* kLocalDbStandIn = R"(#!/usr/bin/env bash
case "${1:-start}" in
  status) if [ -f db-running ]; then echo "The local MariaDB runs (socket x)."; else echo "The local MariaDB is not running."; fi ;;
  stop) echo "Stopped the local MariaDB."; echo stop >>db-calls ;;
  start)
    echo start >>db-calls
    if [ -f db-fails ]; then
      echo "The local MariaDB refused the login of config/.env: Access denied for user 'blog'" >&2
      exit 1
    fi
    mkdir -p .local/mariadb/data/mysql ;;
esac
)";

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// A copy of the tree with the real scripts/run and config/.env.example (on a
// free APP_PORT) and stand-ins for everything the script starts.
class StandInTree : public ::testing::Test {
 protected:
  void Lay(const Scenario& s) {
    std::random_device random;
    root_ = fs::temp_directory_path() /
            ("run-script-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    port_ = testsupport::FreePort();
    const fs::path source(BLOG_SOURCE_DIR);
    WriteFile(root_ / "scripts" / "run", ReadFile(source / "scripts" / "run"), true);
    std::string example = ReadFile(source / "config" / ".env.example");
    const std::size_t at = example.find("APP_PORT=8080\n");
    ASSERT_NE(at, std::string::npos) << "config/.env.example no longer sets APP_PORT=8080";
    example.replace(at, 14, "APP_PORT=" + std::to_string(port_) + "\n");
    WriteFile(root_ / "config" / ".env.example", example);
    fs::create_directories(root_ / "cmd" / "app");

    WriteFile(
        root_ / "scripts" / "setup",
        "#!/usr/bin/env bash\n[ \"$1\" = run ] || exit 9\n" + s.setup_prints + "echo 'W: apt chatter' >&2\n",
        true);
    WriteFile(root_ / "scripts" / "build", kBuildStandIn, true);
    WriteFile(root_ / "scripts" / "local-db", kLocalDbStandIn, true);
    WriteFile(root_ / "blog-stand-in", kServerStandIn, true);
    if (s.build_fails) WriteFile(root_ / "build-fails", "");
    if (s.db_running) WriteFile(root_ / "db-running", "");
    if (s.db_fails) WriteFile(root_ / "db-fails", "");
    if (s.config == Config::kEarlier) {
      fs::create_directories(root_ / ".local" / "mariadb" / "data" / "mysql");
      WriteFile(root_ / "config" / ".env",
                example + "DB_PASSWORD=kept\nADMIN_PASSWORD=kept\nSITE_URL=https://blog.example\n");
    } else if (s.config == Config::kEarlierWithoutPasswords) {
      WriteFile(root_ / "config" / ".env", example);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // The output with the port and the build's seconds made fixed.
  std::vector<std::string> Output(const std::string& log) const {
    std::string text = std::regex_replace(log, std::regex(std::to_string(port_)), "<port>");
    text = std::regex_replace(text, std::regex(R"(in \d+ s\.)"), "in N s.");
    return Lines(text);
  }

  fs::path root_;
  int port_ = 0;
};

class RunScript : public StandInTree, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override { Lay(GetParam()); }
};

TEST_P(RunScript, OneLinePerStageAndWhatFailedOnly) {
  const Scenario& s = GetParam();
  deploytest::Child run(root_, {"/bin/bash", (root_ / "scripts" / "run").string()}, root_ / "run.log");
  const bool serves = s.lines.back().starts_with("Serving on ");
  if (serves) {
    ASSERT_TRUE(run.WaitListening(port_, 60s)) << run.Log();
    // "Serving on" comes once the port answers.
    for (int i = 0; i < 100 && run.Log().find("Serving on") == std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    run.Signal(SIGTERM);
  }
  const std::optional<int> status = run.Wait(60s);
  std::vector<std::string> expected = s.lines;
  if (serves) {
    expected.insert(expected.end(), {"", "Stopping."});
    if (!s.db_running) expected.push_back("Stopped the local MariaDB.");
  }
  EXPECT_EQ(status, serves ? 0 : 1);
  EXPECT_EQ(Output(run.Log()), expected);
  if (!s.site_url) return;

  // What the settings say after the run: the config a first run writes points
  // its links at the served address and has fresh passwords; an earlier one
  // keeps its own.
  const std::string config = ReadFile(root_ / "config" / ".env");
  auto value = [&](const std::string& key) {
    std::string last = "<absent>";
    for (const std::string& line : Lines(config))
      if (line.starts_with(key + "=")) last = line.substr(key.size() + 1);
    return last;
  };

  EXPECT_EQ(std::regex_replace(value("SITE_URL"), std::regex(std::to_string(port_)), "<port>"), *s.site_url);
  const std::regex fresh("[0-9a-f]{24,32}");
  for (const char* key : {"DB_PASSWORD", "ADMIN_PASSWORD"}) {
    if (s.config == Config::kEarlier) {
      EXPECT_EQ(value(key), "kept") << key;
    } else {
      EXPECT_TRUE(std::regex_match(value(key), fresh)) << key << "=" << value(key);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "config" / ".env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

const Scenario kScenarios[] = {
    {.name = "FreshMachine",
     .setup_prints = "echo 'Installing: g++ cmake libmariadb-dev'\n",
     .build_fails = false,
     .config = Config::kNone,
     .db_running = false,
     .db_fails = false,
     .lines =
         {
             "Packages: installed g++ cmake libmariadb-dev.",
             "Built the server (build/blog) in N s.",
             "Settings: wrote config/.env (SITE_URL http://localhost:<port>, fresh passwords; log in at "
             "/admin as "
             "admin with its ADMIN_PASSWORD).",
             "Database: the local MariaDB on 127.0.0.1:3307 (created with the schema and demo content).",
             "Serving on http://localhost:<port>/ (Ctrl-C stops it).",
         },
     .site_url = "http://localhost:<port>"},
    {.name = "SecondRun",
     .setup_prints = "",
     .build_fails = false,
     .config = Config::kEarlier,
     .db_running = true,
     .db_fails = false,
     .lines =
         {
             "Packages: all there.",
             "Built the server (build/blog) in N s.",
             "Database: the local MariaDB on 127.0.0.1:3307 (already running, and left running afterwards).",
             "Serving on http://localhost:<port>/ (Ctrl-C stops it).",
         },
     .site_url = "https://blog.example"},
    {.name = "EarlierConfigWithoutPasswords",
     .setup_prints = "",
     .build_fails = false,
     .config = Config::kEarlierWithoutPasswords,
     .db_running = false,
     .db_fails = false,
     .lines =
         {
             "Packages: all there.",
             "Built the server (build/blog) in N s.",
             "Settings: filled in DB_PASSWORD and ADMIN_PASSWORD in config/.env; log in at /admin as admin "
             "with "
             "its ADMIN_PASSWORD.",
             "Database: the local MariaDB on 127.0.0.1:3307 (created with the schema and demo content).",
             "Serving on http://localhost:<port>/ (Ctrl-C stops it).",
         },
     .site_url = ""},
    {.name = "BuildFails",
     .setup_prints = "",
     .build_fails = true,
     .config = Config::kNone,
     .db_running = false,
     .db_fails = false,
     .lines =
         {
             "Packages: all there.",
             "Building the server failed; the build said:",
             "-- The CXX compiler identification is GNU 12.2.0",
             "lib/x88.cpp:1:1: error: 'broken' was not declared in this scope",
             "gmake: *** [Makefile:146: all] Error 2",
         },
     .site_url = std::nullopt},
    {.name = "DatabaseRefusesTheLogin",
     .setup_prints = "",
     .build_fails = false,
     .config = Config::kEarlier,
     .db_running = false,
     .db_fails = true,
     .lines =
         {
             "Packages: all there.",
             "Built the server (build/blog) in N s.",
             "Database: the local MariaDB failed:",
             "The local MariaDB refused the login of config/.env: Access denied for user 'blog'",
             // It was started for this run, so it is stopped with it.
             "Stopped the local MariaDB.",
         },
     .site_url = std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, RunScript, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// On a terminal the build's line shows how far it has got, rewritten in
// place, each figure once; the stage's last word replaces it.
TEST_F(StandInTree, OnATerminalTheBuildLineShowsItsProgress) {
  const Scenario& build_fails = kScenarios[3];  // nothing is served
  ASSERT_EQ(build_fails.name, "BuildFails");
  Lay(build_fails);
  deploytest::Child run(root_, {"/usr/bin/script", "-qec", "bash scripts/run", "/dev/null"},
                        root_ / "run.log");
  EXPECT_EQ(run.Wait(60s), 1) << run.Log();
  constexpr std::string_view kRewrite = "\r\x1b[K";
  std::string expected;
  for (const char* line : {"Building the server...", "Building the server: 3%", "Building the server: 17%",
                           "Building the server: 42%", "Building the server: 88%",
                           "Building the server failed; the build said:"})
    expected += std::string(kRewrite) + line;
  EXPECT_NE(run.Log().find(expected), std::string::npos) << run.Log();
}

}  // namespace
