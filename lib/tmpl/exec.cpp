/*
 * Runs a template tree against a value and appends the output to a string. Prepare marks the
 * simple actions of a tree beforehand, so that Execute can write plain text members without making
 * a Value; other nodes pass through RunNode and the Eval methods to Emit. Nodes answer with a Flow
 * and expressions with a bool, and Fail keeps the first error on the way out. The templates of a
 * run share one stack of variables, on which base_ marks the current frame, and one count of steps
 * and bytes. Reads of the clock are noted as they happen, so the caller learns how finely the
 * output depends on the time.
 */
#include "lib/tmpl/exec.h"

#include <cstdint>
#include <span>
#include <vector>

#include "lib/tmpl/budget.h"
#include "lib/tmpl/builtins.h"
#include "lib/tmpl/emit.h"
#include "lib/tmpl/function.h"
#include "lib/tmpl/print.h"

namespace tmpl {
namespace {

// What {{embed}} yields when Execute was given no page, whether written directly or used as a
// value.
constexpr std::string_view kNoLayout = "layout called unexpectedly.";

// Break and Continue climb through the nested lists until Round takes them. RunTree turns them
// into Next, so neither leaves its template.
enum class Flow { Next, Break, Continue, Fail };

// The member `step` names on record type `t`, or null. The member found
// last is checked first: it lies in t's field table exactly when it is a
// member of t.
inline const FieldInfo* Resolve(const FieldStep& step, const TypeInfo& t) {
  // Relaxed order is enough: runs on other threads may replace the hit at any time, but a load
  // gives one whole pointer, and it is used only if it lies in this type's table.
  const FieldInfo* hit = step.resolved.load(std::memory_order_relaxed);
  // Compared as integers because the order of pointers into different arrays is unspecified, and
  // the hit may belong to another type.
  auto at = reinterpret_cast<std::uintptr_t>(hit);
  auto begin = reinterpret_cast<std::uintptr_t>(t.fields);
  if (hit != nullptr && at >= begin && at < begin + t.field_count * sizeof(FieldInfo)) return hit;
  for (std::size_t i = 0; i < t.field_count; ++i) {
    if (t.fields[i].name == step.name) {
      step.resolved.store(&t.fields[i], std::memory_order_relaxed);
      return &t.fields[i];
    }
  }
  return nullptr;
}

// `{{.}}` is Dot and `{{.Name}}` is Field. `{{.A.B}}`, a pipe, arguments or a declaration make it
// General; declarations have to, because the short ways in EvalPipeline assign nothing.
Shape ShapeOf(const Pipeline& p) {
  if (!p.decl.empty() || p.cmds.size() != 1 || p.cmds[0].args.size() != 1) return Shape::General;
  const Expr& e = p.cmds[0].args[0];
  if (e.kind == ExprKind::Dot) return Shape::Dot;
  if (e.kind == ExprKind::Field && e.fields.size() == 1) return Shape::Field;
  return Shape::General;
}

void PrepareList(std::vector<Node>& list) {
  for (Node& n : list) {
    // Set on every node, not just actions, since the pipelines of if, with, range and template use
    // the short ways too.
    n.pipe.shape = ShapeOf(n.pipe);
    if (n.pipe.shape == Shape::Field) n.pipe.field = n.pipe.cmds[0].args[0].fields[0];
    // A chain that starts with JsValue is kept out: it turns a value into a literal and so needs
    // the value, not its bare text.
    n.direct = n.kind == NodeKind::Action && n.pipe.shape != Shape::General && n.escapers.size > 0 &&
               n.escapers.steps[0] != Escaper::JsValue;
    // Where this is null on a direct node, WriteDirect falls back to EmitText.
    n.write_text = n.direct ? TextWriterFor(n.escapers) : nullptr;
    PrepareList(n.body);
    PrepareList(n.else_body);
  }
}

// Arguments of one call: on the stack unless there are many.
class ArgBuffer {
 public:
  // Up to six arguments use inline_, seven or more use heap_. The size is fixed here, so pointers
  // from data() hold as long as the buffer does.
  explicit ArgBuffer(std::size_t n) : n_(n) {
    if (n > kInline) heap_.resize(n);
  }
  Value* data() { return n_ > kInline ? heap_.data() : inline_; }
  std::span<const Value> span() { return {data(), n_}; }

