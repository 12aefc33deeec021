#pragma once

// Splits template source into text runs and the tokens of the actions
// between the delimiters. Trim markers ("{{- " and " -}}") are applied to
// the neighbouring text here, and comments are dropped.

#include <string>
#include <string_view>
#include <vector>

namespace tmpl {

enum class Tok : unsigned char {
  Eof,
  Text,
  LeftDelim,
  RightDelim,
  Space,
  Identifier,
  Field,     // ".Name"
  Variable,  // "$name" or "$"
  Dot,
  Bool,
  Nil,
  Number,
  Char,  // 'x'
  String,
  RawString,
  Pipe,
  LeftParen,
  RightParen,
  Declare,  // :=
  Assign,   // =
  Comma,
  // keywords
  Block,
  Break,
  Continue,
  Define,
  Else,
  End,
  If,
  Range,
  Template,
  With,
};

struct Token {
  Tok kind;
  std::string_view text;  // points into the source
  int line;
};

struct LexResult {
  std::vector<Token> tokens;  // ends with Eof unless error is set
  std::string error;
  int error_line = 0;
};

LexResult Lex(std::string_view source, std::string_view left_delim = "{{",
              std::string_view right_delim = "}}");

}  // namespace tmpl
