/*
 * Runs the built-ins for comparing, measuring, indexing, slicing, printing, escaping and calling
 * on values that are already evaluated. CallBuiltin picks the operation and reads its arguments by
 * position without testing that the minimum is there, so the count has to be checked against
 * BuiltinArity first. Operations that make text fill a local string while drawing on the run's
 * shared Budget, then hand that string to the returned value. Failures come back as errors, and
 * the state of the budget decides which message a failed print gets.
 */
#include "lib/tmpl/builtins.h"

#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/escape_js.h"
#include "lib/tmpl/escape_url.h"
#include "lib/tmpl/print.h"

namespace tmpl {
namespace {

enum class Basic { Nil, Bool, Int, Float, String, Other };

// Text and Html share one class, so they compare with each other by content. Int and Float stay
// apart, and no conversion is tried between them.
Basic BasicOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
      return Basic::Nil;
    case Kind::Bool:
      return Basic::Bool;
    case Kind::Int:
      return Basic::Int;
    case Kind::Float:
      return Basic::Float;
    case Kind::Text:
    case Kind::Html:
      return Basic::String;
    default:
      return Basic::Other;
  }
}

std::unexpected<error::Error> Fail(std::string message) { return error::Fail(std::move(message)); }

error::Expected<bool> Equal(const Value& a, const Value& b) {
  Basic ka = BasicOf(a), kb = BasicOf(b);
  if (ka != kb) {
    // Nil against anything else is simply unequal, while two different non-nil classes are an
    // error: 1 against 1.0 fails, 1 against nil is false.
    if (ka != Basic::Nil && kb != Basic::Nil) return Fail("incompatible types for comparison");
    return false;
  }
  switch (ka) {
    case Basic::Nil:
      return true;
    case Basic::Bool:
      return a.AsBool() == b.AsBool();
    case Basic::Int:
      return a.AsInt() == b.AsInt();
    case Basic::Float:
      return a.AsFloat() == b.AsFloat();
    case Basic::String:
      return a.AsText() == b.AsText();
    case Basic::Other:
      // Other covers several kinds, and of these just a pair of times can be compared.
      if (a.kind() == Kind::Time && b.kind() == Kind::Time) return a.AsTime() == b.AsTime();
      return Fail("non-comparable type " + std::string(KindName(a)));
  }
  return false;
}

error::Expected<bool> Less(const Value& a, const Value& b) {
  Basic ka = BasicOf(a), kb = BasicOf(b);
  // Bool, Nil and Other, which includes times, have no order here, even where Equal accepts them.
  if (ka != Basic::Int && ka != Basic::Float && ka != Basic::String)
    return Fail("invalid type for comparison");
  // The wording depends on b: 1 against "a" is incompatible, since both classes have an order, but
  // 1 against true is invalid.
  if (ka != kb)
    return Fail(kb == Basic::Int || kb == Basic::Float || kb == Basic::String
                    ? "incompatible types for comparison"
                    : "invalid type for comparison");
  if (ka == Basic::Int) return a.AsInt() < b.AsInt();
  if (ka == Basic::Float) return a.AsFloat() < b.AsFloat();
  return a.AsText() < b.AsText();
}

error::Expected<Value> Length(const Value& v) {
  switch (v.kind()) {
    case Kind::Text:
    case Kind::Html:
      // Counts bytes, not characters: "é" in UTF-8 has length 2.
      return Value::MakeInt(static_cast<std::int64_t>(v.AsText().size()));
    case Kind::List:
    case Kind::Map:
    case Kind::IntMap:
      return Value::MakeInt(static_cast<std::int64_t>(v.Type().size(v.Object())));
    case Kind::Nil:
      return Fail("len of nil pointer");
    default:
      return Fail("len of type " + std::string(KindName(v)));
  }
}

error::Expected<std::int64_t> IndexArg(const Value& v) {
  if (v.kind() != Kind::Int) return Fail("cannot index with type " + std::string(KindName(v)));
  return v.AsInt();
}

