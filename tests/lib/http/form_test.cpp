// Body decoding into described records: forms, multipart, JSON, XML and the
// content types that choose between them.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "lib/http/app.h"
#include "lib/http/form.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

struct Post {
  std::int64_t ID = 0;
  std::string Title;
  std::string URL;
  bool IsActive = false;
  std::map<std::int64_t, bool> Tags;

  // The table is built once, on the first call, and then shared. Its second column gives the key
  // used in forms, and a field without one goes by its name. The "required" mark does not affect
  // decoding: an empty title is still accepted.
  static const fields::Table<Post>& FieldTable() {
    // Tags has std::monostate in place of a member pointer, so the decoder has nowhere to write.
    // Input for it is skipped without an error.
    static const fields::Table<Post> table{"Post",
                                           {
                                               {"ID", "", "", &Post::ID},
                                               {"Title", "title", "required", &Post::Title},
                                               {"URL", "url", "", &Post::URL},
                                               {"IsActive", "is_active", "", &Post::IsActive},
                                               {"Tags", "", "", std::monostate{}},
                                           }};
    return table;
  }
};

// What a decoding left in a record pre-filled with ID 9, "old", "old-url", true, {1: true}.
struct Outcome {
  bool ok;
  std::int64_t id;
  std::string title, url;
  bool active;
};

// Runs one decoding and returns a copy of the fields. The error is copied out when the caller
// passes a place for it.
Outcome Decode(std::string_view content_type, std::string_view body, error::Error* failure = nullptr) {
  // The starting values differ from the type defaults, so a field that was left alone can be told
  // from one set to empty or zero.
  Post p{9, "old", "old-url", true, {{1, true}}};
  // The bound record writes through to p, so p has to outlive it.
  fields::BoundRecord bound = fields::Bind(p);
  auto r = http::DecodeBody(content_type, body, bound);
  if (!r && failure) *failure = r.error();
  EXPECT_EQ(p.Tags.size(), 1u) << body;  // a map field is never filled
  return {r.has_value(), p.ID, p.Title, p.URL, p.IsActive};
}

// Uses EXPECT throughout, so one wrong field does not hide the others; the label names the table
// row.
void Check(const Outcome& got, const Outcome& want, std::string_view label) {
  EXPECT_EQ(got.ok, want.ok) << label;
  EXPECT_EQ(got.id, want.id) << label;
  EXPECT_EQ(got.title, want.title) << label;
  EXPECT_EQ(got.url, want.url) << label;
  EXPECT_EQ(got.active, want.active) << label;
}

constexpr std::string_view kForm = "application/x-www-form-urlencoded";

TEST(FormDecodingTest, UrlEncodedForms) {
  struct Case {
    std::string body;
    Outcome want;
  };
  // Keys match in any case, and unknown or empty keys are ignored. "%2B7" decodes to "+7" and
  // gives 7, while in "+-1" the plus becomes a space and the conversion fails. A present but empty
  // value sets zero, "" or false. The broken escape in "a%zz" is kept as text. 9223372036854775808
  // is one above the largest int64, so it fails and ID stays 9.
  const Case cases[] = {
      {"title=Hello&url=hello", {true, 9, "Hello", "hello", true}},
      {"TITLE=Upper&Url=u", {true, 9, "Upper", "u", true}},
      {"id=5", {true, 5, "old", "old-url", true}},
      {"ID=%2B7", {true, 7, "old", "old-url", true}},
      {"id=-3", {true, -3, "old", "old-url", true}},
      {"title=a&title=b", {true, 9, "b", "old-url", true}},
      {"title=&id=&is_active=", {true, 0, "", "old-url", false}},
      {"is_active=on", {true, 9, "old", "old-url", true}},
      {"is_active=0", {true, 9, "old", "old-url", false}},
      {"is_active=F", {true, 9, "old", "old-url", false}},
      {"is_active=True", {true, 9, "old", "old-url", true}},
      {"title=+two+words%21&url=a%zz", {true, 9, " two words!", "a%zz", true}},
      {"title= keep blanks ", {true, 9, " keep blanks ", "old-url", true}},
      {"tags=1&Tags=2&unknown=x&&=v", {true, 9, "old", "old-url", true}},
      {"", {true, 9, "old", "old-url", true}},
      // A value that does not convert fails the whole decoding; what converted is set.
      {"title=set&is_active=yes", {false, 9, "set", "old-url", true}},
      {"id=abc&url=new", {false, 9, "old", "new", true}},
      {"id=9223372036854775808", {false, 9, "old", "old-url", true}},
      {"id=+-1", {false, 9, "old", "old-url", true}},
      // Only the last value of a key is converted.
      {"is_active=yes&is_active=on", {true, 9, "old", "old-url", true}},
  };
  for (const Case& c : cases) Check(Decode(kForm, c.body), c.want, c.body);
}

