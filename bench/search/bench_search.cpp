// The load half of bench/search (see ./run, which starts MariaDB and the
// server and passes their addresses): one-word, two-word and phrase queries
// asked of the server's "/search" and, as the reference, of MariaDB's
// FULLTEXT index (MATCH ... AGAINST in natural language mode on title and
// body, the ten best), each by `connections` clients in closed loops for
// `seconds`: queries per second, p50 and p99, and the ratios. Then a table
// of 20 Russian queries, each with the articles it should find (those of one
// title, or of one tag): whether the first ten results of each side hold
// one of them.
//
// Usage: bench_search PORT DB_PORT DB_NAME DB_USER DB_PASSWORD [SECONDS] [CONNECTIONS]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/context/context.h"
#include "lib/mysql/db.h"
#include "lib/text/percent.h"
#include "tests/support/http/client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Words and phrases of the generated blog (bench/data): its titles, tags
// and the sentences of its bodies, some in other forms than written there.
const std::vector<std::string> kOneWord = {"сервер",       "соединений",    "кэширует",    "блокировки",
                                           "шаблонизатор", "профилировщик", "аллокаторы",  "компилятора",
                                           "ошибок",       "индексы",       "планировщик", "балансировщик",
                                           "потоки",       "почта",         "кавычки",     "собеседований",
                                           "заголовков",   "памяти",        "отладчик",    "очередь"};
const std::vector<std::string> kTwoWords = {
    "пул соединений",    "кэш страниц",   "рабочий поток", "медленный клиент", "ответ клиенту",
    "файл настроек",     "очередь задач", "буфер вывода",  "индексы InnoDB",   "часовые пояса",
    "тесты моков",       "сборка CMake",  "разбор ошибок", "ревью кода",       "память процесса",
    "парсер заголовков", "сборщик логов", "цикл событий",  "почтовый клиент",  "метку времени"};
// The quotes are part of the query and reach "/search" as typed; the FULLTEXT side gets the same
// words without them.
const std::vector<std::string> kPhrases = {
    "\"пул соединений\"", "\"кэш страниц\"",    "\"под нагрузкой\"",   "\"без лишних копий\"",
    "\"ответ клиенту\"",  "\"список статей\"",  "\"на горячем пути\"", "\"в худшем случае\"",
    "\"очередь задач\"",  "\"время ответа\"",   "\"ключ кэша\"",       "\"тело запроса\"",
    "\"код возврата\"",   "\"открытые файлы\"", "\"текст статьи\"",    "\"результат запроса\"",
    "\"файл настроек\"",  "\"набор тегов\"",    "\"буфер вывода\"",    "\"дерево шаблона\""};

// A query and the articles it should find: an SQL condition on article `a`.
struct Expected {
  std::string query;
  // Pasted as text behind an AND in main's query, so it has to be a complete condition; one with
  // an OR needs its own parentheses.
  std::string articles;
};
// The totals "of 20" and the target of 18 are written out in main, so adding or removing a row
// here means changing them there too.
const std::vector<Expected> kTable = {
    {"пулы соединений мифы", "a.title = 'Пул соединений с MariaDB: мифы и факты'"},
    {"кэша страниц чек-листы", "a.title = 'Кэш страниц: чек-лист'"},
    {"профилированию под нагрузкой ошибки", "a.title = 'Профилирование под нагрузкой: разбор ошибок'"},
    {"тестов без моков мифы", "a.title = 'Тесты без моков: мифы и факты'"},
    {"индексов InnoDB собеседования", "a.title = 'Индексы в InnoDB: вопросы с собеседований'"},
    {"\"своими руками\" чек-лист", "a.title = 'HTTP-сервер своими руками: чек-лист'"},
    {"потоками и блокировками медленно", "a.title = 'Потоки и блокировки: почему это медленно'"},
    {"сборки CMake продакшена", "a.title = 'Сборка с CMake: с нуля до продакшена'"},
    {"разбора UTF-8 заметки", "a.title = 'Разбор UTF-8: заметки на полях'"},
    {"аллокаторов проекта", "a.title LIKE 'std::vector<T> & аллокаторы: опыт одного проекта'"},
    {"ёлочки кавычки мифы", "a.title LIKE 'Кавычки%ёлочки%: мифы и факты'"},
    {"почты SMTP ошибки", "a.title = 'Почта через SMTP: разбор ошибок'"},
    {"датами и часовыми поясами", "a.title LIKE 'Даты и часовые пояса:%'"},
    {"логов читать", "a.title LIKE 'Логи, которые можно читать:%'"},
    {"безопасных форм стоит", "a.title = 'Безопасные формы: когда не стоит'"},
    {"памяти процесса быстрее", "a.title = 'Память процесса: быстрее в два раза'"},
    {"ревью кода \"мифы и факты\"", "a.title = 'Ревью кода: мифы и факты'"},
    {"асинхронного ввода-вывода", "a.title LIKE 'Асинхронный ввод-вывод на Asio:%'"},
    {"экранированием шаблонов", "a.title LIKE 'Шаблоны и контекстное экранирование:%'"},
    {"производительность",
     "a.id IN (SELECT at.article_id FROM article_tag at JOIN tag t ON t.id = at.tag_id WHERE t.url = "
     "'performance')"},
};

