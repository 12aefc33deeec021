#pragma once

// A settings record is an aggregate whose members are all declared settings
// (settings.h), for example
//
//   struct Settings {
//     settings::Text host{"HOST", "the server's name"};
//     settings::Number<> port{"PORT", {.fallback = 80, .min = 1, .max = 65535}, "its port"};
//   };
//
// Boost.PFR enumerates an aggregate's members without a list of them, so the
// functions below read keys, check values and document every member of the
// record from its declaration alone: adding a setting is adding a member.

#include <boost/pfr.hpp>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/error/error.h"
#include "lib/settings/settings.h"

namespace settings {

// One setting as a settings table shows it.
struct Row {
  std::string_view key;
  std::string accepts;
  std::string fallback;  // the value of an empty or absent setting; empty for the empty text
  std::string_view help;
};

// Calls `visit` with every member of `record`, in declaration order.
template <class Record, class Visit>
void ForEach(Record& record, Visit&& visit) {
  static_assert(std::is_aggregate_v<std::remove_const_t<Record>>, "a settings record is an aggregate");
  boost::pfr::for_each_field(record, [&](auto& setting) {
    static_assert(Declared<std::remove_const_t<std::remove_reference_t<decltype(setting)>>>,
                  "every member of a settings record is a declared setting");
    visit(setting);
  });
}

// Sets the member whose key is `key` (compared exactly, byte for byte) from
// `text`, checked by its kind. False for a key no member has; the member's
// error for a text its kind refuses, the member then unchanged.
template <class Record>
error::Expected<bool> Assign(Record& record, std::string_view key, std::string_view text) {
  bool found = false;
  error::Expected<void> stored;
  ForEach(record, [&](auto& setting) {
    if (found || setting.Key() != key) return;
    found = true;
    stored = setting.Set(text);
  });
  ERROR_TRY(stored);
  return found;
}

// Every member's row, in declaration order.
template <class Record>
std::vector<Row> Rows(const Record& record) {
  std::vector<Row> rows;
  ForEach(record, [&](const auto& setting) {
    rows.push_back({setting.Key(), setting.Accepts(), setting.Default(), setting.Help()});
  });
  return rows;
}

// `rows` as a Markdown table with the columns Key, Accepts, Default and
// Meaning.
std::string MarkdownTable(const std::vector<Row>& rows);

}  // namespace settings
