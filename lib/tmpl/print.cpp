/*
 * Turns template values into text: the plain form, the print family and quoted strings. Plain
 * printing is one recursive walk over the value, limited in depth. The print calls each open a
 * Room on the output string, check it while appending and charge the budget once at the end.
 * Sprintf reads a directive, hands it with the next argument to FormatOne, and most results pass
 * through Pad, which applies the width. When a call returns false, the output may already hold
 * part of the text, so the caller should not use it.
 */
#include "lib/tmpl/print.h"

#include <charconv>
#include <cmath>

#include "lib/tmpl/escape_js.h"
#include "lib/tmpl/literal.h"

namespace tmpl {
namespace {

void AppendInt(std::int64_t i, std::string& out) {
  // The longest value, the lowest 64-bit integer, takes 20 characters with its sign.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, end);
}

// Writes the last two decimal digits, zero-filled: 7 gives "07".
void Two(int v, std::string& out) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// %v of a float: shortest digits, exponent form outside 1e-4 <= |f| < 1e6.
void AppendFloat(double f, std::string& out) {
  if (std::isnan(f)) return out.append("NaN"), void();
  if (std::isinf(f)) return out.append(f > 0 ? "+Inf" : "-Inf"), void();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  int exp = std::atoi(sci.data() + sci.find('e') + 1);
  // The limits are on the decimal exponent: 100000 has 5 and is written out in full, 1000000 has 6
  // and becomes 1e+06.
  if (exp < -4 || exp >= 6) {
    out.append(sci);
    return;
  }
  // Overwrites buf, so sci must not be used from here on.
  auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  out.append(buf, fend);
}

bool Printed(const Value& v, std::string& out, int depth);

// State for the map callback, which captures nothing and gets this through a void pointer.
struct MapPrint {
  std::string& out;
  int depth;
  bool first = true;
  bool ok = true;
};

bool Printed(const Value& v, std::string& out, int depth) {
  // Stops a value that is nested too deeply or contains itself. What was appended before stays in
  // out.
  if (depth > kMaxValueDepth) return false;
  switch (v.kind()) {
    case Kind::Nil:
      out += "<nil>";
      return true;
    case Kind::Bool:
      out += v.AsBool() ? "true" : "false";
      return true;
    case Kind::Int:
      AppendInt(v.AsInt(), out);
      return true;
    case Kind::Float:
      AppendFloat(v.AsFloat(), out);
      return true;
    case Kind::Text:
    case Kind::Html:
      out += v.AsText();
      return true;
    case Kind::Time: {
      const Time& t = v.AsTime();
      std::string year = std::to_string(t.year);
      // Pads the year to four digits, so year 33 prints as 0033.
      if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
      out += year;
      out += '-';
      Two(t.month, out);
      out += '-';
      Two(t.day, out);
      out += ' ';
      Two(t.hour, out);
      out += ':';
      Two(t.minute, out);
      out += ':';
      Two(t.second, out);
      return true;
    }
    case Kind::Func:
      out += "func";
      return true;
    case Kind::List: {
      out += '[';
      std::size_t n = v.Type().size(v.Object());
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        if (!Printed(v.Type().at(v.Object(), i), out, depth + 1)) return false;
      }
      out += ']';
      return true;
    }
    case Kind::Map:
    case Kind::IntMap: {
      out += "map[";
      MapPrint st{out, depth, true, true};
      v.Type().each(v.Object(), &st, [](void* p, const Value& key, const Value& element) {
        auto& s = *static_cast<MapPrint*>(p);
        if (!s.first) s.out += ' ';
        s.first = false;
        Printed(key, s.out, s.depth + 1);
        s.out += ':';
        // The result has to be stored as well as returned, since the outer function reads st.ok
        // after the walk to report failure.
        s.ok = Printed(element, s.out, s.depth + 1);
        return s.ok;
      });
      out += ']';
      return st.ok;
    }
    // Prints the field values in table order without their names, as in {a 1}.
    case Kind::Record: {
      out += '{';
      const TypeInfo& t = v.Type();
      for (std::size_t i = 0; i < t.field_count; ++i) {
        if (i) out += ' ';
        if (!Printed(t.fields[i].get(v.Object()), out, depth + 1)) return false;
      }
      out += '}';
      return true;
    }
  }
  return true;
}

bool IsString(const Value& v) { return v.kind() == Kind::Text || v.kind() == Kind::Html; }

// --- printf

struct Directive {
  // Sprintf keeps minus and zero from both being set: a minus clears zero, and a later 0 has no
  // effect.
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  // -1 means not given. A precision of 0 is a real setting, while Sprintf turns a width of 0 into
  // -1.
  int width = -1, precision = -1;
  char verb = 'v';
};

// The bytes one printing call may still add to its output: what the
// budget has left, less what the call appended so far. Checked before
// anything large is made; the total is taken from the budget at the end.
class Room {
 public:
  // Text already in out is not counted. The room must watch the string that finally receives the
  // output, as it measures by that string's growth.
  Room(Budget& budget, const std::string& out) : budget_(budget), out_(out), start_(out.size()) {}
  bool Fits(std::size_t n) const { return budget_.Fits(out_.size() - start_ + n); }
  // Call once, at the end of a successful call; returning early leaves the budget uncharged.
  bool Close() const { return budget_.Take(out_.size() - start_); }

