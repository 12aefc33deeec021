#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"
#include "lib/search/highlight.h"

namespace search {

// Search had no index to look in: none has been built yet.
inline const error::Error ErrNotReady = error::Error::Distinguished("search: the index is not built yet");
// The query is not well-formed UTF-8; it was not searched.
inline const error::Error ErrInvalidUtf8 =
    error::Error::Distinguished("search: the query is not valid UTF-8");
// A rebuild stopped because its stop token asked it to.
inline const error::Error ErrCancelled = error::Error::Distinguished("search: the rebuild was cancelled");

// A text of a document and how much its words count: each occurrence of a
// word counts `weight` times (1 to 100), so a title of weight 5 outranks a
// body that has the word once. Plain text: use PlainText for HTML.
struct Field {
  std::string_view text;
  unsigned weight = 1;
};

// One document: the caller's id, the texts searched, and bytes handed back
// with each hit (empty when the caller keeps its own records). The views
// need to live only during Writer::Add.
struct Document {
  std::int64_t id = 0;
  std::vector<Field> fields;
  std::string_view stored;
};

// What a rebuild's source fills with every document of the new index.
class Writer {
 public:
  virtual ~Writer() = default;
  // Fails with ErrCancelled once the rebuild has been asked to stop (the
  // source should then return that error), or on a failure of the index.
  virtual error::Expected<void> Add(const Document& document) = 0;
};

// Feeds a rebuild: adds every document, then returns; an error abandons
// the rebuild and keeps the index that was there.
using Source = std::function<error::Expected<void>(Writer&)>;

struct Options {
  // Where the index lives: a directory of its own (created if missing; it
  // holds a lock file and one file per generation, and generations an
  // earlier process left there are removed), or, empty, a private temporary
  // directory removed with the index. Either way a generation is a
  // compacted Xapian glass file, read through the page cache rather than
  // held by the process. Measured at 10,000 articles of 2-5 KB
  // (bench/search_lib): Xapian's in-memory backend took about 390 MiB of
  // resident memory and cannot keep spelling data; a glass generation is a
  // 65 MB file, and the process holds about 22 MiB more, mostly the
  // spelling list.
  std::filesystem::path directory;
  // Longer queries are cut to this many characters.
  std::size_t maxQueryChars = 200;
  // Result counts up to this many are exact; above it they are estimates.
  std::size_t exactCountUpTo = 1000;
};

struct Page {
  std::size_t offset = 0;
  std::size_t limit = 10;  // at most 1000
};

struct Hit {
  std::int64_t id = 0;
  std::string stored;
  double weight = 0;  // relevance; higher is better
};

struct Results {
  std::vector<Hit> hits;  // best first
  // Documents matching the query: exact when `exact`, which it is for up
  // to Options::exactCountUpTo matches; an estimate beyond.
  std::size_t total = 0;
  bool exact = true;
  // When nothing matched: a query of close spellings of its words that
  // finds documents, else empty.
  std::string suggestion;
  // The query's words, to mark them in snippets.
  Highlight highlight;
};

// Index is a full-text index of the caller's documents over Xapian, with
// word forms (Cyrillic words stemmed as Russian, all others as English),
// "ё" read as "е" and no case. It is derived data: Rebuild makes a complete
// new generation from a source and then swaps it in, so searches see the
// old index or the new one, never a mix; a search keeps the generation it
// started on. Search and Rebuild are safe from any number of threads
// (rebuilds run one at a time); each search takes a reader of its own from
// a pool, as Xapian's handles must not be shared between threads.
//
// A query is words, "quoted phrases" and -excluded words or phrases; every
// other sign is text (no boolean operators, wildcards or field prefixes).
// All words and phrases must match. A query that Xapian's parser refuses is
// searched as its plain words; one with nothing but excluded words finds
// nothing.
class Index {
 public:
  static error::Expected<std::unique_ptr<Index>> Open(Options options);
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Builds a new generation from `source` and makes it the one searched.
  // On an error, or once `stop` is requested (ErrCancelled), the
  // generation searched stays as it was.
  error::Expected<void> Rebuild(const Source& source, std::stop_token stop = {});

  // Searches the current generation: ErrNotReady before the first rebuild,
  // ErrInvalidUtf8 for a query that is not UTF-8. A query without words
  // finds nothing, without error.
  error::Expected<Results> Search(std::string_view query, Page page = {}) const;

  // Whether a generation is there to search.
  bool Ready() const;
  // Rebuilds completed so far, and the documents of the current generation.
  std::uint64_t Generation() const;
  std::size_t Size() const;

 private:
  struct State;
  explicit Index(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace search
