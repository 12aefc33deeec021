/*
 * Builds the benchmarks' blog in memory from fixed word lists and one seeded Random that the
 * helpers share by reference. Generate first picks the hidden articles and those lacking a column,
 * then makes the articles one after another. Each draw moves the generator on, so the order of
 * draws is part of the result: a draw or list entry added, removed or moved changes the data.
 * Publish times are filled in last, once the final date is known. PublishedPreviews and Summary
 * only read a finished data set.
 */
#include "bench/data/data_set.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string_view>

#include "bench/data/random.h"

namespace benchdata {
namespace {

constexpr std::uint64_t kSeed = 20240521;

using Words = std::string_view;

constexpr std::array<Words, 24> kSubjects = {
    "сервер",        "пул соединений", "кэш страниц",     "компилятор",        "планировщик",
    "каждый запрос", "этот код",       "шаблонизатор",    "обработчик ошибок", "хороший тест",
    "профилировщик", "рабочий поток",  "индекс по дате",  "запрос к базе",     "парсер заголовков",
    "аллокатор",     "сборщик логов",  "наш сервис",      "медленный клиент",  "балансировщик",
    "цикл событий",  "отладчик",       "почтовый клиент", "каждая страница"};
constexpr std::array<Words, 20> kVerbs = {"читает",    "проверяет",  "возвращает", "сохраняет", "разбирает",
                                          "ускоряет",  "упрощает",   "замедляет",  "ломает",    "обходит",
                                          "кэширует",  "отправляет", "копирует",   "собирает",  "экранирует",
                                          "сортирует", "теряет",     "ожидает",    "повторяет", "измеряет"};
constexpr std::array<Words, 24> kObjects = {"строку из базы",        "ответ клиенту",
                                            "заголовки запроса",     "всю страницу целиком",
                                            "список статей",         "подготовленное выражение",
                                            "буфер вывода",          "дерево шаблона",
                                            "очередь задач",         "результат запроса",
                                            "файл настроек",         "набор тегов",
                                            "текст статьи",          "адрес картинки",
                                            "соединение с MariaDB",  "каждый байт UTF-8",
                                            "время ответа",          "код возврата",
                                            "открытые файлы",        "половину памяти",
                                            "метку времени",         "ключ кэша",
                                            "письмо администратору", "тело запроса"};
constexpr std::array<Words, 16> kTails = {
    "за одну операцию",       "без лишних копий", "под нагрузкой",           "в каждом потоке",
    "ещё до первого запроса", "на горячем пути",  "только при промахе кэша", "с запасом по времени",
    "в худшем случае",        "почти бесплатно",  "раз в несколько секунд",  "на каждом шаге",
    "быстрее, чем кажется",   "при любой ошибке", "в два раза дольше",       "без единой блокировки"};
// The entries carry their own trailing space, since Sentence appends the subject directly after
// them.
constexpr std::array<Words, 10> kOpeners = {"Впрочем, ", "На практике ", "Поэтому ",         "Кроме того, ",
                                            "Обычно ",   "Иногда ",      "Как ни странно, ", "Заметим, что ",
                                            "Сначала ",  "В итоге "};
constexpr std::array<Words, 14> kHeadings = {"Зачем это нужно",
                                             "Как это устроено",
                                             "Подводные камни",
                                             "Измеряем",
                                             "Что получилось",
                                             "Пример",
                                             "Альтернативы",
                                             "Выводы",
                                             "Где ошибиться проще всего",
                                             "Шаг за шагом",
                                             "Немного теории",
                                             "Что делать с ошибками",
                                             "Цифры до и после",
                                             "Что осталось за кадром"};
constexpr std::array<Words, 10> kInfinitives = {"проверять",    "закрывать",     "измерять",   "кэшировать",
                                                "логировать",   "не копировать", "возвращать", "считать",
                                                "ограничивать", "сравнивать"};

// Code as it appears in an editor; escaped for HTML when put into a body.
// Quotes and backslashes exercise the SQL escaping.
constexpr std::array<Words, 8> kCode = {
    "std::expected<Article, Error> Find(std::string_view url) {\n"
    "  if (url.empty()) return std::unexpected(Error{\"пустой адрес\"});\n"
    "  return repo.GetByURL(ctx, std::string(url));\n"
    "}",
    "SELECT id, url, title FROM article\n"
    "WHERE is_active = 1 AND title LIKE 'C++%'\n"
    "ORDER BY publish_time DESC LIMIT 3;",
    "for (const auto& [key, value] : cache) {\n"
    "  std::printf(\"%s -> %zu\\n\", key.c_str(), value.size());\n"
    "}",
    "$ wrk -t4 -c64 -d10s http://127.0.0.1:8080/\n"
    "$ grep -c 'ошибка' /var/log/blog.log",
    "std::string Escape(std::string_view in) {\n"
    "  std::string out;\n"
    "  for (char c : in) {\n"
    "    if (c == '\\\\' || c == '\\'') out += '\\\\';\n"
    "    out += c;\n"
    "  }\n"
    "  return out;\n"
    "}",
    "template <typename T>\n"
    "concept Record = std::is_aggregate_v<T> && !std::is_array_v<T>;",
    "if (a < b && b > c) {\n"
    "  throw std::logic_error(\"так не бывает\");\n"
    "}",
    "UPDATE tag SET tag = 'Веб & сети', url = 'web' WHERE id = 3;"};

struct Topic {
  Words title;
  Words slug;
};
constexpr std::array<Topic, 20> kTopics = {{
    {"Пул соединений с MariaDB", "connection-pool"},
    {"std::expected на практике", "std-expected"},
    {"Кэш страниц", "page-cache"},
    {"Шаблоны и контекстное экранирование", "template-escaping"},
    {"Асинхронный ввод-вывод на Asio", "asio"},
    {"Профилирование под нагрузкой", "profiling"},
    {"Тесты без моков", "tests-without-mocks"},
    {"Индексы в InnoDB", "innodb-indexes"},
    {"HTTP-сервер своими руками", "http-server"},
    {"Потоки и блокировки", "threads-and-locks"},
    {"Сборка с CMake", "cmake"},
    {"Разбор UTF-8", "utf8"},
    {"std::vector<T> & аллокаторы", "vector-allocators"},
    {"Кавычки \"прямые\" и «ёлочки»", "quotes"},
    {"Почта через SMTP", "smtp"},
    {"Даты и часовые пояса", "dates"},
    {"Логи, которые можно читать", "logs"},
    {"Безопасные формы", "forms"},
    {"Память процесса", "process-memory"},
    {"Ревью кода", "code-review"},
}};
struct Aspect {
  Words title;
  Words slug;
};
constexpr std::array<Aspect, 12> kAspects = {{
    {"что может пойти не так", "pitfalls"},
    {"разбор ошибок", "mistakes"},
    {"быстрее в два раза", "twice-as-fast"},
    {"заметки на полях", "notes"},
    {"«правильный» способ", "the-right-way"},
    {"опыт одного проекта", "case-study"},
    {"мифы и факты", "myths"},
    {"с нуля до продакшена", "from-scratch"},
    {"вопросы с собеседований", "interview"},
    {"чек-лист", "checklist"},
    {"почему это медленно", "why-slow"},
    {"когда не стоит", "when-not-to"},
}};

struct TagName {
  Words name;
  Words slug;
};
// A tag's id is its position here plus one; Generate relies on that both when it lists the tags
// and when it looks a name up by id.
constexpr std::array<TagName, 10> kTags = {{
    {"C++", "cpp"},
    {"Базы данных", "databases"},
    {"Веб", "web"},
    {"Алгоритмы", "algorithms"},
    {"Linux", "linux"},
    {"Сети", "networking"},
    {"Тестирование", "testing"},
    {"Производительность", "performance"},
    {"Безопасность", "security"},
    {"Инструменты", "tools"},
}};

// The first letter in upper case; the word lists hold lower-case Cyrillic
// (two UTF-8 bytes a letter) or ASCII.
std::string Capitalized(Words w) {
  std::string s(w);
  // The letters а..п keep their lead byte D0 and move down by 0x20; р..я change their lead byte
  // from D1 to D0. So с, D1 81, becomes С, D0 A1. The letter ё, D1 91, lies outside both ranges
  // and stays as it is.
  if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xD0) {
    unsigned char c = static_cast<unsigned char>(s[1]);
    if (c >= 0xB0 && c <= 0xBF) s[1] = static_cast<char>(c - 0x20);  // а..п
  } else if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xD1) {
    unsigned char c = static_cast<unsigned char>(s[1]);
    if (c >= 0x80 && c <= 0x8F) {  // р..я
      s[0] = static_cast<char>(0xD0);
      s[1] = static_cast<char>(c + 0x20);
    }
  } else if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') {
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
  }
  return s;
}