// There is no ORDER BY because a natural language MATCH in the WHERE clause already returns rows
// by falling relevance; LIMIT then keeps the best ten.
constexpr std::string_view kFulltext =
    "SELECT url FROM article WHERE is_active = 1 AND MATCH (title, text) AGAINST (? IN NATURAL LANGUAGE "
    "MODE) LIMIT 10";

// The query goes into a raw request line, where an unescaped blank would end the target early.
std::string SearchTarget(const std::string& query) { return "/search?q=" + text::EscapePathSegment(query); }

// What MariaDB's natural language mode gets: the words, no quotes (it
// knows phrases only in boolean mode).
std::string Unquoted(std::string query) {
  std::erase(query, '"');
  return query;
}

// The slugs of the results on a search page, in order.
std::vector<std::string> Found(const std::string& body) {
  std::vector<std::string> slugs;
  // Tied to the exact markup of the results page. If that heading changes, nothing is found and
  // each query of the table counts as a miss, with no error.
  const std::string_view head = "<h2 class=\"search-result__title\"><a href=\"/article/";
  for (std::size_t at = body.find(head); at != std::string::npos; at = body.find(head, at + 1)) {
    const std::size_t from = at + head.size();
    // The slug runs up to the quote that closes the href: `/article/abc">` gives abc. It is later
    // compared with article.url, so both must be written alike.
    slugs.push_back(body.substr(from, body.find('"', from) - from));
  }
  return slugs;
}

// `text` and blanks up to `width` characters (UTF-8).
std::string Padded(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character:
  // "кэш" is 6 bytes but 3 characters. printf's own width counts bytes and would misalign Cyrillic
  // rows.
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return text + std::string(chars < width ? width - chars : 0, ' ');
}

// The milliseconds are those of p50 and p99; qps is queries per second. All stay zero when no
// query was timed.
struct Figures {
  double qps = 0, p50 = 0, p99 = 0;  // milliseconds
  std::size_t failures = 0;
};