 private:
  static constexpr std::size_t kInline = 6;
  std::size_t n_;
  Value inline_[kInline];
  std::vector<Value> heap_;
};

// The state of one run. It refers to the output, the page and the variable stack of its caller,
// which must outlive it.
class Exec {
 public:
  // A limit of 0 means none, for steps as for bytes. The byte limit is also kept as given, for the
  // error message.
  Exec(std::string& out, const Value& data, const Tree* page, const ExecLimits& limits,
       std::vector<Value>& vars)
      : out_(&out),
        data_(data.Borrowed()),
        page_(page),
        max_steps_(limits.max_steps),
        budget_(limits.max_output_bytes == 0 ? Budget::kUnlimited : limits.max_output_bytes),
        max_output_bytes_(limits.max_output_bytes),
        vars_(vars) {}

  // data_ is the starting dot here and again for the page that {{embed}} runs.
  bool Run(const Tree& tree) { return RunTree(tree, data_, 0) != Flow::Fail; }
  error::Error& error() { return error_; }
  bool time_dependent() const { return time_dependent_; }
  TimeUnit time_unit() const { return time_unit_; }

 private:
  // Later failures change nothing, so the message stays that of the first cause. Returns false so
  // that callers can pass it straight on. tree_ must be set, which RunTree does before it runs a
  // list.
  bool Fail(int line, std::string message) {
    if (!failed_) {
      failed_ = true;
      error_ = error::Error("template: " + tree_->file + ":" + std::to_string(line) + ": executing \"" +
                            tree_->name + "\": " + message);
    }
    return false;
  }
  bool FailOverBudget(int line) {
    return Fail(line, "output exceeds the limit of " + std::to_string(max_output_bytes_) + " bytes");
  }
  // Takes what was appended to the output since it held `before` bytes:
  // for writers (escapers) that learn their size only by writing.
  bool Wrote(std::size_t before, int line) {
    // The bytes are already in the output when they are counted, so it can pass the limit by one
    // value before the run fails.
    return budget_.Take(out_->size() - before) || FailOverBudget(line);
  }
  // Slots count from the current frame. The reference is good only until vars_ grows, which a
  // template call can cause.
  Value& Var(int slot) { return vars_[base_ + static_cast<std::size_t>(slot)]; }
  // The output depends on the clock's time down to `unit`.
  void ReadClock(TimeUnit unit) {
    // Units rise from year to second, so the largest one seen is the finest the output depends on.
    if (unit > time_unit_) time_unit_ = unit;
  }
  // A clock's time used whole (printed, passed on, compared): every part counts.
  void UsedWhole(const Value& v) {
    if (v.kind() == Kind::Time && v.FromClock()) ReadClock(TimeUnit::kSecond);
  }

  // --- nodes

  Flow RunTree(const Tree& t, const Value& dot, int line) {
    if (depth_ >= kMaxExecDepth) {
      // tree_ is still the caller's at this point, so the error points at the call.
      Fail(line, "exceeded maximum template depth (" + std::to_string(kMaxExecDepth) + ")");
      return Flow::Fail;
    }
    ++depth_;
    std::size_t saved_base = base_;
    const Tree* saved_tree = tree_;
    // The new frame lies on top of the caller's: with 5 values on the stack and a frame_size of 3
    // it takes places 5 to 7. The caller's base is kept as an index because the resize may move
    // the stack; for the same reason `dot` must not refer into vars_.
    base_ = vars_.size();
    vars_.resize(base_ + static_cast<std::size_t>(t.frame_size));
    // Slot 0 holds the starting dot, so frame_size must be at least 1.
    vars_[base_] = dot;
    tree_ = &t;
    Flow flow = RunList(t.body, dot);
    vars_.resize(base_);
    base_ = saved_base;
    // An error names the innermost template, where it happened.
    if (flow != Flow::Fail) tree_ = saved_tree;
    --depth_;
    return flow == Flow::Fail ? Flow::Fail : Flow::Next;
  }

