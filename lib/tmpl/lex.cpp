/*
 * Splits template source into tokens in one pass from left to right. Run alternates between the
 * text outside delimiters and one action or comment inside them, while Action picks a branch by
 * the next byte and leaves names, numbers and quoted strings to helpers that move the same
 * position. The first failure is stored in the result and ends the loops in Run and Action, so the
 * tokens gathered until then come back without an Eof. Spaces inside actions become tokens;
 * comments do not.
 */
#include "lib/tmpl/lex.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tmpl {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as name characters, so a UTF-8 name stays in one piece without being
// decoded.
bool IsAlphaNumeric(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}
int Lines(std::string_view s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Both truth values share one kind, so only the token's text tells them apart.
constexpr std::array<std::pair<std::string_view, Tok>, 13> kKeywords{{
    {"block", Tok::Block},
    {"break", Tok::Break},
    {"continue", Tok::Continue},
    {"define", Tok::Define},
    {"else", Tok::Else},
    {"end", Tok::End},
    {"if", Tok::If},
    {"range", Tok::Range},
    {"template", Tok::Template},
    {"with", Tok::With},
    {"nil", Tok::Nil},
    {"true", Tok::Bool},
    {"false", Tok::Bool},
}};

class Lexer {
 public:
  Lexer(std::string_view src, std::string_view left, std::string_view right)
      : s_(src), left_(left), right_(right) {}

  // Good for one call per Lexer, since it moves the result out at the end.
  LexResult Run() {
    bool trim_next = false;
    while (Ok()) {
      std::size_t delim = s_.find(left_, pos_);
      std::size_t end = delim == std::string_view::npos ? s_.size() : delim;
      std::string_view text = s_.substr(pos_, end - pos_);
      int text_line = line_;
      if (trim_next) {
        std::size_t lead = 0;
        while (lead < text.size() && IsSpace(text[lead])) ++lead;
        // Trimmed newlines count towards the token's line, which is thus the line of the first
        // character kept. Text that is trimmed away entirely gives no token.
        text_line += Lines(text.substr(0, lead));
        text.remove_prefix(lead);
      }
      bool trim_before = delim != std::string_view::npos && LeftTrimAt(delim + left_.size());
      if (trim_before) {
        while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
      }
      if (!text.empty()) Emit(Tok::Text, text, text_line);
      line_ += Lines(s_.substr(pos_, end - pos_));
      if (delim == std::string_view::npos) break;
      // A trim marker is the "-" and the one space after it, hence 2.
      pos_ = delim + left_.size() + (trim_before ? 2 : 0);
      trim_next = s_.substr(pos_).starts_with("/*") ? Comment() : Action();
    }
    if (Ok()) Emit(Tok::Eof, {}, line_);
    return std::move(result_);
  }

 private:
  bool Ok() const { return result_.error.empty(); }
  void Emit(Tok kind, std::string_view text, int line) { result_.tokens.push_back(Token{kind, text, line}); }
  // Keeps the first error only. The message must not be empty, because Ok() reads an empty one as
  // success.
  void Fail(std::string message) {
    if (!Ok()) return;
    result_.error = std::move(message);
    result_.error_line = line_;
  }
  // The space after "-" is required: "{{- 3}}" trims, while "{{-3}}" holds the number -3.
  bool LeftTrimAt(std::size_t at) const { return at + 1 < s_.size() && s_[at] == '-' && IsSpace(s_[at + 1]); }

  // At a closing delimiter, with or without its trim marker: returns the
  // length to skip (0 when not at one) and whether it trims.
  std::pair<std::size_t, bool> RightDelimAt(std::size_t at) const {
    std::string_view rest = s_.substr(std::min(at, s_.size()));
    if (rest.size() >= 2 && IsSpace(rest[0]) && rest[1] == '-' && rest.substr(2).starts_with(right_)) {
      return {2 + right_.size(), true};
    }
    if (rest.starts_with(right_)) return {right_.size(), false};
    return {0, false};
  }

  bool Comment() {
    std::size_t close = s_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) {
      Fail("unclosed comment");
      return false;
    }
    line_ += Lines(s_.substr(pos_, close - pos_));
    auto [skip, trim] = RightDelimAt(close + 2);
    if (skip == 0) {
      Fail("comment ends before closing delimiter");
      return false;
    }
    pos_ = close + 2 + skip;
    return trim;
  }

  // Lexes one action up to and including its closing delimiter; returns
  // whether the closing delimiter trims the text after it.
  bool Action() {
    Emit(Tok::LeftDelim, s_.substr(pos_ - left_.size(), left_.size()), line_);
    int parens = 0;
    while (Ok()) {
      // Tested before any single character, so that " -}}" is not read as a space and the start of
      // a number.
      auto [skip, trim] = RightDelimAt(pos_);
      if (skip != 0) {
        if (parens != 0) {
          Fail("unclosed left paren");
          return false;
        }
        Emit(Tok::RightDelim, s_.substr(pos_, skip), line_);
        pos_ += skip;
        return trim;
      }
      if (pos_ >= s_.size()) {
        Fail("unclosed action");
        return false;
      }
      char c = s_[pos_];
      std::size_t start = pos_;
      // The run stops where a trimming delimiter begins: in "x  -}}" the first space becomes a
      // token and the second is left for the next round.
      if (IsSpace(c)) {
        while (pos_ < s_.size() && IsSpace(s_[pos_]) && RightDelimAt(pos_).first == 0) ++pos_;
        if (pos_ == start) continue;  // the space belongs to " -}}"
        Emit(Tok::Space, s_.substr(start, pos_ - start), line_);
        line_ += Lines(s_.substr(start, pos_ - start));
      } else if (c == '=') {
        ++pos_;
        Emit(Tok::Assign, s_.substr(start, 1), line_);
      } else if (c == ':') {
        if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '=') return Fail("expected :="), false;
        pos_ += 2;
        Emit(Tok::Declare, s_.substr(start, 2), line_);
      } else if (c == '|') {
        ++pos_;
        Emit(Tok::Pipe, s_.substr(start, 1), line_);
      } else if (c == ',') {
        ++pos_;
        Emit(Tok::Comma, s_.substr(start, 1), line_);
      } else if (c == '(') {
        ++pos_;
        ++parens;
        Emit(Tok::LeftParen, s_.substr(start, 1), line_);
      } else if (c == ')') {
        ++pos_;
        // Fails at once when a parenthesis closes that was never opened; ones left open are found
        // at the closing delimiter.
        if (--parens < 0) return Fail("unexpected right paren"), false;
        Emit(Tok::RightParen, s_.substr(start, 1), line_);
      } else if (c == '"' || c == '\'') {
        Quoted(c);
      } else if (c == '`') {
        std::size_t close = s_.find('`', pos_ + 1);
        if (close == std::string_view::npos) return Fail("unterminated raw quoted string"), false;
        pos_ = close + 1;
        // Emitted before its newlines are counted, so a raw string spanning lines carries the line
        // it starts on. Backslashes have no meaning in it.
        Emit(Tok::RawString, s_.substr(start, pos_ - start), line_);
        line_ += Lines(s_.substr(start, pos_ - start));
      } else if (c == '$') {
        ++pos_;
        Word(Tok::Variable, start);
      } else if (c == '.' && !(pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9')) {
        // A dot before a digit does not come here: ".5" is a number, ".Name" a field.
        ++pos_;
        Word(Tok::Field, start);
      } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        Number();
      } else if (IsAlphaNumeric(c)) {
        Word(Tok::Identifier, start);
      } else {
        Fail(std::string("unrecognized character in action: '") + c + "'");
      }
    }
    // Reached only after a failure, when the trim flag no longer matters.
    return false;
  }

  // The token keeps its quotes and escapes as written.
  void Quoted(char quote) {
    std::size_t start = pos_++;
    while (true) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') {
        return Fail(quote == '"' ? "unterminated quoted string" : "unterminated character constant");
      }
      char c = s_[pos_++];
      if (c == '\\') {
        // A backslash hides the next character, so \" does not close the string. Before a newline
        // or the end there is nothing to hide, and the check at the top of the loop reports the
        // error.
        if (pos_ >= s_.size() || s_[pos_] == '\n') continue;
        ++pos_;
      } else if (c == quote) {
        break;
      }
    }
    Emit(quote == '"' ? Tok::String : Tok::Char, s_.substr(start, pos_ - start), line_);
  }

  // A name after "$" or "." (possibly empty), or an identifier or keyword.
  void Word(Tok kind, std::size_t start) {
    while (pos_ < s_.size() && IsAlphaNumeric(s_[pos_])) ++pos_;
    std::string_view word = s_.substr(start, pos_ - start);
    // Indexing is in range here, because AtTerminator is true at the end of the source.
    if (!AtTerminator()) return Fail("bad character '" + std::string(1, s_[pos_]) + "'");
    if (kind == Tok::Field && word.size() == 1) kind = Tok::Dot;
    // Keywords are looked up for bare words only, so ".end" stays a field and "$if" a variable.
    if (kind == Tok::Identifier) {
      for (const auto& [name, tok] : kKeywords) {
        if (name == word) kind = tok;
      }
    }
    Emit(kind, word, line_);
  }

  // Whether a name may end here. A dot counts, which lets ".a.b" split into two fields, and so
  // does the closing delimiter, which lets "x}}" end without a space.
  bool AtTerminator() const {
    if (pos_ >= s_.size()) return true;
    char c = s_[pos_];
    if (IsSpace(c) || c == '.' || c == ',' || c == '|' || c == ':' || c == ')' || c == '(' || c == '=')
      return true;
    return s_.substr(pos_).starts_with(right_);
  }

  // Finds where a number ends without computing its value. The prefix picks the digit set: "0x1F"
  // takes hex digits, "0b101" only 0 and 1.
  void Number() {
    std::size_t start = pos_;
    auto accept = [&](std::string_view set) {
      if (pos_ < s_.size() && set.find(s_[pos_]) != std::string_view::npos) {
        ++pos_;
        return true;
      }
      return false;
    };
    auto accept_run = [&](std::string_view set) {
      while (accept(set)) {
      }
    };
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    accept_run(digits);
    // Only the decimal set has 11 characters (ten digits and "_"); hex has 23, octal 9 and binary
    // 3. Fractions and exponents are thus read for decimals only.
    bool decimal = digits.size() == 11;
    if (decimal && accept(".")) accept_run(digits);
    if (decimal && accept("eE")) {
      accept("+-");
      accept_run("0123456789_");
    }
    // A name character right after the digits spoils the number: "12ab" fails, with "12a" in the
    // message.
    if (pos_ < s_.size() && IsAlphaNumeric(s_[pos_])) {
      return Fail("bad number syntax: " + std::string(s_.substr(start, pos_ + 1 - start)));
    }
    Emit(Tok::Number, s_.substr(start, pos_ - start), line_);
  }

  // Views, so the source and both delimiters must outlive the Lexer.
  std::string_view s_, left_, right_;
  std::size_t pos_ = 0;
  int line_ = 1;
  LexResult result_;
};

}  // namespace

LexResult Lex(std::string_view source, std::string_view left_delim, std::string_view right_delim) {
  return Lexer(source, left_delim, right_delim).Run();
}

}  // namespace tmpl