// Each key goes one level deeper into what the previous key found: with keys 1 and 0, a list of
// lists gives element 1, then that element's element 0. Without keys the item itself is returned.
error::Expected<Value> Index(Args args) {
  Value item = args[0];
  if (item.IsNil()) return Fail("index of untyped nil");
  for (const Value& key : args.subspan(1)) {
    switch (item.kind()) {
      case Kind::List:
      case Kind::Text:
      case Kind::Html: {
        ERROR_TRY_ASSIGN(const std::int64_t i, IndexArg(key));
        bool list = item.kind() == Kind::List;
        std::size_t n = list ? item.Type().size(item.Object()) : item.AsText().size();
        if (i < 0 || static_cast<std::size_t>(i) >= n)
          return Fail("index out of range: " + std::to_string(i));
        // A text yields the byte's number, so index 0 of "A" is 65. The unsigned cast keeps bytes
        // from 0x80 up positive.
        item = list ? item.Child(item.Type().at(item.Object(), static_cast<std::size_t>(i)))
                    : Value::MakeInt(static_cast<unsigned char>(item.AsText()[static_cast<std::size_t>(i)]));
        break;
      }
      case Kind::Map: {
        if (key.kind() != Kind::Text && key.kind() != Kind::Html) {
          return Fail("value has type " + std::string(KindName(key)) + "; should be string");
        }
        bool found;
        // A key that is not there raises no error at this point; the result is what Child makes of
        // find's answer.
        item = item.Child(item.Type().find(item.Object(), key.AsText(), &found));
        break;
      }
      case Kind::IntMap: {
        if (key.kind() != Kind::Int)
          return Fail("value has type " + std::string(KindName(key)) + "; should be int");
        bool found;
        item = item.Child(item.Type().find_int(item.Object(), key.AsInt(), &found));
        break;
      }
      // Reached, for instance, when an earlier key gave nil and another key follows it.
      case Kind::Nil:
        return Fail("index of nil pointer");
      default:
        return Fail("can't index item of type " + std::string(KindName(item)));
    }
  }
  return item;
}

error::Expected<Value> Slice(Args args) {
  const Value& item = args[0];
  if (item.IsNil()) return Fail("slice of untyped nil");
  // The item and at most three indexes: start, end and an upper limit.
  if (args.size() > 4) return Fail("too many slice indexes: " + std::to_string(args.size() - 1));
  bool list = item.kind() == Kind::List;
  bool text = item.kind() == Kind::Text || item.kind() == Kind::Html;
  if (!list && !text) return Fail("can't slice item of type " + std::string(KindName(item)));
  if (text && args.size() == 4) return Fail("cannot 3-index slice a string");
  std::int64_t n = static_cast<std::int64_t>(list ? item.Type().size(item.Object()) : item.AsText().size());
  // Indexes left out keep these defaults, which select the whole item. "hello" with 1 and 3 gives
  // {1, 3, 5}, so two bytes are taken from offset 1: "el".
  std::int64_t idx[3] = {0, n, n};
  for (std::size_t k = 1; k < args.size(); ++k) {
    ERROR_TRY_ASSIGN(const std::int64_t i, IndexArg(args[k]));
    // Unlike in Index, n itself is allowed, because these are boundaries: start and end both equal
    // to n give an empty slice.
    if (i < 0 || i > n) return Fail("index out of range: " + std::to_string(i));
    idx[k - 1] = i;
  }
  if (idx[0] > idx[1])
    return Fail("invalid slice index: " + std::to_string(idx[0]) + " > " + std::to_string(idx[1]));
  // The third index is checked but does not change which elements are copied. When it is absent
  // this test cannot fail, as no end exceeds n.
  if (idx[1] > idx[2])
    return Fail("invalid slice index: " + std::to_string(idx[1]) + " > " + std::to_string(idx[2]));
  if (text) {
    // The order checks above keep the length from going negative. Offsets are bytes, so a cut can
    // fall inside a multi-byte UTF-8 character.
    Value part = item.SubText(item.AsText().substr(static_cast<std::size_t>(idx[0]), idx[1] - idx[0]));
    return part;
  }
  List elements;
  elements.reserve(static_cast<std::size_t>(idx[1] - idx[0]));
  for (std::int64_t i = idx[0]; i < idx[1]; ++i) {
    // Each element keeps the sliced list's owner (if any) alive.
    elements.push_back(item.Child(item.Type().at(item.Object(), static_cast<std::size_t>(i))));
  }
  return Value(std::move(elements));
}

// The failure of a print function: the budget ran out (the executor
// reports that in its own words) or a value was nested too deeply.
std::unexpected<error::Error> PrintFailure(const Budget& budget) {
  return Fail(budget.spent() ? "output limit reached" : "value nested too deeply");
}

error::Expected<Value> Printed(bool ok, const Budget& budget, std::string s) {
  if (!ok) return PrintFailure(budget);
  return Value::OwnText(std::move(s));
}

// The single text argument, or the arguments printed together into
// `buffer`.
error::Expected<std::string_view> Joined(Args args, Budget& budget, std::string& buffer) {
  // A lone text is passed on as a view without being copied into buffer. The result therefore
  // points into either the argument or buffer, and both must outlive it.
  if (args.size() == 1 && (args[0].kind() == Kind::Text || args[0].kind() == Kind::Html)) {
    return args[0].AsText();
  }
  if (!Sprint(args, budget, buffer)) return PrintFailure(budget);
  return buffer;
}

}  // namespace