  Flow RunList(const std::vector<Node>& list, const Value& dot) {
    for (const Node& n : list) {
      // Each node costs a step, and so does each round of a range, so a loop with an empty body is
      // bounded too. With a limit of 10 the eleventh step fails.
      if (max_steps_ > 0 && ++steps_ > max_steps_) {
        Fail(n.line, "too many steps");
        return Flow::Fail;
      }
      // Text and plain text fields are most of a page: kept out of the switch.
      if (n.kind == NodeKind::Text) {
        // The size is known beforehand, so text over the limit is refused before it is copied.
        if (!budget_.Take(n.text.size())) {
          FailOverBudget(n.line);
          return Flow::Fail;
        }
        out_->append(n.text);
        continue;
      }
      if (n.direct) {
        std::size_t before = out_->size();
        if (WriteDirect(n, dot)) {
          if (!Wrote(before, n.line)) return Flow::Fail;
          continue;
        }
      }
      Flow flow = RunNode(n, dot);
      if (flow != Flow::Next) return flow;
    }
    return Flow::Next;
  }

  // Nested bodies count towards the same depth as template calls, since both use up the C++ stack.
  // No frame is made: a body shares the slots of its template.
  Flow Nested(const std::vector<Node>& list, const Value& dot, int line) {
    if (depth_ >= kMaxExecDepth) {
      Fail(line, "exceeded maximum template depth (" + std::to_string(kMaxExecDepth) + ")");
      return Flow::Fail;
    }
    ++depth_;
    Flow flow = RunList(list, dot);
    --depth_;
    return flow;
  }

  // True only for a bare `{{embed}}` whose single escaper is Html, that is, one standing in HTML
  // text. Anywhere else the page has to become a value that the chain can work on, which
  // EmbedValue makes.
  static bool IsPlainEmbed(const Node& n) {
    const auto& cmds = n.pipe.cmds;
    return n.pipe.decl.empty() && cmds.size() == 1 && cmds[0].args.size() == 1 &&
           cmds[0].args[0].kind == ExprKind::Func && cmds[0].args[0].function == nullptr &&
           cmds[0].args[0].builtin == Builtin::Embed && n.escapers.size == 1 &&
           n.escapers.steps[0] == Escaper::Html;
  }

  Flow RunNode(const Node& n, const Value& dot) {
    switch (n.kind) {
      case NodeKind::Text:  // RunList writes text itself and never passes it here
        break;
      case NodeKind::Action: {
        if (IsPlainEmbed(n)) {
          // The page's output is markup already: written straight through.
          if (page_ == nullptr) {
            if (!budget_.Take(kNoLayout.size())) {
              FailOverBudget(n.line);
              return Flow::Fail;
            }
            out_->append(kNoLayout);
            return Flow::Next;
          }
          // The page gets the data of the whole run, not the dot of the place where it is
          // embedded.
          return RunTree(*page_, data_, n.line);
        }
        Value v;
        if (!EvalPipeline(n.pipe, dot, v, true)) return Flow::Fail;
        // Returns before UsedWhole, because a clock's time that is only stored has not reached the
        // output yet.
        if (!n.pipe.decl.empty()) return Flow::Next;
        UsedWhole(v);
        std::size_t before = out_->size();
        if (!Emit(v, n.escapers, *out_)) {
          Fail(n.line, "value nested too deeply to print");
          return Flow::Fail;
        }
        return Wrote(before, n.line) ? Flow::Next : Flow::Fail;
      }
      case NodeKind::If:
      case NodeKind::With: {
        // Short way for `{{if .Name}}` on a text member: the text is tested where it lies, and
        // empty counts as false.
        if (std::string_view text; TextField(n.pipe, dot, text)) {
          if (text.empty()) return Nested(n.else_body, dot, n.line);
          return Nested(n.body, n.kind == NodeKind::With ? dot.Child(Value::TextRef(text)) : dot, n.line);
        }
        Value v;
        if (!EvalPipeline(n.pipe, dot, v, true)) return Flow::Fail;
        // Only `with` changes the dot, and only for its body; the else part keeps the outer one.
        if (v.Truth()) return Nested(n.body, n.kind == NodeKind::With ? v : dot, n.line);
        return Nested(n.else_body, dot, n.line);
      }
      case NodeKind::Range:
        return RunRange(n, dot);
      case NodeKind::Template: {
        // The escaper leaves the target null for an unknown name, so only a call that is really
        // reached fails.
        if (n.target == nullptr) {
          Fail(n.line, "no such template \"" + n.text + "\"");
          return Flow::Fail;
        }
        // Stays an empty value when the call has no pipeline, and that becomes the callee's dot.
        Value arg;
        if (!n.pipe.cmds.empty() && !EvalPipeline(n.pipe, dot, arg, true)) return Flow::Fail;
        return RunTree(*n.target, arg, n.line);
      }
      case NodeKind::Break:
        return Flow::Break;
      case NodeKind::Continue:
        return Flow::Continue;
    }
    return Flow::Next;
  }