 private:
  Budget& budget_;
  const std::string& out_;
  std::size_t start_;
};

// Appends s padded to the directive's width; false, appending nothing,
// when that does not fit (so a large width never makes its padding).
bool Pad(std::string_view s, const Directive& dir, std::string& out, bool numeric, const Room& room) {
  std::size_t len = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte letter counts
  // as one column.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++len;  // count code points
  }
  // The comparison comes first because the subtraction is unsigned and would wrap for a text
  // longer than the width.
  std::size_t pad = dir.width > 0 && static_cast<std::size_t>(dir.width) > len ? dir.width - len : 0;
  if (!room.Fits(s.size() + pad)) return false;
  if (pad > 0) out.reserve(out.size() + s.size() + pad);  // a wide field is written in one allocation
  if (dir.minus) {
    out += s;
    out.append(pad, ' ');
  } else if (dir.zero && numeric && pad > 0) {
    // Zeros go between sign and digits: -5 at width 4 becomes -005. Text that is not numeric is
    // padded with spaces even if the zero flag is set.
    std::size_t sign = !s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ') ? 1 : 0;
    out += s.substr(0, sign);
    out.append(pad, '0');
    out += s.substr(sign);
  } else {
    out.append(pad, ' ');
    out += s;
  }
  return true;
}

// Writes the mismatch of a verb and a value. True: what it prints comes
// from the data, so Sprintf checks it once it is written.
bool BadVerb(const Directive& dir, const Value& v, std::string& out) {
  // A nil argument to %d, for example, gives %!d(<nil>).
  out += "%!";
  out += dir.verb;
  out += '(';
  if (v.IsNil()) {
    out += "<nil>";
  } else {
    out += KindName(v);
    out += '=';
    Printed(v, out, 0);
  }
  out += ')';
  return true;
}

bool FormatInt(std::int64_t i, const Directive& dir, std::string& out, const Room& room) {
  std::string s;
  int base = 10;
  switch (dir.verb) {
    case 'x':
    case 'X':
      base = 16;
      break;
    case 'o':
      base = 8;
      break;
    case 'b':
      base = 2;
      break;
    default:
      break;
  }
  // Negating as unsigned gives the right magnitude even for the lowest integer, whose positive
  // form does not fit 64 signed bits.
  std::uint64_t mag = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  // Base 2 needs up to 64 digits.
  char buf[72];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, end);
  if (dir.verb == 'X') {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // For integers the precision is a minimum digit count: %.5d of -42 gives -00042. The room is
  // checked first because the precision may be as large as a million.
  if (dir.precision >= 0 && digits.size() < static_cast<std::size_t>(dir.precision)) {
    if (!room.Fits(static_cast<std::size_t>(dir.precision))) return false;
    digits.insert(0, dir.precision - digits.size(), '0');
  }
  if (i < 0)
    s += '-';
  else if (dir.plus)
    s += '+';
  else if (dir.space)
    s += ' ';
  if (dir.sharp && base == 16) s += dir.verb == 'X' ? "0X" : "0x";
  // The octal mark is a leading zero, left out if there already is one: 8 gives 010, and 0 stays
  // 0.
  if (dir.sharp && base == 8 && digits[0] != '0') s += '0';
  s += digits;
  // A given precision switches zero padding off: %08.3d of 5 is 005 with five spaces before it.
  return Pad(s, dir, out, dir.precision < 0, room);
}

bool FormatFloat(double f, const Directive& dir, std::string& out, const Room& room) {
  std::string s;
  if (dir.plus && f >= 0)
    s += '+';
  else if (dir.space && f >= 0)
    s += ' ';
  char buf[400];
  if (!std::isfinite(f)) {
    AppendFloat(f, s);
  } else if (dir.verb == 'v' || ((dir.verb == 'g' || dir.verb == 'G') && dir.precision < 0)) {
    AppendFloat(f, s);
  } else {
    // Without a precision, %e and %f get six places: %f of 2.5 is 2.500000.
    std::chars_format fmt = dir.verb == 'e' || dir.verb == 'E'   ? std::chars_format::scientific
                            : dir.verb == 'g' || dir.verb == 'G' ? std::chars_format::general
                                                                 : std::chars_format::fixed;
    int precision = dir.precision < 0 ? 6 : std::min(dir.precision, 300);
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, fmt, precision);
    s.append(buf, ec == std::errc() ? end : buf);
  }
  if (dir.verb == 'E' || dir.verb == 'G') {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return Pad(s, dir, out, true, room);
}