std::size_t Characters(std::string_view s) {
  // Counts the bytes that are not of the form 10xxxxxx, since a UTF-8 character has exactly one
  // such byte, its first: "кэш" is 6 bytes and 3 characters.
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Sentence(Random& rng) {
  std::string s;
  // One sentence in three begins with an opener, three in four have a tail and one in ten ends
  // with an exclamation mark. Each piece is appended in its own statement, which fixes the order
  // of the draws.
  if (rng.Between(0, 2) == 0) {
    s += rng.Pick(kOpeners);
    s += rng.Pick(kSubjects);
  } else {
    s += Capitalized(rng.Pick(kSubjects));
  }
  s += ' ';
  s += rng.Pick(kVerbs);
  s += ' ';
  s += rng.Pick(kObjects);
  if (rng.Between(0, 3) != 0) {
    s += ' ';
    s += rng.Pick(kTails);
  }
  s += rng.Between(0, 9) == 0 ? "!" : ".";
  return s;
}

std::string HtmlEscaped(Words code) {
  std::string out;
  // Quotes stay as they are, which is enough for text between tags but not for an attribute value.
  // A single pass over the input keeps the & of an inserted entity from being escaped again.
  for (char c : code) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

std::string Paragraph(Random& rng) {
  std::string p = "<p>";
  for (int i = 0, n = rng.Between(2, 4); i < n; ++i) {
    if (i) p += ' ';
    p += Sentence(rng);
  }
  return p + "</p>\n";
}

std::string List(Random& rng) {
  std::string l = rng.Between(0, 1) ? "<ul>" : "<ol>";
  // The closing tag is chosen while l still holds just the opening tag; once an item is added the
  // comparison would no longer match.
  const std::string close = l == "<ul>" ? "</ul>\n" : "</ol>\n";
  for (int i = 0, n = rng.Between(3, 5); i < n; ++i) {
    l += "<li>";
    l += rng.Pick(kInfinitives);
    l += ' ';
    l += rng.Pick(kObjects);
    l += "</li>";
  }
  return l + close;
}

std::string Code(Random& rng) { return "<pre><code>" + HtmlEscaped(rng.Pick(kCode)) + "</code></pre>\n"; }

// The generator is drawn from in separate statements: the order in which
// the operands of one expression are evaluated is not fixed.
std::string Figure(Random& rng, const std::string& slug, int n) {
  const std::string alt = Capitalized(rng.Pick(kObjects));
  const std::string height = std::to_string(rng.Between(240, 480));
  return "<p><img src=\"/img/articles/" + slug + "-" + std::to_string(n) + ".png\" alt=\"" + alt +
         "\" width=\"720\" height=\"" + height + "\"></p>\n";
}

std::string Heading(Random& rng) { return "<h2>" + std::string(rng.Pick(kHeadings)) + "</h2>\n"; }

// A body of 2048 to 5120 bytes: an opening paragraph, one section with a
// heading, a list, code and a picture in some order, then more sections
// until a drawn size is reached, stopping before the limit.
std::string Body(Random& rng, const std::string& slug) {
  constexpr std::size_t kMin = 2048, kMax = 5120;
  const std::size_t target = static_cast<std::size_t>(rng.Between(2300, 4800));
  int figures = 0;
  std::string body = Paragraph(rng);
  std::array<int, 4> first = {0, 1, 2, 3};
  // A Fisher-Yates shuffle written out, because the result of std::shuffle is left to the library
  // and may differ between machines. i runs from 3 down to 1 and swaps with a position from 0 to
  // i, so each of the four kinds stays present once.
  for (std::size_t i = first.size() - 1; i > 0; --i) std::swap(first[i], first[rng.Next() % (i + 1)]);
  auto block = [&](int kind) {
    switch (kind) {
      case 0:
        return Paragraph(rng);
      case 1:
        return List(rng);
      case 2:
        return Code(rng);
      default:
        return Figure(rng, slug, ++figures);
    }
  };
  body += Heading(rng);
  for (int kind : first) body += block(kind);
  while (body.size() < target) {
    // One piece in three is a heading; half of the rest are paragraphs, and list, code and picture
    // share the other half, about one in nine each. The conditional operator evaluates its
    // condition first and then one branch, so the draws keep a fixed order.
    std::string next =
        rng.Between(0, 2) == 0 ? Heading(rng) : block(rng.Between(0, 5) < 3 ? 0 : rng.Between(1, 3));
    // With 4700 bytes written and a block of 500, 5200 would pass the limit of 5120, so the body
    // ends at 4700 even if its target was 4800.
    if (body.size() + next.size() > kMax) break;
    body += next;
  }
  while (body.size() < kMin) body += "<p>" + Sentence(rng) + "</p>\n";
  return body;
}

// 150 to 250 characters of whole sentences.
std::string Preview(Random& rng) {
  const std::size_t target = static_cast<std::size_t>(rng.Between(150, 230));
  std::string p;
  while (Characters(p) < target) {
    std::string next = (p.empty() ? "" : " ") + Sentence(rng);
    // A sentence that would pass 250 characters is dropped. At 160 with a target of 200, one of 95
    // would make 255, so the preview ends at 160. At 140, one of 120 is thrown away and another is
    // drawn, because 150 is not reached yet.
    if (Characters(p) + Characters(next) > 250) {
      if (Characters(p) >= 150) break;
      continue;
    }
    p += next;
  }
  return p;
}

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
std::string DateTime(long days, int hour, int minute) {
  // Counts from 0000-03-01 instead, so that a year starts in March and its leap day comes last.
  // Day 18997 becomes 738465: era 5, day 7980 of the era, year 21 of it, day 310 of that year,
  // month 10 counted from March, which gives 2022-01-05.
  days += 719468;
  // An era is 400 years or 146097 days, after which the calendar repeats. The division rounds
  // toward zero, so the shifted count must not be negative.
  const long era = days / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2);
  char out[80];
  // Zero-padded fields of fixed width make the text sort in order of time, which PublishedPreviews
  // relies on.
  std::snprintf(out, sizeof out, "%04ld-%02ld-%02ld %02d:%02d:00", y, m, d, hour, minute);
  return out;
}

mysql::NullString Valid(std::string s) { return {std::move(s), true}; }

}  // namespace