  // One round of a range body; false ends the loop (break or failure).
  bool Round(const Node& n, const Value& key, const Value& element, Flow& result) {
    // Counted apart from the nodes of the body, which may have none.
    if (max_steps_ > 0 && ++steps_ > max_steps_) {
      Fail(n.line, "too many steps");
      result = Flow::Fail;
      return false;
    }
    // A single variable takes the element, not the key; with two, the key comes first.
    if (n.pipe.decl.size() == 1) Var(n.pipe.decl[0]) = element;
    if (n.pipe.decl.size() == 2) {
      Var(n.pipe.decl[0]) = key;
      Var(n.pipe.decl[1]) = element;
    }
    Flow flow = Nested(n.body, element, n.line);
    if (flow == Flow::Fail || flow == Flow::Break) {
      // A break ends this loop only, so the range reports Next and the nodes after it run. A
      // continue has merely cut the body short, and the loop goes on.
      result = flow == Flow::Fail ? Flow::Fail : Flow::Next;
      return false;
    }
    return true;
  }

  Flow RunRange(const Node& n, const Value& dot) {
    Value v;
    // Assigns nothing: the declared variables belong to the rounds, and Round sets them to one
    // element at a time.
    if (!EvalPipeline(n.pipe, dot, v, false)) return Flow::Fail;
    Flow result = Flow::Next;
    switch (v.kind()) {
      // Leaves the switch for the else part at the end, as an empty list or map does. A loop that
      // ran returns its own result and never gets there.
      case Kind::Nil:
        break;
      case Kind::List: {
        std::size_t size = v.Type().size(v.Object());
        if (size == 0) break;
        for (std::size_t i = 0; i < size; ++i) {
          Value element = v.Child(v.Type().at(v.Object(), i));
          // This break leaves the for loop; `result` already tells whether a {{break}} or a
          // failure ended it.
          if (!Round(n, Value::MakeInt(static_cast<std::int64_t>(i)), element, result)) break;
        }
        return result;
      }
      case Kind::Map:
      case Kind::IntMap: {
        if (v.Type().size(v.Object()) == 0) break;
        // The callback captures nothing and gets only a void*, so what a round needs travels in
        // this struct.
        struct Loop {
          Exec* exec;
          const Node* node;
          const Value* map;
          Flow result;
        } loop{this, &n, &v, Flow::Next};
        v.Type().each(v.Object(), &loop, [](void* p, const Value& key, const Value& element) {
          auto& l = *static_cast<Loop*>(p);
          return l.exec->Round(*l.node, l.map->Child(key), l.map->Child(element), l.result);
        });
        return loop.result;
      }
      default: {
        std::string printed;
        AppendPrinted(v, printed);
        Fail(n.line, "range can't iterate over " + printed);
        return Flow::Fail;
      }
    }
    return Nested(n.else_body, dot, n.line);
  }

  // --- expressions

  // A direct action ("." or ".Name") whose value is a plain text: written
  // through its escapers without making a value. False, having written
  // nothing, for any other value, which then takes the general road.
  bool WriteDirect(const Node& n, const Value& dot) {
    std::string_view text;
    if (n.pipe.shape == Shape::Dot) {
      if (dot.kind() != Kind::Text) return false;
      text = dot.AsText();
    } else if (!TextField(n.pipe, dot, text)) {
      return false;
    }
    if (n.write_text != nullptr) {
      n.write_text(text, *out_);
    } else {
      EmitText(text, n.escapers, *out_);
    }
    return true;
  }

  // The text of a ".Name" pipeline when dot is a record and the member a
  // text; false otherwise.
  static bool TextField(const Pipeline& p, const Value& dot, std::string_view& text) {
    // Relies on p.field, which PrepareList fills for Shape::Field alone, so the shape has to be
    // tested first.
    if (p.shape != Shape::Field || dot.kind() != Kind::Record) return false;
    const FieldInfo* f = Resolve(p.field, dot.Type());
    if (f == nullptr || f->text == nullptr) return false;
    text = f->text(dot.Object());
    return true;
  }