// Appends v as the directive asks; false when that does not fit.
bool FormatOne(const Directive& dir, const Value& v, std::string& out, const Room& room) {
  Kind k = v.kind();
  switch (dir.verb) {
    case 'v': {
      if (IsString(v)) return Pad(v.AsText(), dir, out, false, room);
      // These flags need the sign handling and zero padding of FormatInt; without them the plain
      // form is enough.
      if (k == Kind::Int && (dir.plus || dir.space || dir.zero)) return FormatInt(v.AsInt(), dir, out, room);
      std::string s;
      if (k == Kind::Float) {
        // Pads into s, where zero padding can still respect the sign. The Pad below then finds the
        // width already filled and only copies.
        if (!FormatFloat(v.AsFloat(), dir, s, room)) return false;
      } else {
        Printed(v, s, 0);
      }
      return Pad(s, dir, out, false, room);
    }
    case 's':
      // Simple values that are not text are a mismatch for %s, while lists, maps, records, times
      // and functions are printed in their plain form.
      if (k == Kind::Nil || k == Kind::Bool || k == Kind::Int || k == Kind::Float)
        return BadVerb(dir, v, out);
      if (IsString(v)) {
        std::string_view text = v.AsText();
        if (dir.precision >= 0) {  // at most that many code points
          std::size_t i = 0;
          // Moves i by whole characters, so the cut does not fall inside one: precision 1 on a
          // text that starts with a two-byte letter keeps both bytes.
          for (int n = 0; n < dir.precision && i < text.size(); ++n) DecodeUtf8(text, i);
          text = text.substr(0, i);
        }
        return Pad(text, dir, out, false, room);
      } else {
        std::string s;
        Printed(v, s, 0);
        return Pad(s, dir, out, false, room);
      }
    case 'q':
      if (IsString(v)) {
        if (!room.Fits(v.AsText().size() + 2)) return false;  // quoting never shortens
        std::string s;
        AppendQuoted(v.AsText(), s);
        return Pad(s, dir, out, false, room);
      }
      // An integer is taken as a code point here: 65 prints as 'A'.
      if (k == Kind::Int) {
        std::string s = "'";
        AppendUtf8(s, static_cast<char32_t>(v.AsInt()));
        s += '\'';
        return Pad(s, dir, out, false, room);
      }
      return BadVerb(dir, v, out);
    case 'd':
    case 'o':
    case 'b':
      if (k == Kind::Int) return FormatInt(v.AsInt(), dir, out, room);
      return BadVerb(dir, v, out);
    case 'x':
    case 'X':
      if (k == Kind::Int) return FormatInt(v.AsInt(), dir, out, room);
      if (IsString(v)) {
        // Each byte becomes two digits, so the final size is known before the string is built.
        if (!room.Fits(2 * v.AsText().size())) return false;
        std::string s;
        const char* digits = dir.verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        for (unsigned char c : v.AsText()) {
          s += digits[c >> 4];
          s += digits[c & 15];
        }
        return Pad(s, dir, out, false, room);
      }
      return BadVerb(dir, v, out);
    case 'c':
      if (k == Kind::Int) {
        std::string s;
        AppendUtf8(s, static_cast<char32_t>(v.AsInt()));
        return Pad(s, dir, out, false, room);
      }
      return BadVerb(dir, v, out);
    case 't':
      if (k == Kind::Bool) return Pad(v.AsBool() ? "true" : "false", dir, out, false, room);
      return BadVerb(dir, v, out);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (k == Kind::Float) return FormatFloat(v.AsFloat(), dir, out, room);
      return BadVerb(dir, v, out);
    default:
      return BadVerb(dir, v, out);
  }
}

// Appends one argument of print or println: a text is checked before it
// is copied, anything else (printed from the data) right after.
bool PrintArg(const Value& v, std::string& out, const Room& room) {
  if (IsString(v)) {
    if (!room.Fits(v.AsText().size())) return false;
    out += v.AsText();
    return true;
  }
  // Fits(0) asks whether what has been written so far is still within the budget.
  return Printed(v, out, 0) && room.Fits(0);
}

// Reads a width or precision; false when it is too large.
bool ReadNumber(std::string_view f, std::size_t& i, int& value) {
  value = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    value = value * 10 + (f[i++] - '0');
    // The cap is tested after each digit, so value stays far below the range of int. On refusal
    // the remaining digits are unread, and Sprintf skips them.
    if (value > 1000000) return false;
  }
  return true;
}

}  // namespace

bool AppendPrinted(const Value& v, std::string& out) { return Printed(v, out, 0); }

