// The subject as encoded words for servers without SMTPUTF8: exact bytes for
// the usual shapes, and for long subjects words that decode back whole.
#include "lib/smtp/subject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base64/base64.h"

namespace {

// A subject that needs encoding comes back as one field written "Subject: ", whatever the case and
// spacing of the original name. Blanks around the value are dropped. A folded value loses its line
// breaks but keeps the blank or tab that began each continuation, so "Ёж\r\n и\r\n\tуж" is encoded
// as "Ёж и\tуж". Where nothing needs encoding, the message is expected back byte for byte, even
// with other text beyond ASCII in it.
TEST(WithEncodedSubject, RewritesOnlyASubjectBeyondAscii) {
  const struct {
    const char* name;
    std::string message, want;
  } cases[] = {
      {"utf-8 subject", "To: a\r\nSubject: Ошибка на сайте vellumwick.ru\r\n\r\nbody\r\n",
       "To: a\r\nSubject: "
       "=?UTF-8?B?0J7RiNC40LHQutCwINC90LAg0YHQsNC50YLQtSB2ZWxsdW13aWNrLnJ1?=\r\n\r\nbody\r\n"},
      {"ascii subject", "To: a\r\nSubject: plain\r\n\r\nТело\r\n", "To: a\r\nSubject: plain\r\n\r\nТело\r\n"},
      {"no subject", "To: Ёж\r\n\r\nSubject: Ёж\r\n", "To: Ёж\r\n\r\nSubject: Ёж\r\n"},
      {"name in any case, bare LF, blanks around", "subject:   Ёж  \nX: y\n\r\nbody",
       "Subject: =?UTF-8?B?0IHQtg==?=\nX: y\n\r\nbody"},
      {"folded subject", "Subject: Ёж\r\n и\r\n\tуж\r\nTo: a\r\n\r\n",
       "Subject: =?UTF-8?B?0IHQtiDQuAnRg9C2?=\r\nTo: a\r\n\r\n"},
      {"subject after the header", "To: a\r\n\r\nSubject: Ёж", "To: a\r\n\r\nSubject: Ёж"},
      {"last line of the message", "Subject: Ёж", "Subject: =?UTF-8?B?0IHQtg==?="},
  };
  for (const auto& c : cases) EXPECT_EQ(smtp::WithEncodedSubject(c.message), c.want) << c.name;
}

// Splits "Subject: w1\r\n w2\r\n ..." into its words; each line within 78.
std::vector<std::string> Words(const std::string& field) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < field.size()) {
    std::size_t end = field.find("\r\n", at);
    if (end == std::string::npos) end = field.size();
    const std::string line = field.substr(at, end - at);
    EXPECT_LE(line.size(), 78u) << line;
    // Skips "Subject: " on the first line and the folding blank on later ones. A line without "=?"
    // makes substr throw, which fails the test.
    words.push_back(line.substr(line.find("=?")));
    at = end + 2;
  }
  return words;
}

TEST(WithEncodedSubject, LongSubjectsFoldIntoWordsOfWholeCharacters) {
  std::string russian, mixed;
  for (int i = 0; i < 5; ++i) russian += i == 0 ? "Ошибка на сайте" : " Ошибка на сайте";
  for (int i = 0; i < 60; ++i) mixed += i % 4 == 0 ? "😀" : i % 4 == 1 ? "€" : i % 4 == 2 ? "ж" : "q";
  // The mixed subject cycles through characters of 4, 3, 2 and 1 bytes, so a cut at a fixed byte
  // count would land inside some of them. The last subject has a long run of continuation bytes
  // with no lead byte, where a search for the start of a character finds none.
  const std::string subjects[] = {std::string(200, 'x') + "ё", russian, mixed,
                                  std::string("\xff\xfe\xfd", 3) + std::string(100, '\x80')};
  for (const std::string& subject : subjects) {
    const std::string out = smtp::WithEncodedSubject("Subject: " + subject + "\r\n\r\n");
    ASSERT_TRUE(out.starts_with("Subject: ")) << out;
    ASSERT_TRUE(out.ends_with("\r\n\r\n")) << out;
    std::string decoded;
    // Dropping the four bytes of the closing "\r\n\r\n" keeps Words from meeting an empty line.
    for (const std::string& word : Words(out.substr(0, out.size() - 4))) {
      ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
      EXPECT_LE(word.size(), 75u) << word;
      // 10 is the length of "=?UTF-8?B?", and 12 adds the closing "?=".
      const auto bytes = base64::Decode(word.substr(10, word.size() - 12));
      ASSERT_TRUE(bytes) << word;
      // No word starts inside a character, unless the bytes were no UTF-8 at all.
      if (subject.front() != '\xff') {
        EXPECT_NE(static_cast<unsigned char>(bytes->front()) & 0xC0, 0x80) << word;
      }
      decoded += *bytes;
    }
    EXPECT_EQ(decoded, subject);
  }
}

}  // namespace