  bool EvalPipeline(const Pipeline& p, const Value& dot, Value& result, bool assign) {
    // These two shapes never come with a declaration, so returning before the assignment below
    // loses nothing.
    if (p.shape == Shape::Dot) {
      result = dot;
      return true;
    }
    if (p.shape == Shape::Field) return EvalField(dot, p.field, p.cmds[0].args[0].line, result);
    Value final;
    // Each result becomes the last argument of the next command: `{{.X | f 1}}` calls f with 1 and
    // then .X.
    for (std::size_t i = 0; i < p.cmds.size(); ++i) {
      // Kept apart from `final`, which the command still reads as its argument while it fills in
      // the result.
      Value r;
      if (!EvalCommand(p.cmds[i], dot, i == 0 ? nullptr : &final, r)) return false;
      final = std::move(r);
    }
    if (assign) {
      // Copies, and so comes before the move below, which would leave nothing to assign.
      for (int slot : p.decl) Var(slot) = final;
    }
    result = std::move(final);
    return true;
  }

  // cmd.args must not be empty. `final` is the value piped in, or null for the first command.
  bool EvalCommand(const Command& cmd, const Value& dot, const Value* final, Value& result) {
    const Expr& first = cmd.args[0];
    std::span<const Expr> args(cmd.args.data() + 1, cmd.args.size() - 1);
    // A piped value counts as an argument, so `{{1 | .Name}}` fails just as `{{.Name 1}}` does.
    bool has_args = !args.empty() || final != nullptr;
    switch (first.kind) {
      case ExprKind::Field:
        return EvalFields(dot, first.fields, has_args, first.line, result);
      case ExprKind::Variable:
        // A bare variable leaves for the general test below, since the message here names the last
        // field and there is none.
        if (first.fields.empty()) break;
        [[fallthrough]];
      case ExprKind::Chain:
        if (!EvalArg(first, dot, result)) return false;
        return !has_args || Fail(first.line, first.fields.back().name + " is not a method but has arguments");
      case ExprKind::Func:
        return EvalCall(first, args, final, dot, result);
      case ExprKind::Nil:
        return Fail(first.line, "nil is not a command");
      default:
        break;
    }
    if (has_args) return Fail(first.line, "can't give argument to non-function");
    return EvalArg(first, dot, result);
  }

  bool EvalArg(const Expr& e, const Value& dot, Value& result) {
    switch (e.kind) {
      case ExprKind::Dot:
        result = dot;
        return true;
      case ExprKind::Nil:
        result = Value();
        return true;
      case ExprKind::Bool:
        result = Value::MakeBool(e.boolean);
        return true;
      case ExprKind::Int:
        result = Value::MakeInt(e.integer);
        return true;
      case ExprKind::Float:
        result = Value::MakeFloat(e.real);
        return true;
      case ExprKind::String:
        result = Value::TextRef(e.text);
        return true;
      case ExprKind::Field:
        return EvalFields(dot, e.fields, false, e.line, result);
      case ExprKind::Variable:
        if (e.fields.empty()) {
          result = Var(e.slot);
          // The value is copied out, so what happens to the variable stack later can't touch it.
          return true;
        }
        return EvalFields(Var(e.slot), e.fields, false, e.line, result);
      case ExprKind::Chain: {
        if (e.base->kind == ExprKind::Nil) return Fail(e.line, "indirection through explicit nil");
        Value base;
        return EvalArg(*e.base, dot, base) && EvalFields(std::move(base), e.fields, false, e.line, result);
      }
      case ExprKind::Pipe:
        return EvalPipeline(*e.pipe, dot, result, true);
      case ExprKind::Func:
        // A function named as an argument is called at once with no arguments: `{{f g}}` passes
        // the result of g, not g itself.
        return EvalCall(e, {}, nullptr, dot, result);
    }
    return false;
  }

