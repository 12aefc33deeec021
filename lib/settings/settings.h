#pragma once

// Declared settings: each setting is one object that carries its key, its
// kind (how a text becomes its value), its default, its allowed range and a
// line of help, beside its value. A program keeps its settings as members of
// one aggregate record; record.h walks such a record member by member, so the
// members are the only list of the program's settings.

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "lib/error/error.h"

namespace settings {

// What every kind of setting has besides its rules: the key it is written
// under, a line of help, and the value, which starts as the default.
template <class T>
class Setting {
 public:
  using Value = T;

  T value;

  std::string_view Key() const { return key_; }
  std::string_view Help() const { return help_; }

 protected:
  Setting(std::string_view key, std::string_view help, T fallback)
      : value(std::move(fallback)), key_(key), help_(help) {}

 private:
  std::string_view key_;
  std::string_view help_;
};

// Any text, kept exactly as written (no trimming, no unquoting); an empty one
// is `fallback`.
class Text : public Setting<std::string> {
 public:
  Text(std::string_view key, std::string_view help, std::string_view fallback = {})
      : Setting(key, help, std::string(fallback)), fallback_(fallback) {}

  error::Expected<void> Set(std::string_view text);
  std::string Accepts() const { return "text"; }
  std::string Default() const { return std::string(fallback_); }

 private:
  std::string_view fallback_;
};

// True exactly for the four letters "true"; any other text, the empty one
// included, is false.
class Flag : public Setting<bool> {
 public:
  Flag(std::string_view key, std::string_view help) : Setting(key, help, false) {}

  error::Expected<void> Set(std::string_view text);
  std::string Accepts() const { return "`true`; anything else is false"; }
  std::string Default() const { return "false"; }
};

// A whole number's default (for an empty or blank text) and its allowed range.
struct Bounds {
  std::int64_t fallback = 0;
  std::int64_t min = 0;
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
};

// "a whole number of zero or more", "a whole number from 1 to 100", ...
std::string DescribeWholeNumber(const Bounds& bounds);

// `text` read as a whole number in `bounds`, blanks around it ignored;
// `bounds.fallback` when nothing else is there. Anything else fails with
// "KEY: not <DescribeWholeNumber>: \"text\"".
error::Expected<std::int64_t> ParseWholeNumber(std::string_view key, std::string_view text,
                                               const Bounds& bounds);

// A whole number in a range, held as `T`: std::int64_t, or a std::chrono
// duration when the number counts seconds, minutes, ...
template <class T = std::int64_t>
requires std::constructible_from<T, std::int64_t>
class Number : public Setting<T> {
 public:
  Number(std::string_view key, Bounds bounds, std::string_view help)
      : Setting<T>(key, help, T(bounds.fallback)), bounds_(bounds) {}

  error::Expected<void> Set(std::string_view text) {
    ERROR_TRY_ASSIGN(const std::int64_t number, ParseWholeNumber(this->Key(), text, bounds_));
    this->value = T(number);
    return {};
  }
  std::string Accepts() const { return DescribeWholeNumber(bounds_); }
  std::string Default() const { return std::to_string(bounds_.fallback); }
  const Bounds& Range() const { return bounds_; }

 private:
  Bounds bounds_;
};

// How a Parsed setting is documented: what it accepts and what its empty
// value means, in words.
struct ParsedDoc {
  std::string_view accepts;
  std::string_view fallback;
};

// A value parsed from its text by `parse`, whose error is the whole message
// and names the key. The default is what `parse` makes of the empty text.
template <class T>
class Parsed : public Setting<T> {
 public:
  using Parser = error::Expected<T> (*)(std::string_view);

  Parsed(std::string_view key, Parser parse, ParsedDoc doc, std::string_view help)
      : Setting<T>(key, help, T()), parse_(parse), doc_(doc) {
    // A parser that refuses the empty text leaves T(); the registry's tests
    // catch such a declaration.
    if (auto empty = parse_({})) this->value = std::move(*empty);
  }

  error::Expected<void> Set(std::string_view text) {
    ERROR_TRY_ASSIGN(this->value, parse_(text));
    return {};
  }
  std::string Accepts() const { return std::string(doc_.accepts); }
  std::string Default() const { return std::string(doc_.fallback); }

 private:
  Parser parse_;
  ParsedDoc doc_;
};

// What record.h needs of a member of a settings record.
template <class S>
concept Declared = requires(S& setting, const S& read, std::string_view text) {
  typename S::Value;
  { setting.Set(text) } -> std::same_as<error::Expected<void>>;
  { read.Key() } -> std::same_as<std::string_view>;
  { read.Help() } -> std::same_as<std::string_view>;
  { read.Accepts() } -> std::same_as<std::string>;
  { read.Default() } -> std::same_as<std::string>;
};

}  // namespace settings
