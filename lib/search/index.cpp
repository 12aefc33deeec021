#include "lib/search/index.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "lib/search/detail/query.h"
#include "lib/search/detail/stemmer.h"
#include "lib/search/detail/stop_words.h"
#include "lib/search/detail/text.h"

namespace search {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGenerationPrefix = "generation-";
constexpr unsigned kMaxWeight = 100;
constexpr std::size_t kMaxLimit = 1000;
// Positions left between fields, so that no phrase spans two of them.
constexpr Xapian::termpos kFieldGap = 100;
// Documents added between two flushes of a build. Xapian keeps pending
// changes in memory: at 10,000 articles flushing every 250 documents
// peaked 73 MiB above the process, every 1,000 96 MiB and 15% faster.
constexpr std::size_t kFlushEvery = 500;
// Words longer than this (in bytes) are not indexed, as in Xapian's term
// generator, nor offered as spellings.
constexpr std::size_t kMaxWordBytes = 64;
// Idle readers a generation keeps for later searches.
constexpr std::size_t kMaxIdleReaders = 64;

error::Error XapianError(std::string_view what, const Xapian::Error& e) {
  return error::Error("search: " + std::string(what) + ": " + e.get_description());
}

// A reader of one generation: a database handle with its query parser.
// Neither may be used by two threads at once, so a reader serves one search
// at a time.
struct Reader {
  explicit Reader(const fs::path& file) : db(file.string()) {
    parser.set_stemmer(detail::MakeStemmer());
    parser.set_stemming_strategy(Xapian::QueryParser::STEM_ALL_Z);
    parser.set_stopper(detail::MakeStopper()->release());
    parser.set_default_op(Xapian::Query::OP_AND);
  }
  Xapian::Database db;
  Xapian::QueryParser parser;
};

// One complete index: its file, its spellings, and the readers idle
// between searches. The file goes when the last search that holds the
// generation ends.
class Snapshot {
 public:
  Snapshot(fs::path file, std::size_t documents, detail::Speller speller)
      : file_(std::move(file)), documents_(documents), speller_(std::move(speller)) {}
  ~Snapshot() {
    idle_.clear();
    std::error_code ignored;
    fs::remove(file_, ignored);
  }

  std::size_t Documents() const { return documents_; }
  const detail::Speller& Speller() const { return speller_; }

  std::unique_ptr<Reader> Acquire() const {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Reader> reader = std::move(idle_.back());
        idle_.pop_back();
        return reader;
      }
    }
    return std::make_unique<Reader>(file_);
  }

  void Release(std::unique_ptr<Reader> reader) const {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleReaders) idle_.push_back(std::move(reader));
  }

 private:
  const fs::path file_;
  const std::size_t documents_;
  const detail::Speller speller_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Reader>> idle_;
};