  // Follows a path such as `.A.B` one step at a time, each value being the receiver of the next.
  // With has_args set, `fields` must not be empty, because the message names the last one.
  bool EvalFields(Value receiver, const std::vector<FieldStep>& fields, bool has_args, int line,
                  Value& result) {
    for (const FieldStep& step : fields) {
      Value next;
      if (!EvalField(receiver, step, line, next)) return false;
      receiver = std::move(next);
    }
    // Checked after the walk, so a field that can't be read is reported first.
    if (has_args) return Fail(line, fields.back().name + " is not a method but has arguments");
    result = std::move(receiver);
    return true;
  }

  bool EvalField(const Value& recv, const FieldStep& step, int line, Value& result) {
    std::string_view name = step.name;
    switch (recv.kind()) {
      case Kind::Map: {
        bool found;
        // A missing key is no error, unlike an unknown member of a record, so `found` is filled in
        // but not looked at.
        result = recv.Child(recv.Type().find(recv.Object(), name, &found));
        return true;
      }
      case Kind::Record: {
        if (const FieldInfo* f = Resolve(step, recv.Type())) {
          result = recv.Child(f->get(recv.Object()));
          return true;
        }
        break;
      }
      case Kind::Time: {
        static constexpr struct {
          std::string_view name;
          TimeUnit unit;
        } kParts[] = {{"Year", TimeUnit::kYear},     {"Month", TimeUnit::kMonth},
                      {"Day", TimeUnit::kDay},       {"Hour", TimeUnit::kHour},
                      {"Minute", TimeUnit::kMinute}, {"Second", TimeUnit::kSecond}};
        const Time& t = recv.AsTime();
        for (const auto& part : kParts) {
          if (part.name != name) continue;
          // Counts only the part that is read: a page that takes just Month from a clock's time
          // depends on it down to the month, not to the second.
          if (recv.FromClock()) ReadClock(part.unit);
          const std::int64_t values[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
          // The unit serves as the index, so `values` has to keep the order of TimeUnit.
          result = Value::MakeInt(values[static_cast<int>(part.unit)]);
          return true;
        }
        break;
      }
      case Kind::Nil:
        return Fail(line, "can't evaluate field " + std::string(name) + " of an empty value");
      default:
        break;
    }
    return Fail(line,
                "can't evaluate field " + std::string(name) + " in type " + std::string(KindName(recv)));
  }

  // A negative max means no upper bound. With min 1, max -1 and no arguments the message says
  // "want at least 1 got 0".
  bool CheckCount(const Expr& fn, std::size_t argc, int min, int max) {
    if (static_cast<int>(argc) >= min && (max < 0 || static_cast<int>(argc) <= max)) return true;
    std::string want = min == max ? std::to_string(min) : "at least " + std::to_string(min);
    return Fail(fn.line,
                "wrong number of args for " + fn.text + ": want " + want + " got " + std::to_string(argc));
  }

  bool EvalCall(const Expr& fn, std::span<const Expr> args, const Value* final, const Value& dot,
                Value& result) {
    std::size_t argc = args.size() + (final ? 1 : 0);
    Builtin b = fn.function ? Builtin::None : fn.builtin;
    if (fn.function) {
      int arity = fn.function->arity();
      // A function with a negative arity takes any number of arguments: min becomes 0 and max
      // stays negative.
      if (!CheckCount(fn, argc, arity < 0 ? 0 : arity, arity)) return false;
    } else {
      Arity a = BuiltinArity(b);
      if (!CheckCount(fn, argc, a.min, a.max)) return false;
    }
    // Handled before the arguments are gathered, because those behind the deciding one must not
    // run: `or .A .B` never evaluates .B when .A is true. If none decides, the last value is the
    // result, and a piped value comes last.
    if (b == Builtin::And || b == Builtin::Or) {
      for (const Expr& a : args) {
        if (!EvalArg(a, dot, result)) return false;
        if (result.Truth() != (b == Builtin::And)) return true;  // decided
      }
      if (final) result = *final;
      return true;
    }
    // Runs the page in full, with no arguments to gather.
    if (b == Builtin::Embed) return EmbedValue(fn.line, result);
    ArgBuffer buffer(argc);
    Value* slots = buffer.data();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!EvalArg(args[i], dot, slots[i])) return false;
    }
    if (final) slots[args.size()] = *final;
    for (std::size_t i = 0; i < argc; ++i) UsedWhole(slots[i]);
    // Builtin::Call runs a function held in a value, so whether the clock is read depends on its
    // first argument.
    const bool clock =
        (fn.function && fn.function->time_dependent()) ||
        (b == Builtin::Call && slots[0].kind() == Kind::Func && slots[0].AsFunction().time_dependent());
    if (clock) time_dependent_ = true;
    auto r = fn.function ? (*fn.function)(buffer.span()) : CallBuiltin(b, buffer.span(), budget_);
    if (!r) {
      // A builtin that ran out of budget comes back as an ordinary error; asking the budget first
      // makes the limit the reported cause.
      if (budget_.spent()) return FailOverBudget(fn.line);
      return Fail(fn.line, "error calling " + fn.text + ": " + r.error().Text());
    }
    // Builtins take the text they make themselves; a program's function
    // makes its result out of sight, so it is counted once it is there.
    if ((fn.function || b == Builtin::Call) && (r->kind() == Kind::Text || r->kind() == Kind::Html) &&
        !budget_.Take(r->AsText().size())) {
      return FailOverBudget(fn.line);
    }
    if (clock && r->kind() == Kind::Time) {
      // Which of its parts the output reads is counted from here on.
      result = Value::MakeTime(r->AsTime(), /*from_clock=*/true);
      return true;
    }
    if (clock) ReadClock(TimeUnit::kSecond);  // a time in another form: no telling
    result = std::move(*r);
    return true;
  }