TEST(FormDecodingTest, MultipartForms) {
  // Writes the opening delimiter, one header and the value. The closing "--XyZ--" is left to the
  // caller, so a case can omit it.
  auto part = [](std::string_view disposition, std::string_view value) {
    return "--XyZ\r\nContent-Disposition: " + std::string(disposition) + "\r\n\r\n" + std::string(value) +
           "\r\n";
  };
  const std::string type = "multipart/form-data; boundary=XyZ";
  struct Case {
    std::string name, type, body;
    Outcome want;
  };
  // The line break before a delimiter belongs to the delimiter, so values come out without it,
  // while breaks inside a value stay. "--XyZabc" is ordinary text because the boundary is followed
  // by more characters. A part with a filename is skipped even if its name matches a field. A body
  // without its closing delimiter sets nothing, although its one part looks complete.
  const Case cases[] = {
      {"values",
       type,
       part("form-data; name=\"title\"", "Multi\r\nline") + part("form-data; name=\"ID\"", "4") +
           "--XyZ--\r\n",
       {true, 4, "Multi\r\nline", "old-url", true}},
      {"file ignored",
       type,
       part("form-data; name=\"title\"; filename=\"a.txt\"", "file body") + part("form-data; name=url", "u") +
           "--XyZ--",
       {true, 9, "old", "u", true}},
      {"preamble and quoted boundary",
       "multipart/form-data; boundary=\"XyZ\"",
       "preamble\r\n" + part("form-data; name=\"title\"", "T") + "--XyZ--\r\nepilogue",
       {true, 9, "T", "old-url", true}},
      {"empty value",
       type,
       part("form-data; name=\"title\"", "") + "--XyZ--",
       {true, 9, "", "old-url", true}},
      {"boundary-like text inside",
       type,
       part("form-data; name=\"title\"", "a\r\n--XyZabc") + "--XyZ--",
       {true, 9, "a\r\n--XyZabc", "old-url", true}},
      {"bad value fails",
       type,
       part("form-data; name=\"is_active\"", "maybe") + "--XyZ--",
       {false, 9, "old", "old-url", true}},
      {"no boundary",
       "multipart/form-data",
       part("form-data; name=\"title\"", "T") + "--XyZ--",
       {false, 9, "old", "old-url", true}},
      {"other boundary",
       "multipart/form-data; boundary=Other",
       part("form-data; name=\"title\"", "T") + "--XyZ--",
       {false, 9, "old", "old-url", true}},
      {"unterminated", type, part("form-data; name=\"title\"", "T"), {false, 9, "old", "old-url", true}},
      {"header without colon",
       type,
       "--XyZ\r\nbroken\r\n\r\nT\r\n--XyZ--",
       {false, 9, "old", "old-url", true}},
  };
  for (const Case& c : cases) Check(Decode(c.type, c.body), c.want, c.name);
}