// Text and Html values are passed on without a copy; other values are written to scratch, so the
// view lasts only until scratch changes. Nil gives empty text here, unlike the "<nil>" of the
// print functions.
bool ActionText(const Value& v, std::string& scratch, std::string_view& text) {
  switch (v.kind()) {
    case Kind::Text:
    case Kind::Html:
      text = v.AsText();
      return true;
    case Kind::Nil:
      text = {};
      return true;
    default:
      scratch.clear();
      if (!Printed(v, scratch, 0)) return false;
      text = scratch;
      return true;
  }
}

bool Sprint(Args args, Budget& budget, std::string& out) {
  Room room(budget, out);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A space goes only between two neighbours that are both not strings: 1, 2, "a", 3 prints as
    // "1 2a3".
    if (i > 0 && !IsString(args[i]) && !IsString(args[i - 1])) out += ' ';
    if (!PrintArg(args[i], out, room)) return false;
  }
  return room.Close();
}

bool Sprintln(Args args, Budget& budget, std::string& out) {
  Room room(budget, out);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Unlike Sprint, puts a space between all arguments, strings included.
    if (i > 0) out += ' ';
    if (!PrintArg(args[i], out, room)) return false;
  }
  out += '\n';
  return room.Close();
}

bool Sprintf(std::string_view f, Args args, Budget& budget, std::string& out) {
  Room room(budget, out);
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size();) {
    std::size_t pct = f.find('%', i);
    // With no directive left, the rest of the format is one last literal run.
    if (pct == std::string_view::npos) pct = f.size();
    // Also catches what the directive before wrote past the room: the
    // printed form of a value is only known once it is made.
    if (!room.Fits(pct - i)) return false;
    out.append(f.substr(i, pct - i));
    i = pct;
    if (i >= f.size()) break;
    ++i;
    Directive dir;
    // Flags may come in any order and repeat. A leading 0 is read here as a flag, so in %05d the
    // width is 5.
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '-')
        dir.minus = true, dir.zero = false;
      else if (c == '+')
        dir.plus = true;
      else if (c == '#')
        dir.sharp = true;
      else if (c == '0')
        dir.zero = !dir.minus;
      else if (c == ' ')
        dir.space = true;
      else
        break;
    }
    if (!ReadNumber(f, i, dir.width)) {
      out += "%!(BADWIDTH)";
      dir.width = -1;  // refused: the value is printed unpadded
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    }
    // ReadNumber gives 0 when there are no digits, which here means that no width was given.
    if (dir.width == 0) dir.width = -1;
    if (i < f.size() && f[i] == '.') {
      ++i;
      // A dot without digits sets precision 0, so %.f prints no decimals.
      if (!ReadNumber(f, i, dir.precision)) {
        out += "%!(BADPREC)";
        dir.precision = -1;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
      }
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    std::size_t verb_start = i;
    // Steps over the whole character, so a verb of several bytes does not leave its tail behind as
    // literal text.
    DecodeUtf8(f, i);
    dir.verb = f[verb_start];
    // %% takes no argument, and any flags or width before the second sign are ignored.
    if (dir.verb == '%') {
      out += '%';
      continue;
    }
    // The directive is reported in place, as in %!d(MISSING), and formatting goes on.
    if (next >= args.size()) {
      out += "%!";
      out.append(f.substr(verb_start, i - verb_start));
      out += "(MISSING)";
      continue;
    }
    if (!FormatOne(dir, args[next++], out, room)) return false;
  }
  // Arguments the format did not use are listed at the end with their kinds, so that a mismatch
  // shows in the output.
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += KindName(args[k]);
      out += '=';
      // Checked after each value, so a long list of extras stops at the first one that goes over
      // the budget.
      if (!Printed(args[k], out, 0) || !room.Fits(0)) return false;
    }
    out += ')';
  }
  return room.Close();
}

void AppendQuoted(std::string_view s, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t start = i;
    char32_t r = DecodeUtf8(s, i);
    const char* hex = "0123456789abcdef";
    // A replacement character really present in the text takes three bytes, so one that consumed a
    // single byte marks invalid UTF-8. That byte is written as \x and two digits, which keeps its
    // value.
    if (r == 0xFFFD && i - start == 1 && c >= 0x80) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      continue;
    }
    switch (r) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        // Control characters without a short escape, and DEL: 0x1b becomes \x1b.
        if (r < 0x20 || r == 0x7F) {
          out += "\\x";
          out += hex[r >> 4];
          out += hex[r & 15];
        } else if ((r >= 0x80 && r < 0xA0) || r == 0x2028 || r == 0x2029 || r == 0xFEFF) {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += hex[(r >> shift) & 15];
        } else {
          // Copies the original bytes, so valid text outside these ranges stays readable.
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
}

}  // namespace tmpl
