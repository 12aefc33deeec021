#pragma once

// The parse tree. Nodes are plain values: copying a tree copies it deeply,
// which is how the escaper makes one copy of a template per context it is
// called in.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tmpl {

class Function;
struct FieldInfo;
struct Tree;

// A deep-copying owner of one optional child.
template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) { return *this = Box(o); }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  std::unique_ptr<T> p_;
};

// The escapers an action's output passes through, chosen by context.
enum class Escaper : std::uint8_t {
  Html,          // HTML text
  Rcdata,        // <title>, <textarea>
  Attr,          // quoted attribute value
  AttrUnquoted,  // unquoted attribute value
  AttrName,      // a dynamic attribute name
  Comment,       // inside a comment: nothing is written
  UrlFilter,     // the start of a URL: unsafe schemes are blocked
  UrlNormalize,  // the rest of a URL: percent-normalised
  UrlQuery,      // a URL's query or fragment: percent-escaped
  Srcset,        // an image candidate list
  JsValue,       // a JavaScript expression
  JsString,      // inside a JavaScript string
  JsRegexp,      // inside a JavaScript regular expression
  CssValue,      // a CSS value: unsafe ones are blocked
  CssString,     // inside a CSS string or url(...)
};

struct EscaperChain {
  std::array<Escaper, 4> steps{};
  std::uint8_t size = 0;
  void Add(Escaper e) { steps[size++] = e; }
  bool Has(Escaper e) const {
    for (std::uint8_t i = 0; i < size; ++i) {
      if (steps[i] == e) return true;
    }
    return false;
  }
};

enum class Builtin : std::uint8_t {
  None,
  And,
  Or,
  Not,
  Len,
  Index,
  Slice,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Print,
  Printf,
  Println,
  Html,
  Js,
  UrlQuery,
  Call,
  Embed,
};

struct Pipeline;

// One ".Name" step of a field access. `resolved` remembers the member it
// found on the last described record type it met, so later lookups on that
// type skip the search by name. Runs share trees, hence atomic; a copy
// starts cold.
struct FieldStep {
  std::string name;
  mutable std::atomic<const FieldInfo*> resolved{nullptr};

  FieldStep() = default;
  explicit FieldStep(std::string_view n) : name(n) {}
  FieldStep(const FieldStep& o) : name(o.name) {}
  FieldStep(FieldStep&& o) noexcept : name(std::move(o.name)) {}
  FieldStep& operator=(const FieldStep& o) {
    if (this != &o) name = o.name;
    resolved.store(nullptr, std::memory_order_relaxed);
    return *this;
  }
  FieldStep& operator=(FieldStep&& o) noexcept {
    name = std::move(o.name);
    resolved.store(nullptr, std::memory_order_relaxed);
    return *this;
  }
};

enum class ExprKind : std::uint8_t { Dot, Nil, Bool, Int, Float, String, Field, Variable, Chain, Pipe, Func };

struct Expr {
  ExprKind kind = ExprKind::Dot;
  int line = 0;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;                    // String: the value; Func: the name; Variable: the name
  std::vector<FieldStep> fields;       // Field, Variable, Chain: the field names that follow
  int slot = 0;                        // Variable: its place in the template's frame
  Builtin builtin = Builtin::None;     // Func
  const Function* function = nullptr;  // Func: a program function
  Box<Expr> base;                      // Chain: the term the fields apply to
  Box<Pipeline> pipe;                  // Pipe: a parenthesized pipeline
};

struct Command {
  std::vector<Expr> args;
  int line = 0;
};

// What a pipeline is, when it is one of the forms execution takes a short
// road for; set by Prepare once the tree is final.
enum class Shape : std::uint8_t {
  General,
  Dot,    // "."
  Field,  // ".Name"
};

// What execution reads for every node comes first, to share cache lines.
struct Pipeline {
  Shape shape = Shape::General;
  bool is_assign = false;
  int line = 0;
  FieldStep field;        // Shape::Field: the one step, kept here to be reached in one load
  std::vector<int> decl;  // slots of declared or assigned variables
  std::vector<Command> cmds;
};

// Writes a plain text through a fixed chain of escapers.
using TextWriter = void (*)(std::string_view text, std::string& out);

enum class NodeKind : std::uint8_t { Text, Action, If, Range, With, Template, Break, Continue };

struct Node {
  NodeKind kind = NodeKind::Text;
  bool direct = false;    // Action: a "." or ".Name" whose text goes straight to the escapers
  EscaperChain escapers;  // Action: set by the escaper
  int line = 0;
  TextWriter write_text = nullptr;  // direct Action: its escapers as one call, when they are common ones
  std::string text;                 // Text: the text; Template: the called template's name
  Pipeline pipe;                    // Action, If, Range, With, Template (empty for {{template "x"}})
  std::vector<Node> body, else_body;
  const Tree* target = nullptr;  // Template: the callee's copy for this context, set by the escaper
};

struct Tree {
  std::string name;
  std::string file;  // the source file, for error texts
  std::vector<Node> body;
  int frame_size = 1;  // variable slots, "$" included
};

// True when the tree holds nothing but white space.
bool IsEmptyTree(const std::vector<Node>& body);

}  // namespace tmpl