TEST(FormDecodingTest, JsonAndXml) {
  struct Case {
    std::string type, body;
    Outcome want;
  };
  // JSON keys match field names in any case, but XML elements must match exactly, so "<title>" is
  // ignored. A JSON null leaves the field, or the whole record, as it was. The string "3" is not
  // converted to a number, yet the title after it is still set. Spaces around an XML number are
  // dropped. "on" is a valid boolean in a form but not in XML.
  const Case cases[] = {
      {"application/json", R"({"Title":"J","url":"j","id":3,"ISACTIVE":false})", {true, 3, "J", "j", false}},
      {"application/json; charset=utf-8",
       R"({"title":null,"extra":[1,2]})",
       {true, 9, "old", "old-url", true}},
      {"application/vnd.api+json", R"({"title":"vendor"})", {true, 9, "vendor", "old-url", true}},
      {"application/json", R"({"Tags":{"2":true}})", {true, 9, "old", "old-url", true}},
      {"application/json", "null", {true, 9, "old", "old-url", true}},
      {"application/json", R"({"id":"3","title":"still set"})", {false, 9, "still set", "old-url", true}},
      {"application/json", R"({"id":1.5})", {false, 9, "old", "old-url", true}},
      {"application/json", R"([1,2])", {false, 9, "old", "old-url", true}},
      {"application/json", R"({"title":)", {false, 9, "old", "old-url", true}},
      {"application/json", "", {false, 9, "old", "old-url", true}},
      {"application/xml",
       "<Post><Title>X &amp; Y</Title><URL>x</URL><ID> 12 </ID><IsActive>0</IsActive></Post>",
       {true, 12, "X & Y", "x", false}},
      {"text/xml",
       "<?xml version=\"1.0\"?><any><title>lower</title><URL><![CDATA[<c>]]></URL></any>",
       {true, 9, "old", "<c>", true}},
      {"text/xml", "<p><IsActive>on</IsActive></p>", {false, 9, "old", "old-url", true}},
      {"text/xml", "<p><Title>unclosed</p>", {false, 9, "old", "old-url", true}},
      {"text/xml", "", {false, 9, "old", "old-url", true}},
  };
  for (const Case& c : cases) Check(Decode(c.type, c.body), c.want, c.body);
}

TEST(FormDecodingTest, OtherContentTypesAreUnprocessable) {
  // "application/jsonx" shows that a type which merely begins like a known one is refused.
  for (const char* type : {"", "text/plain", "application/octet-stream", "application/jsonx", "form"}) {
    error::Error failure;
    Check(Decode(type, "title=x"), {false, 9, "old", "old-url", true}, type);
    // Decodes again to fetch the error, since the call above checks just the record.
    Decode(type, "title=x", &failure);
    EXPECT_EQ(failure.Status(), 422) << type;
    EXPECT_EQ(failure.Text(), "Unprocessable Entity") << type;
  }
  // The media type is compared without regard to case, and its charset parameter does not matter.
  Check(Decode("Application/X-WWW-Form-Urlencoded; charset=UTF-8", "title=x"),
        {true, 9, "x", "old-url", true}, "type in capitals");
}

TEST(FormDecodingTest, BodyParserThroughTheServer) {
  http_test::Served served;
  served.app().Post("/post", [](http::Ctx& c) -> error::Expected<void> {
    Post p;
    // The decoding error is returned unchanged, so its status and text become the response: 422
    // for the second request below.
    if (auto r = c.BodyParser(p); !r) return r;
    return c.Send(p.Title + "|" + std::to_string(p.ID) + "|" + (p.IsActive ? "on" : "off"));
  });
  served.Start();
  // A literal plus would be read as a space, so it is sent as %2B; "+7" then prints as 7.
  const std::string body = "title=Hi&id=%2B7&is_active=on";
  auto r = testsupport::Exchange(
      served.port(), "POST /post HTTP/1.1\r\nHost: t\r\nContent-Type: " + std::string(kForm) +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(r.body, "Hi|7|on");
  // No Content-Type is sent, which is handled like an unsupported type: the answer is 422, not
  // 400.
  auto bad =
      testsupport::Exchange(served.port(), "POST /post HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\nabcd");
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body, "Unprocessable Entity");
}

}  // namespace
