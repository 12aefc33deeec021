// The documents that list the settings agree with their declarations.
#include "internal/services/env/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/services/env/env.h"
#include "lib/settings/record.h"

namespace {

// The path starts at the source directory fixed at build time, so the working directory does not
// matter. A file that cannot be opened gives an empty string, not an error.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(BLOG_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies the keys into strings, so the set does not depend on the rows it was built from.
std::set<std::string> DeclaredKeys() {
  std::set<std::string> keys;
  for (const auto& row : settings::Rows(env::Settings{})) keys.emplace(row.key);
  return keys;
}

// Line feeds are dropped, and a last line without one still counts.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SettingsTable, TheReadmeShowsTheDeclaredSettings) {
  const std::string readme = ReadSource("README.md");
  // This is the README with its table generated anew, so equality means the table is current.
  auto want = env::WithSettingsTable(readme);
  ASSERT_TRUE(want) << want.error().Text();
  if (readme == *want) return;
  // Only the rows that differ, not the whole README.
  const std::vector<std::string> have = Lines(readme), declared = Lines(env::SettingsTable());
  // A changed row appears twice, its new text as missing and its old text as not declared. Rows
  // that are merely out of order leave this empty, but the test still fails.
  std::string differences;
  for (const auto& row : declared)
    if (std::find(have.begin(), have.end(), row) == have.end()) differences += "  missing: " + row + "\n";
  const std::vector<std::string> wanted = Lines(*want);
  for (const auto& line : have)
    if (std::find(wanted.begin(), wanted.end(), line) == wanted.end())
      differences += "  not declared: " + line + "\n";
  ADD_FAILURE() << "the README's settings table differs from internal/services/env/settings.h; run "
                   "`build/settings_table --write README.md`:\n"
                << differences;
}

TEST(SettingsTable, ReplacesOnlyTheTableAndNeedsItsMarkers) {
  // The text on both sides of the markers must survive, and the markers themselves stay, so the
  // result can be updated again.
  const std::string readme = std::string("# Title\n") + std::string(env::kTableStart) + "| old |\n" +
                             std::string(env::kTableEnd) + "after\n";
  auto got = env::WithSettingsTable(readme);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, std::string("# Title\n") + std::string(env::kTableStart) + env::SettingsTable() +
                      std::string(env::kTableEnd) + "after\n");
  EXPECT_FALSE(env::WithSettingsTable("# Title\n| old |\n"));
  // Both markers are present here, but in the wrong order.
  EXPECT_FALSE(env::WithSettingsTable(std::string(env::kTableEnd) + std::string(env::kTableStart)));
}

// The example file names every setting once, nothing else, and reads as a
// valid settings file.
TEST(SettingsTable, TheEnvExampleListsEveryKey) {
  const std::string path = std::string(BLOG_SOURCE_DIR) + "/config/.env.example";
  std::istringstream lines(ReadSource("config/.env.example"));
  // A multiset keeps repeats, so a key listed twice has a count of 2 and fails the check for
  // exactly one.
  std::multiset<std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    // A line without "=" is taken whole and then reported as no setting.
    listed.insert(line.substr(0, line.find('=')));
  }
  const std::set<std::string> declared = DeclaredKeys();
  for (const auto& key : declared) EXPECT_EQ(listed.count(key), 1u) << key;
  for (const auto& key : listed) EXPECT_TRUE(declared.contains(key)) << key << " is no setting";
  auto read = env::ReadFile(path);
  EXPECT_TRUE(read) << read.error().Text();
}

}  // namespace
