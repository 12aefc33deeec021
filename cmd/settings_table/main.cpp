// Prints the README's settings table, made from the declared settings
// (internal/services/env/settings.h); with "--write README" it replaces the
// table in that file instead.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "internal/services/env/settings_table.h"

// Loads the whole file into memory, swaps the table there and writes back only a changed text;
// exit status 2 means wrong arguments, 1 a failed read, update or write.
int main(int argc, char** argv) {
  const std::string usage = "usage: settings_table [--write README.md]\n";
  if (argc == 1) {
    std::cout << env::SettingsTable();
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--write") {
    std::cerr << usage;
    return 2;
  }
  const std::string path = argv[2];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "settings_table: cannot read " << path << "\n";
    return 1;
  }
  std::stringstream readme;
  readme << in.rdbuf();
  in.close();
  auto updated = env::WithSettingsTable(readme.str());
  if (!updated) {
    std::cerr << "settings_table: " << path << ": " << updated.error().Text() << "\n";
    return 1;
  }
  // An up-to-date file is never opened for writing, so its modification time stays.
  if (*updated == readme.str()) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *updated;
  // Flushing here brings out errors of still buffered bytes; a failed open also ends here, since
  // its fail state persists.
  if (!out.flush()) {
    std::cerr << "settings_table: cannot write " << path << "\n";
    return 1;
  }
  std::cout << "settings_table: " << path << " updated\n";
  return 0;
}
