#pragma once

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <regex>
#include <string>

#include "internal/services/feed/xml_text.h"

// Parses a builder's output the way a reader would; a document that is not
// well-formed fails the test with pugixml's reason and offset. pugixml does
// not check characters, so the text is also held to XML 1.0's character set
// (well-formed UTF-8, no forbidden controls, raw or as "&#...;").
inline ::testing::AssertionResult ParseXml(const std::string& text, pugi::xml_document& doc) {
  if (feed::XmlSafe(text) != text)
    return ::testing::AssertionFailure() << "characters XML 1.0 forbids in\n" << text;
  if (text.find("&#") != std::string::npos)
    return ::testing::AssertionFailure() << "a character reference in\n" << text;
  const auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                                      pugi::encoding_utf8);
  if (!result)
    return ::testing::AssertionFailure() << result.description() << " at " << result.offset << " in\n"
                                         << text;
  return ::testing::AssertionSuccess();
}

inline bool IsRFC3339UTC(const std::string& text) {
  static const std::regex kTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z)");
  return std::regex_match(text, kTime);
}