// Runs `ask(client, i)` (the i-th query of a client; true when it was
// answered) in `connections` closed loops for `seconds`.
template <class Ask>
Figures Load(int connections, int seconds, Ask ask) {
  // One vector for each client, all created before the threads start, so every thread appends to
  // its own without a lock.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
  std::atomic<std::size_t> failures{0};
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      std::vector<double>& mine = latencies[static_cast<std::size_t>(c)];
      // Clients start 7 queries apart so that they do not ask the same one in step: with 20
      // queries, client 1 begins at 7, client 2 at 14 and client 3 at 21 % 20 = 1.
      for (std::size_t i = static_cast<std::size_t>(c) * 7;; ++i) {
        const auto start = Clock::now();
        // The deadline is looked at only between queries, so one already under way is finished and
        // counted.
        if (start >= until) return;
        if (!ask(c, i)) failures.fetch_add(1);
        // Failed queries are timed as well, so they weigh on qps and the percentiles; the failure
        // count shows when the figures are not to be relied on.
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  // Only after the joins may the vectors be read, since the threads write them unlocked.
  for (std::thread& t : clients) t.join();
  std::vector<double> all;
  for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.failures = failures.load();
  if (all.empty()) return f;
  f.qps = static_cast<double>(all.size()) / seconds;
  // Percentiles are picked by index from the sorted samples, without interpolation: of 200
  // samples, p50 is number 100 and p99 number 198, counted from 0.
  f.p50 = all[all.size() / 2];
  f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

std::vector<std::string> FulltextTop(mysql::DB& db, const std::string& query) {
  std::vector<std::string> urls;
  auto rows = db.Query(context::Background(), kFulltext, Unquoted(query));
  // A failed query looks the same as one without results, so the table shows "no" for it and not
  // an error.
  if (!rows) return urls;
  while (rows->Next()) {
    std::string url;
    if (rows->Scan(url)) urls.push_back(std::move(url));
  }
  return urls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: bench_search PORT DB_PORT DB_NAME DB_USER DB_PASSWORD [SECONDS] [CONNECTIONS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  mysql::Config config;
  config.Host = "127.0.0.1";
  config.Port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  config.DBName = argv[3];
  config.User = argv[4];
  config.Password = argv[5];
  // Both numbers have to be positive: the query count is divided by seconds, and connections sizes
  // the pool and the list of clients.
  const int seconds = argc > 6 ? std::atoi(argv[6]) : 10;
  const int connections = argc > 7 ? std::atoi(argv[7]) : 8;

  mysql::Options options;
  // At least one connection for each client thread, so that the FULLTEXT figures do not include
  // waiting for a free one. The idle limit equals the open limit to let connections stay open
  // between queries.
  options.MaxOpenConns = static_cast<std::size_t>(connections) + 2;
  options.MaxIdleConns = options.MaxOpenConns;
  auto db = mysql::Open(config, options);
  if (!db) {
    std::fprintf(stderr, "bench_search: %s\n", db.error().Text().c_str());
    return 1;
  }

  std::printf("%d clients each, %d s per run; milliseconds\n", connections, seconds);
  std::printf("%-10s | %9s %7s %7s | %9s %7s %7s | %10s %10s\n", "queries", "/search/s", "p50", "p99",
              "FULLTEXT/s", "p50", "p99", "qps ratio", "p99 ratio");
  bool failed = false;
  double twoWordP99Ratio = 0;
  const struct {
    const char* name;
    const std::vector<std::string>* queries;
  } sets[] = {{"one word", &kOneWord}, {"two words", &kTwoWords}, {"phrase", &kPhrases}};
  // The two sides are loaded one after the other, as Load joins its threads before it returns, so
  // they do not compete for the CPU within a set.
  for (const auto& set : sets) {
    const std::vector<std::string>& queries = *set.queries;
    std::vector<std::unique_ptr<testsupport::HttpConnection>> conns;
    for (int c = 0; c < connections; ++c)
      conns.push_back(std::make_unique<testsupport::HttpConnection>(port));
    const Figures server = Load(connections, seconds, [&](int c, std::size_t i) {
      // Client c uses only conns[c], which is why the connections need no lock. Each one is kept
      // for the whole run, and the response has to be read before the next request is sent.
      testsupport::HttpConnection& conn = *conns[static_cast<std::size_t>(c)];
      conn.Send("GET " + SearchTarget(queries[i % queries.size()]) + " HTTP/1.1\r\nHost: bench\r\n\r\n");
      const auto r = conn.Read();
      return r && r->status == 200;
    });
    const Figures fulltext = Load(connections, seconds, [&](int, std::size_t i) {
      auto rows = (*db)->Query(context::Background(), kFulltext, Unquoted(queries[i % queries.size()]));
      if (!rows) return false;
      // Reads every row, so the time covers the whole result and an error in the middle of it
      // shows up in Err(), which converts to true when there was none.
      while (rows->Next()) {
      }
      return static_cast<bool>(rows->Err());
    });
    // Both ratios are /search over FULLTEXT, so a higher one is better for qps and a lower one for
    // p99: 3 ms against 12 ms prints 0.25.
    std::printf("%-10s | %9.0f %7.2f %7.2f | %9.0f %7.2f %7.2f | %10.2f %10.2f\n", set.name, server.qps,
                server.p50, server.p99, fulltext.qps, fulltext.p50, fulltext.p99, server.qps / fulltext.qps,
                server.p99 / fulltext.p99);
    // The remaining sets still run; the failure only decides the exit code at the end.
    if (server.failures || fulltext.failures) {
      std::printf("  failures: /search %zu, FULLTEXT %zu\n", server.failures, fulltext.failures);
      failed = true;
    }
    // Of the three sets, only the two-word one has a speed target.
    if (set.queries == &kTwoWords) twoWordP99Ratio = server.p99 / fulltext.p99;
  }

  std::printf("\n20 Russian queries: is one of the expected articles among the first ten?\n");
  std::printf("%s %8s %8s %9s\n", Padded("query", 40).c_str(), "expected", "/search", "FULLTEXT");
  int serverFound = 0, fulltextFound = 0;
  testsupport::HttpConnection conn(port);
  for (const Expected& e : kTable) {
    std::set<std::string> expected;
    // The expected slugs are looked up in the database on each run, so the table names titles and
    // tags and does not depend on how slugs are made.
    auto rows = (*db)->Query(context::Background(),
                             "SELECT a.url FROM article a WHERE a.is_active = 1 AND " + e.articles);
    if (rows) {
      while (rows->Next()) {
        std::string url;
        if (rows->Scan(url)) expected.insert(std::move(url));
      }
    }
    conn.Send("GET " + SearchTarget(e.query) + " HTTP/1.1\r\nHost: bench\r\n\r\n");
    const auto page = conn.Read();
    // No response counts as no results, and the status is not looked at: a page without result
    // headings is a miss.
    const std::vector<std::string> server = page ? Found(page->body) : std::vector<std::string>{};
    const std::vector<std::string> fulltext = FulltextTop(**db, e.query);
    // One expected article among the results is enough, whatever its place and however many others
    // were expected.
    const auto hit = [&](const std::vector<std::string>& top) {
      return std::any_of(top.begin(), top.end(),
                         [&](const std::string& url) { return expected.contains(url); });
    };
    const bool s = hit(server), f = hit(fulltext);
    serverFound += s;
    fulltextFound += f;
    std::printf("%s %8zu %8s %9s\n", Padded(e.query, 40).c_str(), expected.size(), s ? "yes" : "no",
                f ? "yes" : "no");
    // An empty set means the condition matches no active article, so the table and the generated
    // data disagree. That fails the run, since neither side could have scored.
    if (expected.empty()) failed = true;
  }
  std::printf("found in the first ten: /search %d of 20 (target >= 18), FULLTEXT %d of 20\n", serverFound,
              fulltextFound);
  std::printf("two-word p99, /search / FULLTEXT: %.2f (target <= 0.33)\n", twoWordP99Ratio);
  // All three must hold: 18 hits, strictly more hits than FULLTEXT, and a p99 of at most a third.
  // The limit is the exact 1/3, not the printed 0.33, so 4 ms against 12 ms still passes.
  const bool met = serverFound >= 18 && serverFound > fulltextFound && twoWordP99Ratio <= 1.0 / 3;
  std::printf("targets %s\n", met ? "met" : "NOT met");
  // Exit codes: 0 when the targets are met, 3 when they are missed, 1 when queries failed or a
  // table row matched nothing. Failure goes first, because the figures then prove nothing either
  // way; 2 is kept for wrong usage.
  return failed ? 1 : (met ? 0 : 3);
}
