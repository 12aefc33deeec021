// The site in a real browser: headless chromium, driven by the playwright-core
// scripts in tests/browser, against the real server over a throwaway
// database. Each test runs one script with node and passes when it exits 0;
// a missing node, chromium or playwright-core fails the test with the reason.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cmd/app/site_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kScripts = fs::path(BLOG_SOURCE_DIR) / "tests" / "browser";
// Kept after the run; CI keeps the build folder's screenshots as artifacts.
const fs::path kScreenshots = fs::path(BLOG_BINARY_DIR) / "browser-screenshots";
// The scripts bound themselves at 240 s; this catches a node that hangs anyway.
constexpr std::chrono::seconds kScriptLimit{300};

// Published articles with illustrations that exist under web/img, and tags
// used by them, so that every page the scripts open has real content.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, meta_desc, is_active) VALUES
 (1, 'errors-as-values', '2024-03-02 09:15:00', 'Ошибки как значения',
  '<p>Функция, которая может не сработать, возвращает либо результат, либо ошибку.</p><h2>Зачем</h2><p>Так сбой виден в сигнатуре и его нельзя случайно пропустить.</p><pre><code>auto user = store.Find(id);\nif (!user) return user.error();</code></pre>',
  'Почему результат или ошибка в одном значении удобнее исключений.', '/img/expected.svg', 'ошибки, expected', 'Ошибки как значения в C++', 1),
 (2, 'connection-pool', '2024-04-18 18:40:00', 'Пул соединений с базой',
  '<p>Соединение с базой дорого открывать, поэтому их держат открытыми и раздают по очереди.</p><ul><li>предел числа соединений;</li><li>проверка перед выдачей.</li></ul>',
  'Как держать соединения открытыми и не упереться в предел сервера.', '/img/pool.svg', NULL, NULL, 1),
 (3, 'full-text-search', '2024-06-07 12:00:00', 'Поиск по статьям',
  '<p>Полнотекстовый индекс находит статьи по словам из текста.</p><blockquote><p>Сначала измерьте, потом ускоряйте.</p></blockquote>',
  NULL, '/img/search.svg', 'поиск', 'Полнотекстовый поиск', 1),
 (4, 'wide-blocks', '2024-01-10 08:00:00', 'Широкие блоки',
  '<p>Строка кода и таблица шире экрана телефона.</p><pre><code>const std::string description = DescribeTheSetting(settings.cacheMaxMB, settings.cacheCheckSeconds, settings.dbMaxOpenConns);</code></pre><table><thead><tr><th>Настройка</th><th>По умолчанию</th><th>Что значит</th><th>Пример</th></tr></thead><tbody><tr><td>CACHE_MAX_MB</td><td>64</td><td>верхняя граница кэша страниц в мебибайтах</td><td>CACHE_MAX_MB=128</td></tr><tr><td>DB_MAX_OPEN_CONNS</td><td>64</td><td>сколько соединений с базой открыто сразу</td><td>DB_MAX_OPEN_CONNS=16</td></tr></tbody></table>',
  'Код и таблица, которые прокручиваются вбок.', '/img/expected.svg', NULL, NULL, 1);
INSERT INTO tag (id, tag, url) VALUES (1, 'C++', 'cpp'), (2, 'Базы данных', 'db'), (3, 'Архитектура', 'design');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (1, 3), (2, 2), (2, 1), (3, 2), (4, 1);
)sql";

// The executable `name` in the first PATH directory that has it.
std::optional<fs::path> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Why the browser scripts cannot run here, or "" when they can.
std::string MissingTools() {
  std::string missing;
  if (!OnPath("node")) missing += "node is not on PATH; ";
  if (!OnPath("chromium")) missing += "chromium is not on PATH; ";
  for (const char* package : {"playwright-core", "axe-core"}) {
    if (!fs::exists(kScripts / "node_modules" / package / "package.json"))
      missing += (kScripts / "node_modules" / package).string() + " is missing; ";
  }
  if (!missing.empty()) missing += "run scripts/setup";
  return missing;
}

struct ScriptResult {
  std::optional<int> status;  // the exit status; none when killed or ended by a signal
  std::string output;         // standard output and error, interleaved
};

// Runs `node <script>` with `settings` added to this process's environment,
// its output captured, in a process group of its own so that a script still
// running after `limit` is killed together with its browser.
ScriptResult RunNode(const std::string& script, const std::map<std::string, std::string>& settings,
                     std::chrono::milliseconds limit) {
  ScriptResult result;
  char output_name[] = "/tmp/blog-browser-XXXXXX";
  int output = ::mkstemp(output_name);
  if (output < 0) return {std::nullopt, "cannot create a file for the script's output"};
  ::unlink(output_name);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (!settings.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [key, value] : settings) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string node = OnPath("node").value_or("node").string();
  std::string script_path = (kScripts / script).string();
  std::vector<char*> argv{node.data(), script_path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, node.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ::close(output);
    return {std::nullopt, "cannot start " + node + ": " + std::strerror(spawned)};
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(pid, &wait_status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-pid, SIGKILL);  // the browser too, should it outlive node
  if (!ended) {
    ::waitpid(pid, &wait_status, 0);
    result.output = "killed after " + std::to_string(limit.count()) + " ms\n";
  } else if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.output = "ended by signal " + std::to_string(WTERMSIG(wait_status)) + "\n";
  }

  ::lseek(output, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  ::close(output);
  return result;
}

std::string RandomPassword() {
  std::random_device random;
  std::string password;
  for (int i = 0; i < 4; ++i) {
    std::ostringstream part;
    part << std::hex << random();
    password += part.str();
  }
  return password;
}

class Browser : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    env["ADMIN_USER"] = "admin";
    env["ADMIN_PASSWORD"] = RandomPassword();
    Sql(kContent);
  }

  // Runs the script against the started server and expects it to pass, the
  // server to stay up and no failure mail to have gone out.
  void ExpectScriptPasses(const std::string& script) {
    std::string missing = MissingTools();
    ASSERT_TRUE(missing.empty()) << "cannot run the browser check: " << missing;
    Start();
    ScriptResult run = RunNode(script,
                               {
                                   {"BLOG_BASE_URL", "http://127.0.0.1:" + std::to_string(port)},
                                   {"BLOG_ADMIN_USER", env["ADMIN_USER"]},
                                   {"BLOG_ADMIN_PASSWORD", env["ADMIN_PASSWORD"]},
                                   {"BLOG_SCREENSHOT_DIR", kScreenshots.string()},
                               },
                               kScriptLimit);
    EXPECT_EQ(run.status, 0) << script << " failed:\n" << run.output;
    EXPECT_TRUE(blog->Running()) << blog->Stderr();
    for (const smtptest::Mail& mail : MailsAfter(0)) ADD_FAILURE() << "failure mail sent:\n" << mail.data;
  }
};

TEST_F(Browser, PublicPagesLoadCleanlyAtDesktopAndPhoneWidths) { ExpectScriptPasses("site.mjs"); }

TEST_F(Browser, TagAdministrationAndThePublicPagesFollowing) { ExpectScriptPasses("admin.mjs"); }

}  // namespace