// A reader borrowed from a generation for one search.
class Lease {
 public:
  explicit Lease(std::shared_ptr<const Snapshot> generation)
      : generation_(std::move(generation)), reader_(generation_->Acquire()) {}
  ~Lease() {
    if (reader_) generation_->Release(std::move(reader_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Reader& operator*() const { return *reader_; }

  // A reader that failed mid-search is not handed to the next one.
  void Discard() { reader_.reset(); }

 private:
  std::shared_ptr<const Snapshot> generation_;
  std::unique_ptr<Reader> reader_;
};

std::string EncodeData(std::int64_t id, std::string_view stored) {
  std::string data(8, '\0');
  auto bits = static_cast<std::uint64_t>(id);
  for (std::size_t i = 0; i < 8; ++i) data[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  data += stored;
  return data;
}

Hit DecodeHit(const std::string& data, double weight) {
  Hit hit;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8 && i < data.size(); ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  hit.id = static_cast<std::int64_t>(bits);
  if (data.size() > 8) hit.stored = data.substr(8);
  hit.weight = weight;
  return hit;
}

bool HasDigit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a finished build made.
struct Built {
  std::size_t documents = 0;
  detail::Speller speller;
};

// The Writer of one build: indexes documents into a new glass database and
// counts their words for the spelling suggestions.
class Builder final : public Writer {
 public:
  Builder(const fs::path& dir, std::stop_token stop)
      : db_(dir.string(), Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC | Xapian::DB_BACKEND_GLASS),
        stop_(std::move(stop)) {
    terms_.set_stemmer(detail::MakeStemmer());
    terms_.set_stemming_strategy(Xapian::TermGenerator::STEM_ALL_Z);
  }

  error::Expected<void> Add(const Document& document) override {
    if (stop_.stop_requested()) return error::Fail(ErrCancelled);
    try {
      Xapian::Document doc;
      terms_.set_document(doc);
      for (const Field& field : document.fields) {
        const std::string text = detail::Normalized(field.text);
        terms_.index_text(text, std::clamp(field.weight, 1u, kMaxWeight));
        terms_.increase_termpos(kFieldGap);
        CountWords(text);
      }
      doc.set_data(EncodeData(document.id, document.stored));
      db_.add_document(doc);
      if (++added_ % kFlushEvery == 0) db_.commit();
    } catch (const Xapian::Error& e) {
      return error::Fail(XapianError("indexing document " + std::to_string(document.id), e));
    }
    return {};
  }

  error::Expected<Built> Finish() {
    if (stop_.stop_requested()) return error::Fail(ErrCancelled);
    try {
      db_.commit();
      db_.close();
    } catch (const Xapian::Error& e) {
      return error::Fail(XapianError("writing the index", e));
    }
    Built built{added_, detail::Speller(spellings_, 1)};
    spellings_.clear();
    return built;
  }

 private:
  void CountWords(std::string_view text) {
    detail::WordReader words(text);
    std::string_view word;
    while (words.Next(word)) {
      if (word.size() > kMaxWordBytes || HasDigit(word)) continue;
      ++spellings_[std::string(word)];
    }
  }

  Xapian::WritableDatabase db_;
  Xapian::TermGenerator terms_;
  std::stop_token stop_;
  std::size_t added_ = 0;
  std::unordered_map<std::string, std::uint32_t> spellings_;
};

}  // namespace

struct Index::State {
  Options options;
  fs::path root;
  bool temporary = false;
  int lockFd = -1;

  mutable std::mutex mutex;  // guards current and generations
  std::shared_ptr<const Snapshot> current;
  std::uint64_t generations = 0;

  std::mutex buildMutex;  // one rebuild at a time
  std::uint64_t nextDir = 0;

  ~State() {
    current.reset();
    if (lockFd >= 0) ::close(lockFd);
    std::error_code ignored;
    if (temporary) fs::remove_all(root, ignored);
  }

  std::shared_ptr<const Snapshot> Current() const {
    std::lock_guard lock(mutex);
    return current;
  }
};

Index::Index(std::unique_ptr<State> state) : state_(std::move(state)) {}
Index::~Index() = default;

error::Expected<std::unique_ptr<Index>> Index::Open(Options options) {
  auto state = std::make_unique<State>();
  std::error_code ec;
  if (options.directory.empty()) {
    std::string pattern = (fs::temp_directory_path(ec) / "search-XXXXXX").string();
    if (ec) return error::Fail("search: no temporary directory: " + ec.message());
    if (::mkdtemp(pattern.data()) == nullptr)
      return error::Fail("search: creating a temporary directory: " + std::string(std::strerror(errno)));
    state->root = pattern;
    state->temporary = true;
  } else {
    state->root = options.directory;
    fs::create_directories(state->root, ec);
    if (ec) return error::Fail("search: creating " + state->root.string() + ": " + ec.message());
    // The directory belongs to one index: a lock keeps a second process
    // from removing generations the first one searches.
    const fs::path lockPath = state->root / "lock";
    state->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (state->lockFd < 0)
      return error::Fail("search: opening " + lockPath.string() + ": " + std::string(std::strerror(errno)));
    if (::flock(state->lockFd, LOCK_EX | LOCK_NB) != 0)
      return error::Fail("search: " + state->root.string() + " is in use by another index");
    // Generations of an earlier process are stale: the index is rebuilt.
    for (const fs::directory_entry& entry : fs::directory_iterator(state->root, ec)) {
      if (entry.path().filename().string().starts_with(kGenerationPrefix)) fs::remove_all(entry.path(), ec);
    }
    if (ec) return error::Fail("search: clearing " + state->root.string() + ": " + ec.message());
  }
  state->options = std::move(options);
  return std::unique_ptr<Index>(new Index(std::move(state)));
}

error::Expected<void> Index::Rebuild(const Source& source, std::stop_token stop) {
  State& s = *state_;
  std::lock_guard build(s.buildMutex);
  const fs::path file = s.root / (std::string(kGenerationPrefix) + std::to_string(++s.nextDir));
  // Written into a directory of tables, then compacted into one file: a
  // build leaves its B-tree blocks about half full, and compaction takes a
  // 10,000-article index from about 110 MB to 65 MB for two seconds of
  // work; as one file, each pooled reader holds one descriptor, not six.
  const fs::path draft = file.string() + ".draft";
  std::error_code ignored;
  fs::remove_all(file, ignored);
  fs::remove_all(draft, ignored);

  auto abandon = [&](error::Error e) -> error::Expected<void> {
    fs::remove_all(draft, ignored);
    fs::remove_all(file, ignored);
    return error::Fail(std::move(e));
  };
  std::shared_ptr<const Snapshot> generation;
  try {
    // The builder is gone (its files closed) before they are kept or removed.
    error::Expected<Built> built = [&]() -> error::Expected<Built> {
      Builder builder(draft, stop);
      ERROR_TRY(source(builder));
      return builder.Finish();
    }();
    if (!built) return abandon(built.error());
    Xapian::Database(draft.string()).compact(file.string(), Xapian::DBCOMPACT_SINGLE_FILE);
    fs::remove_all(draft, ignored);
    auto made = std::make_shared<const Snapshot>(file, built->documents, std::move(built->speller));
    made->Release(made->Acquire());  // opens the files now, not on the first search
    generation = std::move(made);
  } catch (const Xapian::Error& e) {
    return abandon(XapianError("building the index", e));
  }

  std::shared_ptr<const Snapshot> old;
  {
    std::lock_guard lock(s.mutex);
    old = std::exchange(s.current, std::move(generation));
    ++s.generations;
  }
  return {};  // `old` goes here, or with the last search that holds it
}

error::Expected<Results> Index::Search(std::string_view query, Page page) const {
  if (!detail::IsValidUtf8(query)) return error::Fail(ErrInvalidUtf8);
  const std::shared_ptr<const Snapshot> generation = state_->Current();
  if (!generation) return error::Fail(ErrNotReady);

  const std::string normalized = detail::Normalized(detail::CutChars(query, state_->options.maxQueryChars));
  const detail::SplitQuery split = detail::Split(normalized);
  Results results;
  if (!detail::HasWord(split.wanted)) return results;

  std::optional<Lease> lease;
  try {
    lease.emplace(generation);
    Reader& reader = **lease;
    const Xapian::Query q = detail::Build(reader.parser, split);
    if (q.empty()) return results;
    Xapian::Enquire enquire(reader.db);
    enquire.set_query(q);
    const std::size_t limit = std::min(page.limit, kMaxLimit);
    const std::size_t offset = std::min(page.offset, generation->Documents());
    const std::size_t checkAtLeast = std::max(state_->options.exactCountUpTo, offset + limit);
    const Xapian::MSet matches =
        enquire.get_mset(static_cast<Xapian::doccount>(offset), static_cast<Xapian::doccount>(limit),
                         static_cast<Xapian::doccount>(checkAtLeast));
    for (auto it = matches.begin(); it != matches.end(); ++it)
      results.hits.push_back(DecodeHit(it.get_document().get_data(), it.get_weight()));
    results.total = matches.get_matches_estimated();
    results.exact = matches.get_matches_lower_bound() == matches.get_matches_upper_bound();
    results.highlight = detail::HighlightOf(q);

    if (results.total == 0) {
      // A spelling is offered only when it finds something.
      std::string spelled = detail::Corrected(split, generation->Speller());
      if (!spelled.empty() && spelled != normalized) {
        const Xapian::Query corrected = detail::Build(reader.parser, detail::Split(spelled));
        if (!corrected.empty()) {
          enquire.set_query(corrected);
          if (enquire.get_mset(0, 1).size() > 0) results.suggestion = std::move(spelled);
        }
      }
    }
  } catch (const Xapian::Error& e) {
    if (lease) lease->Discard();
    return error::Fail(XapianError("searching", e));
  }
  return results;
}

bool Index::Ready() const { return state_->Current() != nullptr; }

std::uint64_t Index::Generation() const {
  std::lock_guard lock(state_->mutex);
  return state_->generations;
}

std::size_t Index::Size() const {
  const auto generation = state_->Current();
  return generation ? generation->Documents() : 0;
}

}  // namespace search