DataSet Generate(int published) {
  published = std::clamp(published, kMinPublished, kMaxPublished);
  Random rng(kSeed);
  DataSet data;
  for (std::size_t i = 0; i < kTags.size(); ++i)
    data.Tags.push_back(
        {static_cast<std::int64_t>(i + 1), std::string(kTags[i].name), std::string(kTags[i].slug)});

  const int total = published + HiddenFor(published);
  // Holds positions from 0, not ids: position i becomes id i + 1. For 100 published articles this
  // is 5 of the 105 positions.
  const std::set<int> hidden = rng.Distinct(total, HiddenFor(published));
  // Among the published ones, a few lack one of the nullable columns.
  auto draw_published = [&](int k) {
    std::set<int> out;
    // Hidden positions are drawn again and the set absorbs repeats, so the loop ends only when k
    // different published ones are found; k must not exceed their number.
    while (static_cast<int>(out.size()) < k) {
      int i = rng.Between(0, total - 1);
      if (!hidden.contains(i)) out.insert(i);
    }
    return out;
  };
  // So many of every 100 published.
  const auto per100 = [published](int n) { return n * published / 100; };
  // The counts are rounded down: 100 published give 3, 4, 5 and 5 articles, 20 give 0, 0, 1 and 1.
  // The four sets are drawn independently, so one article can lack several columns.
  const std::set<int> no_preview = draw_published(per100(3)), no_image = draw_published(per100(4)),
                      no_keywords = draw_published(per100(5)), no_desc = draw_published(per100(5));

  std::set<std::string> slugs;
  long day = 18997;  // 2022-01-05
  struct Moment {
    long day;
    int hour, minute;
  };
  // Kept aside because the shift at the end depends on the last date; entry i belongs to article
  // i.
  std::vector<Moment> moments;
  for (int i = 0; i < total; ++i) {
    const Topic& topic = rng.Pick(kTopics);
    const Aspect& aspect = rng.Pick(kAspects);
    std::string slug = std::string(topic.slug) + "-" + std::string(aspect.slug);
    // 20 topics and 12 aspects make 240 plain slugs, so larger blogs repeat them: the first is
    // asio-notes, the next asio-notes-2, then asio-notes-3. Only the slug is made unique; the
    // title stays the same.
    for (int n = 2; slugs.contains(slug); ++n)
      slug = std::string(topic.slug) + "-" + std::string(aspect.slug) + "-" + std::to_string(n);
    slugs.insert(slug);

    // Every step is at least two days, so dates rise with the ids and no two articles share a
    // publish time.
    day += rng.Between(2, 9);
    models::Article a;
    a.ID = i + 1;
    a.URL = slug;
    a.Title = std::string(topic.title) + ": " + std::string(aspect.title);
    const int hour = rng.Between(8, 21);
    const int minute = rng.Between(0, 59);
    moments.push_back({day, hour, minute});
    a.Text = Body(rng, slug);
    a.PreviewText = Valid(Preview(rng));
    a.IsActive = !hidden.contains(i);
    a.Image = Valid("/img/articles/" + slug + ".jpg");

    // Two to four distinct tags: three on average, about 300 links in all.
    std::set<std::int64_t> tags;
    // n is drawn once; a tag drawn twice leaves the set as it is and the loop goes on. The set
    // also sorts, so links and keywords follow the tag ids, not the order of drawing.
    for (int n = rng.Between(2, 4); static_cast<int>(tags.size()) < n;)
      tags.insert(rng.Between(1, static_cast<int>(kTags.size())));
    std::string keywords;
    for (std::int64_t t : tags) {
      data.Links.push_back({a.ID, t});
      keywords += (keywords.empty() ? "" : ", ") + std::string(kTags[static_cast<std::size_t>(t - 1)].name);
    }
    a.MetaKeywords = Valid(keywords + ", " + std::string(topic.title));
    a.MetaDescription = Valid(Sentence(rng));

    // The values were drawn all the same and are cleared only here, so a missing column does not
    // shift the generator for what comes after it.
    if (no_preview.contains(i)) a.PreviewText = {};
    if (no_image.contains(i)) a.Image = {};
    if (no_keywords.contains(i)) a.MetaKeywords = {};
    if (no_desc.contains(i)) a.MetaDescription = {};
    data.Articles.push_back(std::move(a));
  }
  // A blog larger than 100 articles would reach far into the future, where
  // the server shows nothing: it is moved back to end on 2025-12-31.
  const long shift = std::max(0L, day - 20453);
  // One shift for all keeps the gaps between articles. The usual blog is not moved: 105 steps of
  // at most 9 days end by day 19942, before 20453, so the shift is 0.
  for (std::size_t i = 0; i < moments.size(); ++i)
    data.Articles[i].PublishTime = DateTime(moments[i].day - shift, moments[i].hour, moments[i].minute);
  return data;
}

std::vector<models::ArticlePreview> PublishedPreviews(const DataSet& data) {
  std::vector<models::ArticlePreview> out;
  for (const models::Article& a : data.Articles)
    if (a.IsActive) out.push_back({a.ID, a.URL, a.Title, a.PublishTime, a.PreviewText, a.Image});
  // Compares the times as text, which works because of DateTime's fixed format; entries with equal
  // times would stay in id order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& x, const auto& y) { return x.PublishTime > y.PublishTime; });
  return out;
}

std::string Summary(const DataSet& data) {
  std::size_t published = 0, body_bytes = 0, preview_bytes = 0;
  for (const models::Article& a : data.Articles) {
    published += a.IsActive;
    body_bytes += a.Text.size();
    preview_bytes += a.PreviewText.String.size();
  }
  char out[200];
  std::snprintf(
      out, sizeof out,
      "%zu published + %zu hidden articles, %zu tags, %zu links; bodies %zu bytes, previews %zu bytes",
      published, data.Articles.size() - published, data.Tags.size(), data.Links.size(), body_bytes,
      preview_bytes);
  return out;
}

}  // namespace benchdata
