/*
 * Writes small files into a temporary directory and reads them back through LineReader until the
 * end or an error. The tests compare the lines and the error text together, so they also fix what
 * was delivered before a failure. They cover line endings, the length limit on both sides, and
 * failures to open and to read.
 */
#include "lib/lines/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMax = lines::LineReader::kMaxLine;

class LineReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/line-reader-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& content) {
    const std::string path = (dir_ / "file").string();
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Every line of the file, then the error that ended the reading, if any.
  struct Read {
    std::vector<std::string> lines;
    std::optional<std::string> error;
  };
  static Read ReadAll(const std::string& path) {
    Read read;
    auto reader = lines::LineReader::Open(path);
    if (!reader) {
      read.error = reader.error().Text();
      return read;
    }
    std::string line;
    while (true) {
      // Three outcomes: an error, false at the end of the file, or true with the text in line. The
      // same string is reused for each call, hence the copy into read.lines.
      error::Expected<bool> more = reader->Next(line);
      if (!more) {
        read.error = more.error().Text();
        return read;
      }
      if (!*more) return read;
      read.lines.push_back(line);
    }
  }

  fs::path dir_;
};

TEST_F(LineReaderTest, SplitsAtLineFeeds) {
  const std::string longest(kMax, 'x');
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {}},
      {"line feeds", "A=1\nB=2\n", {"A=1", "B=2"}},
      {"CR LF", "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
      {"mixed endings", "A=1\r\nB=2\nC=3\r\n", {"A=1", "B=2", "C=3"}},
      {"last line without a line feed", "A=1\nB=2", {"A=1", "B=2"}},
      {"empty lines are lines", "\n\r\n\nA\n", {"", "", "", "A"}},
      {"a carriage return inside a line stays", "A\rB\n", {"A\rB"}},
      {"only one carriage return is dropped", "A\r\r\n", {"A\r"}},
      {"a line of exactly the limit", longest + "\nnext\n", {longest, "next"}},
      {"the limit as the last line", "first\n" + longest, {"first", longest}},
  };
  for (const auto& c : cases) {
    const Read read = ReadAll(Write(c.content));
    EXPECT_EQ(read.lines, c.lines) << c.name;
    EXPECT_EQ(read.error, std::nullopt) << c.name;
  }
}

TEST_F(LineReaderTest, ALineOverTheLimitEndsTheReading) {
  // One byte more than allowed. In the last case kMax bytes plus the carriage return reach the
  // same count, although the return would have been dropped from the line.
  const std::string over(kMax + 1, 'x');
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> before;  // the lines read until then
  } cases[] = {
      {"one byte over", "first\n" + over + "\nafter\n", {"first"}},
      {"one byte over without a line feed", over, {}},
      {"the carriage return counts before the line feed", std::string(kMax, 'x') + "\r\nafter\n", {}},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.content);
    const Read read = ReadAll(path);
    EXPECT_EQ(read.lines, c.before) << c.name;
    EXPECT_EQ(read.error, "read " + path + ": line too long") << c.name;
  }
}

TEST_F(LineReaderTest, OpenAndReadFailuresNameThePath) {
  const std::string missing = (dir_ / "missing.env").string();
  EXPECT_EQ(ReadAll(missing).error, "open " + missing + ": No such file or directory");
  // A directory opens but cannot be read.
  const std::string folder = dir_.string();
  // Opening succeeds here, so the message starts with "read" rather than "open".
  EXPECT_EQ(ReadAll(folder).error, "read " + folder + ": Is a directory");
}

}  // namespace