// Counts include every operand: for Call the function itself is the one required argument, and for
// Printf it is the format. Eq has no upper bound because its first argument is compared with each
// of the others.
Arity BuiltinArity(Builtin b) {
  switch (b) {
    case Builtin::And:
    case Builtin::Or:
    case Builtin::Index:
    case Builtin::Slice:
    case Builtin::Printf:
    case Builtin::Call:
      return {1, -1};
    case Builtin::Not:
    case Builtin::Len:
      return {1, 1};
    case Builtin::Eq:
      return {2, -1};
    case Builtin::Ne:
    case Builtin::Lt:
    case Builtin::Le:
    case Builtin::Gt:
    case Builtin::Ge:
      return {2, 2};
    case Builtin::Embed:
      return {0, 0};
    default:
      return {0, -1};
  }
}

error::Expected<Value> CallBuiltin(Builtin b, Args args, Budget& budget) {
  switch (b) {
    case Builtin::Not:
      return Value::MakeBool(!args[0].Truth());
    case Builtin::Len:
      return Length(args[0]);
    case Builtin::Index:
      return Index(args);
    case Builtin::Slice:
      return Slice(args);
    case Builtin::Eq:
    case Builtin::Ne: {
      // The first match settles the answer: eq 3 1 3 is true, and eq 1 1 "a" is true before "a" is
      // looked at. Ne has just one other argument by its arity and inverts the result.
      for (const Value& other : args.subspan(1)) {
        ERROR_TRY_ASSIGN(const bool eq, Equal(args[0], other));
        if (eq) return Value::MakeBool(b == Builtin::Eq);
      }
      return Value::MakeBool(b == Builtin::Ne);
    }
    case Builtin::Lt:
    case Builtin::Ge: {
      ERROR_TRY_ASSIGN(const bool lt, Less(args[0], args[1]));
      return Value::MakeBool(b == Builtin::Lt ? lt : !lt);
    }
    case Builtin::Le:
    case Builtin::Gt: {
      ERROR_TRY_ASSIGN(const bool lt, Less(args[0], args[1]));
      // Less has already refused classes without an order, so two bools fail there although Equal
      // would take them.
      ERROR_TRY_ASSIGN(const bool eq, Equal(args[0], args[1]));
      bool le = lt || eq;
      return Value::MakeBool(b == Builtin::Le ? le : !le);
    }
    case Builtin::Print: {
      std::string s;
      // Kept apart from the call below: arguments are evaluated in no fixed order, so s could be
      // moved away before Sprint filled it.
      bool ok = Sprint(args, budget, s);
      return Printed(ok, budget, std::move(s));
    }
    case Builtin::Println: {
      std::string s;
      bool ok = Sprintln(args, budget, s);
      return Printed(ok, budget, std::move(s));
    }
    case Builtin::Printf: {
      if (args[0].kind() != Kind::Text && args[0].kind() != Kind::Html) {
        return std::unexpected(detail::WrongType("string", args[0]));
      }
      std::string s;
      bool ok = Sprintf(args[0].AsText(), args.subspan(1), budget, s);
      return Printed(ok, budget, std::move(s));
    }
    case Builtin::Html:
    case Builtin::Js:
    case Builtin::UrlQuery: {
      // Declared outside Joined because text may be a view into it until the escaping is done.
      std::string joined;
      ERROR_TRY_ASSIGN(const std::string_view text, Joined(args, budget, joined));
      // These escapers never shorten a text: one that cannot fit is not
      // escaped at all. What escaping adds is known once it is done.
      if (!budget.Fits(text.size())) return PrintFailure(budget);
      std::string s;
      if (b == Builtin::Html) EscapeHtml(text, false, s);
      if (b == Builtin::Js) JsEscapeText(text, s);
      if (b == Builtin::UrlQuery) QueryEscape(text, s);
      if (!budget.Take(s.size())) return PrintFailure(budget);
      return Value::OwnText(std::move(s));
    }
    case Builtin::Call: {
      const Value& f = args[0];
      if (f.IsNil()) return Fail("call of nil");
      if (f.kind() != Kind::Func) return Fail("non-function of type " + std::string(KindName(f)));
      const Function& fn = f.AsFunction();
      // The function is not counted: call f 1 2 has argc 2. A negative arity accepts any number.
      int argc = static_cast<int>(args.size()) - 1;
      if (fn.arity() >= 0 && argc != fn.arity()) {
        return Fail("wrong number of args for " + fn.name() + ": want " + std::to_string(fn.arity()) +
                    " got " + std::to_string(argc));
      }
      auto r = fn(args.subspan(1));
      if (!r) return Fail("error calling call: " + r.error().Text());
      return r;
    }
    // None, And, Or and Embed end up here.
    default:
      return Fail("internal error: builtin called out of place");
  }
}

}  // namespace tmpl