  // {{embed}} inside a larger pipeline: the page's output as markup.
  bool EmbedValue(int line, Value& result) {
    if (page_ == nullptr) {
      result = Value::TextRef(kNoLayout);
      return true;
    }
    std::string page;
    std::string* saved = out_;
    // Sends the page's output to a local string. The old target is put back before the failure is
    // tested, so out_ never keeps pointing at a string that is gone.
    out_ = &page;
    Flow flow = RunTree(*page_, data_, line);
    out_ = saved;
    if (flow == Flow::Fail) return false;
    result = Value::OwnText(std::move(page), Kind::Html);
    return true;
  }

  // A pointer, not a reference, because EmbedValue redirects it for a while.
  std::string* out_;
  Value data_;
  const Tree* page_;
  long max_steps_;
  long steps_ = 0;
  Budget budget_;
  std::size_t max_output_bytes_;
  std::vector<Value>& vars_;
  std::size_t base_ = 0;
  const Tree* tree_ = nullptr;
  int depth_ = 0;
  bool failed_ = false;
  bool time_dependent_ = false;
  // Starts at the coarsest unit and means something only once time_dependent_ is set.
  TimeUnit time_unit_ = TimeUnit::kYear;
  error::Error error_;
};

}  // namespace

// Changes nodes in place, so it must be finished before an Execute reads the tree.
void Prepare(Tree& tree) { PrepareList(tree.body); }

error::Expected<void> Execute(const Tree& tree, const Value& data, std::string& out, const Tree* page,
                              const ExecLimits& limits, RenderInfo* info) {
  // Variable frames reuse one per-thread stack; a run started from inside
  // a running one (a function that renders) gets its own.
  thread_local std::vector<Value> shared;
  thread_local bool busy = false;
  std::vector<Value> own;
  // Only the outermost run on a thread takes the shared stack. An inner one would otherwise resize
  // it and move the values that the outer run is using.
  bool use_shared = !busy;
  std::vector<Value>& vars = use_shared ? shared : own;
  busy = true;
  // `out` may hold earlier text: with 500 bytes in it on entry, a failed run is cut back to those
  // 500.
  std::size_t start = out.size();
  Exec exec(out, data, page, limits, vars);
  bool ok = exec.Run(tree);
  // Filled in for failed runs too. The unit is only ever raised, so one RenderInfo can gather
  // several runs.
  if (info != nullptr && exec.time_dependent()) {
    info->time_dependent = true;
    if (exec.time_unit() > info->time_unit) info->time_unit = exec.time_unit();
  }
  vars.clear();
  // An inner run must leave the flag set; clearing it would let the next inner run take the stack
  // still in use by the outer one.
  if (use_shared) busy = false;
  if (!ok) {
    out.resize(start);  // nothing of a failed run is kept
    return std::unexpected(std::move(exec.error()));
  }
  return {};
}

}  // namespace tmpl
