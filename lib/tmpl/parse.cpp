/*
 * Builds template trees by recursive descent over the token list that Lex makes from the whole
 * text. Control runs from lists to single items, from an action to its pipeline, and on to
 * commands, operands and terms; a parenthesis leads back to a pipeline. The methods share one
 * token position and one error state, and the first error ends the parse. Variable names are
 * turned into frame slots on the way, so scopes must be opened and closed in source order. The
 * trees keep pointers to entries of the caller's function table, which must outlive them.
 */
#include "lib/tmpl/parse.h"

#include <array>
#include <utility>

#include "lib/tmpl/lex.h"
#include "lib/tmpl/literal.h"

namespace tmpl {
namespace {

// FindBuiltin scans this table in order. A name that is also in the function table never gets
// here, since Term looks there first.
constexpr std::array<std::pair<std::string_view, Builtin>, 20> kBuiltins{{
    {"and", Builtin::And},     {"or", Builtin::Or},         {"not", Builtin::Not},
    {"len", Builtin::Len},     {"index", Builtin::Index},   {"slice", Builtin::Slice},
    {"eq", Builtin::Eq},       {"ne", Builtin::Ne},         {"lt", Builtin::Lt},
    {"le", Builtin::Le},       {"gt", Builtin::Gt},         {"ge", Builtin::Ge},
    {"print", Builtin::Print}, {"printf", Builtin::Printf}, {"println", Builtin::Println},
    {"html", Builtin::Html},   {"js", Builtin::Js},         {"urlquery", Builtin::UrlQuery},
    {"call", Builtin::Call},   {"embed", Builtin::Embed},
}};

// What an item of a list turned out to be.
enum class Item { Node, End, Else, Failed };

// Good for a single Run, which moves the trees or the error text out. The token list is not
// changed after construction, so references returned by Next and the peeking methods stay valid
// while the position moves on.
class Parser {
 public:
  Parser(std::string_view file, const FuncTable& funcs, std::vector<Token> tokens)
      : file_(file), funcs_(funcs), tokens_(std::move(tokens)) {}

  error::Expected<std::vector<Tree>> Run(std::string_view name) {
    Tree main{std::string(name), std::string(file_), {}, 1};
    StartScope();
    // {{define}} is accepted only in this loop. Inside a list it reaches ParsePipeline as an
    // ordinary action and is refused there as an unexpected token.
    while (ok_ && Peek().kind != Tok::Eof) {
      if (Peek().kind == Tok::LeftDelim) {
        // Telling a definition from another action takes two tokens, so the position is saved and
        // put back when the second is not "define".
        std::size_t save = pos_;
        Next();
        if (NextNonSpace().kind == Tok::Define) {
          Definition();
          continue;
        }
        pos_ = save;
      }
      Node node;
      Item item = TextOrAction(node);
      // At this level no block is open that an end or else could belong to.
      if (item == Item::End || item == Item::Else) {
        Fail(item == Item::End ? "unexpected {{end}}" : "unexpected {{else}}");
      } else if (item == Item::Node) {
        main.body.push_back(std::move(node));
      }
    }
    main.frame_size = max_vars_;
    // The main tree goes in after the definitions found in the text, so a clash between it and a
    // definition of the same name shows up here.
    if (ok_) Add(std::move(main));
    if (!ok_) return error::Fail(std::move(error_));
    return std::move(trees_);
  }

 private:
  // --- tokens
  const Token& Peek() const { return tokens_[pos_]; }
  // Also sets the line that Fail reports, so errors point at the last token taken, not the one
  // peeked at. Eof is not stepped over, which keeps the position inside the list.
  const Token& Next() {
    const Token& t = tokens_[pos_];
    line_ = t.line;
    if (t.kind != Tok::Eof) ++pos_;
    return t;
  }
  // Peeking drops the spaces for good; a plain Peek afterwards sees the token that follows them.
  const Token& PeekNonSpace() {
    while (tokens_[pos_].kind == Tok::Space) ++pos_;
    return tokens_[pos_];
  }
  const Token& NextNonSpace() {
    PeekNonSpace();
    return Next();
  }
  // Steps back one token only, so it undoes a Next but not the spaces skipped before it.
  void Backup() { --pos_; }

  // Keeps the first message, as later ones tend to follow from it. The result is always false, so
  // that callers can write "return Fail(...)".
  bool Fail(std::string message) {
    if (ok_) {
      ok_ = false;
      error_ = "template: " + std::string(file_) + ":" + std::to_string(line_) + ": " + message;
    }
    return false;
  }
  bool Unexpected(const Token& t, std::string_view context) {
    std::string what = t.kind == Tok::Eof ? "EOF" : "\"" + std::string(t.text) + "\"";
    return Fail("unexpected " + what + " in " + std::string(context));
  }
  // Lists and parentheses count towards the same limit. The caller lowers depth_ again when it
  // leaves; after a failure that no longer matters.
  bool Deeper() { return ++depth_ <= kMaxParseDepth || Fail("template nested too deeply"); }

  // --- variables: each name in scope has a slot in the template's frame
  void StartScope() {
    // Slot 0 belongs to "$", so a frame has at least one slot.
    vars_.assign(1, "$");
    max_vars_ = 1;
  }
  // The slot is the position in vars_. Names leaving scope free their slots for reuse, so the
  // frame size is the peak: two sibling blocks with one variable each both use slot 1, and the
  // frame needs 2.
  int Declare(std::string_view name) {
    vars_.push_back(name);
    if (static_cast<int>(vars_.size()) > max_vars_) max_vars_ = static_cast<int>(vars_.size());
    return static_cast<int>(vars_.size()) - 1;
  }
  int Lookup(std::string_view name) {
    // Searching from the end finds the innermost declaration, which lets a name shadow an outer
    // one.
    for (std::size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i] == name) return static_cast<int>(i);
    }
    Fail("undefined variable \"" + std::string(name) + "\"");
    return 0;
  }

  // A tree of nothing but white space gives way to a later one of the same name, and an empty
  // newcomer is dropped if the name already has content. Two trees with content are an error.
  // Names stay unique in trees_ this way.
  void Add(Tree tree) {
    for (Tree& t : trees_) {
      if (t.name != tree.name) continue;
      if (IsEmptyTree(t.body)) {
        t = std::move(tree);
      } else if (!IsEmptyTree(tree.body)) {
        Fail("multiple definition of template \"" + tree.name + "\"");
      }
      return;
    }
    trees_.push_back(std::move(tree));
  }

  // A new tree ({{define}} or {{block}}) with a scope of its own.
  void SubTree(std::string name, std::string_view context) {
    // The new tree has its own frame, so outer variables are out of reach in its body and "$" is
    // its own slot 0.
    auto saved_vars = std::move(vars_);
    int saved_max = max_vars_, saved_range = range_depth_;
    StartScope();
    // A {{break}} inside a block cannot leave a range around that block, since the body is a
    // separate tree.
    range_depth_ = 0;
    Tree tree{std::move(name), std::string(file_), {}, 1};
    Item end = List(tree.body);
    if (end == Item::Else) Fail("unexpected {{else}} in " + std::string(context));
    tree.frame_size = max_vars_;
    vars_ = std::move(saved_vars);
    max_vars_ = saved_max;
    range_depth_ = saved_range;
    if (ok_) Add(std::move(tree));
  }

  // The name must be a literal, quoted or raw; it is not evaluated as an expression.
  bool TemplateName(std::string& name, std::string_view context) {
    const Token& t = NextNonSpace();
    if (t.kind != Tok::String && t.kind != Tok::RawString) return Unexpected(t, context);
    auto text = UnquoteString(t.text);
    if (!text) return Fail(text.error().Text());
    name = std::move(*text);
    return true;
  }

  void Definition() {
    std::string name;
    if (!TemplateName(name, "define clause")) return;
    const Token& close = NextNonSpace();
    if (close.kind != Tok::RightDelim) {
      Unexpected(close, "define clause");
      return;
    }
    SubTree(std::move(name), "define clause");
  }

  // --- lists and actions
  Item List(std::vector<Node>& list) {
    if (!Deeper()) return Item::Failed;
    while (ok_ && PeekNonSpace().kind != Tok::Eof) {
      Node node;
      Item item = TextOrAction(node);
      if (item != Item::Node) {
        --depth_;
        return item;
      }
      list.push_back(std::move(node));
    }
    Fail("unexpected EOF");
    return Item::Failed;
  }

  Item TextOrAction(Node& node) {
    const Token& t = NextNonSpace();
    if (t.kind == Tok::Text) {
      node.kind = NodeKind::Text;
      node.line = t.line;
      node.text = std::string(t.text);
      return Item::Node;
    }
    if (t.kind == Tok::LeftDelim) return Action(node);
    Unexpected(t, "input");
    return Item::Failed;
  }

  // For an end or else the node is left without a kind, and the caller discards it.
  Item Action(Node& node) {
    const Token& t = NextNonSpace();
    node.line = t.line;
    switch (t.kind) {
      case Tok::Block:
        return Done(Block(node));
      case Tok::Break:
      case Tok::Continue:
        return Done(Jump(node, t.kind == Tok::Break));
      case Tok::Else:
        // The keyword stays unread, and the peek has skipped the spaces before it, so Control
        // finds it with a plain Peek. If the kinds do not match, as with "else with" inside an if,
        // the keyword is refused as unexpected input.
        if (PeekNonSpace().kind == Tok::If || PeekNonSpace().kind == Tok::With) return Item::Else;
        return Expect(Tok::RightDelim, "else") ? Item::Else : Item::Failed;
      case Tok::End:
        return Expect(Tok::RightDelim, "end") ? Item::End : Item::Failed;
      case Tok::If:
        return Done(Control(node, NodeKind::If, "if"));
      case Tok::Range:
        return Done(Control(node, NodeKind::Range, "range"));
      case Tok::With:
        return Done(Control(node, NodeKind::With, "with"));
      case Tok::Template:
        return Done(TemplateCall(node));
      default:
        // The token may start the pipeline, so it is handed back for ParsePipeline to read.
        Backup();
        node.kind = NodeKind::Action;
        return Done(ParsePipeline(node.pipe, "command", Tok::RightDelim));
    }
  }
  Item Done(bool ok) { return ok && ok_ ? Item::Node : Item::Failed; }
  bool Expect(Tok kind, std::string_view context) {
    const Token& t = NextNonSpace();
    return t.kind == kind || Unexpected(t, context);
  }

  bool Jump(Node& node, bool is_break) {
    std::string_view what = is_break ? "{{break}}" : "{{continue}}";
    if (!Expect(Tok::RightDelim, what)) return false;
    // Only range bodies raise the count, so an if inside a range may hold a break but an if on its
    // own may not.
    if (range_depth_ == 0) return Fail(std::string(what) + " outside {{range}}");
    node.kind = is_break ? NodeKind::Break : NodeKind::Continue;
    return true;
  }

  bool Control(Node& node, NodeKind kind, std::string_view context) {
    node.kind = kind;
    // Marked before the pipeline, so that a variable declared in it, as in {{if $x := .A}}, goes
    // out of scope with the block.
    std::size_t mark = vars_.size();
    if (!ParsePipeline(node.pipe, context, Tok::RightDelim)) return false;
    if (kind == NodeKind::Range) ++range_depth_;
    Item end = List(node.body);
    // Lowered before the else part is read: that part runs outside the loop, so a break there
    // belongs to an outer range or is refused.
    if (kind == NodeKind::Range) --range_depth_;
    if (end == Item::Else) {
      if ((kind == NodeKind::If && Peek().kind == Tok::If) ||
          (kind == NodeKind::With && Peek().kind == Tok::With)) {
        // "{{else if x}}" is "{{else}}{{if x}}...{{end}}" sharing the last {{end}}.
        const Token& t = Next();
        Node inner;
        inner.line = t.line;
        // The inner call consumes the shared end, so no second one is looked for here.
        bool ok = Control(inner, kind, context);
        node.else_body.push_back(std::move(inner));
        if (!ok) return false;
      } else if (List(node.else_body) != Item::End) {
        // ok_ is tested first so that an error from inside the list is not taken for a second
        // else.
        return ok_ && Fail("expected {{end}}; found {{else}}");
      }
    }
    // Ends the scope of all names declared since the mark. max_vars_ keeps its peak, because the
    // frame must still hold them.
    vars_.resize(mark);
    return ok_;
  }

  bool TemplateCall(Node& node) {
    node.kind = NodeKind::Template;
    if (!TemplateName(node.text, "template clause")) return false;
    // The argument is optional: in {{template "x"}} the delimiter follows at once and the pipe
    // stays empty.
    if (NextNonSpace().kind != Tok::RightDelim) {
      Backup();
      return ParsePipeline(node.pipe, "template clause", Tok::RightDelim);
    }
    return true;
  }

  // A block is a definition and a call in one: the node becomes a call of the name, and the body
  // goes to trees_ as its own tree. Unlike in a template call, the pipeline is required.
  bool Block(Node& node) {
    node.kind = NodeKind::Template;
    if (!TemplateName(node.text, "block clause")) return false;
    if (!ParsePipeline(node.pipe, "block clause", Tok::RightDelim)) return false;
    SubTree(node.text, "block clause");
    return ok_;
  }

  // --- pipelines
  bool ParsePipeline(Pipeline& pipe, std::string_view context, Tok end) {
    pipe.line = PeekNonSpace().line;
    std::vector<std::string_view> declared;
    while (PeekNonSpace().kind == Tok::Variable) {
      std::size_t save = pos_;
      const Token& var = Next();
      const Token& next = PeekNonSpace();
      if (next.kind == Tok::Assign || next.kind == Tok::Declare) {
        pipe.is_assign = next.kind == Tok::Assign;
        NextNonSpace();
        declared.push_back(var.text);
        break;
      }
      if (next.kind == Tok::Comma) {
        NextNonSpace();
        declared.push_back(var.text);
        // Goes round again only after the first variable of a range, and only if another follows
        // the comma; a third name ends in the error below.
        if (context == "range" && declared.size() < 2 && PeekNonSpace().kind == Tok::Variable) continue;
        return Fail(context == "range" ? "range can only initialize variables"
                                       : "too many declarations in " + std::string(context));
      }
      // A comma came before, so this variable had to be followed by an assignment: "$i, $v" alone
      // is not a list of operands.
      if (!declared.empty()) return Fail("range can only initialize variables");
      pos_ = save;  // the variable is an operand
      break;
    }
    if (pipe.is_assign) {
      // An assignment needs names that already exist, so their slots are looked up at once.
      for (std::string_view name : declared) pipe.decl.push_back(Lookup(name));
    }
    while (ok_) {
      const Token& t = NextNonSpace();
      if (t.kind == end) {
        if (pipe.cmds.empty()) return Fail("missing value for " + std::string(context));
        // Later stages receive the value of the stage before, which a constant or the dot cannot
        // take: {{1 | 2}} fails at stage 2. ParseCommand guarantees that args[0] exists.
        for (std::size_t i = 1; i < pipe.cmds.size(); ++i) {
          ExprKind k = pipe.cmds[i].args[0].kind;
          if (k == ExprKind::Bool || k == ExprKind::Dot || k == ExprKind::Nil || k == ExprKind::Int ||
              k == ExprKind::Float || k == ExprKind::String) {
            return Fail("non executable command in pipeline stage " + std::to_string(i + 1));
          }
        }
        // Declared only after the commands are read, so in "$x := $x" the right side still means
        // the outer $x.
        if (!pipe.is_assign) {
          for (std::string_view name : declared) pipe.decl.push_back(Declare(name));
        }
        return ok_;
      }
      switch (t.kind) {
        case Tok::Bool:
        case Tok::Char:
        case Tok::Dot:
        case Tok::Field:
        case Tok::Identifier:
        case Tok::Number:
        case Tok::Nil:
        case Tok::RawString:
        case Tok::String:
        case Tok::Variable:
        case Tok::LeftParen:
          Backup();
          pipe.cmds.emplace_back();
          if (!ParseCommand(pipe.cmds.back())) return false;
          break;
        default:
          return Unexpected(t, context);
      }
    }
    return false;
  }

  // Operands must be separated by spaces. A pipe is consumed here, while a delimiter or
  // parenthesis is handed back, since ParsePipeline has to check that it is the right one.
  bool ParseCommand(Command& cmd) {
    cmd.line = PeekNonSpace().line;
    while (ok_) {
      PeekNonSpace();
      Expr e;
      // Stays false when only a trailing space stood before the end of the command.
      bool has = false;
      if (!Operand(e, has)) return false;
      if (has) cmd.args.push_back(std::move(e));
      const Token& t = Next();
      if (t.kind == Tok::Space) continue;
      if (t.kind == Tok::RightDelim || t.kind == Tok::RightParen) {
        Backup();
      } else if (t.kind != Tok::Pipe) {
        return Unexpected(t, "operand");
      }
      break;
    }
    return ok_ && (!cmd.args.empty() || Fail("empty command"));
  }

  bool Operand(Expr& e, bool& has) {
    if (!Term(e, has) || !has) return ok_;
    // Uses Peek, not PeekNonSpace: "$x.Name" is one operand, but "$x .Name" is two.
    if (Peek().kind != Tok::Field) return true;
    std::vector<FieldStep> fields;
    while (Peek().kind == Tok::Field) fields.emplace_back(Next().text.substr(1));
    switch (e.kind) {
      case ExprKind::Field:
      case ExprKind::Variable:
        for (auto& f : fields) e.fields.push_back(std::move(f));
        return true;
      case ExprKind::Bool:
      case ExprKind::String:
      case ExprKind::Int:
      case ExprKind::Float:
      case ExprKind::Nil:
      case ExprKind::Dot:
        return Fail("unexpected . after term");
      // A function or a parenthesized pipeline has to be evaluated before its fields can be read,
      // so it becomes the base of a chain node.
      default: {
        Expr chain;
        chain.kind = ExprKind::Chain;
        chain.line = e.line;
        chain.fields = std::move(fields);
        chain.base = Box<Expr>(std::move(e));
        e = std::move(chain);
        return true;
      }
    }
  }

  bool Term(Expr& e, bool& has) {
    const Token& t = NextNonSpace();
    e.line = t.line;
    has = true;
    switch (t.kind) {
      case Tok::Identifier: {
        e.kind = ExprKind::Func;
        e.text = std::string(t.text);
        // Registered functions come first and so can replace a built-in of the same name.
        if (auto it = funcs_.find(t.text); it != funcs_.end()) {
          e.function = &it->second;
        } else if ((e.builtin = FindBuiltin(t.text)) == Builtin::None) {
          return Fail("function \"" + e.text + "\" not defined");
        }
        return true;
      }
      case Tok::Dot:
        e.kind = ExprKind::Dot;
        return true;
      case Tok::Nil:
        e.kind = ExprKind::Nil;
        return true;
      case Tok::Variable:
        e.kind = ExprKind::Variable;
        e.text = std::string(t.text);
        e.slot = Lookup(t.text);
        return ok_;
      case Tok::Field:
        e.kind = ExprKind::Field;
        e.fields.emplace_back(t.text.substr(1));
        return true;
      case Tok::Bool:
        e.kind = ExprKind::Bool;
        e.boolean = t.text == "true";
        return true;
      case Tok::Char:
      case Tok::Number: {
        auto n = t.kind == Tok::Char ? UnquoteChar(t.text) : ParseNumber(t.text);
        if (!n) return Fail(n.error().Text());
        e.kind = n->is_float ? ExprKind::Float : ExprKind::Int;
        e.integer = n->integer;
        e.real = n->real;
        return true;
      }
      case Tok::String:
      case Tok::RawString: {
        auto s = UnquoteString(t.text);
        if (!s) return Fail(s.error().Text());
        e.kind = ExprKind::String;
        e.text = std::move(*s);
        return true;
      }
      case Tok::LeftParen: {
        if (!Deeper()) return false;
        e.kind = ExprKind::Pipe;
        e.pipe = Box<Pipeline>(Pipeline{});
        bool ok = ParsePipeline(*e.pipe, "parenthesized pipeline", Tok::RightParen);
        --depth_;
        return ok;
      }
      default:
        // Not the start of an operand. The token goes back and the caller decides whether it may
        // stand there.
        Backup();
        has = false;
        return true;
    }
  }

  std::string_view file_;
  const FuncTable& funcs_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool ok_ = true;
  std::string error_;
  // Names in scope, indexed by slot; the views point into the source text.
  std::vector<std::string_view> vars_;
  int max_vars_ = 1;
  int range_depth_ = 0;
  int depth_ = 0;
  std::vector<Tree> trees_;
};

}  // namespace

Builtin FindBuiltin(std::string_view name) {
  for (const auto& [n, b] : kBuiltins) {
    if (n == name) return b;
  }
  return Builtin::None;
}

// A body with no nodes counts as empty too. Any action, even one that prints nothing, makes it
// non-empty.
bool IsEmptyTree(const std::vector<Node>& body) {
  for (const Node& n : body) {
    if (n.kind != NodeKind::Text) return false;
    if (n.text.find_first_not_of(" \t\r\n") != std::string::npos) return false;
  }
  return true;
}

error::Expected<std::vector<Tree>> Parse(std::string_view name, std::string_view file, std::string_view text,
                                         const FuncTable& funcs, const Delims& delims) {
  LexResult lexed = Lex(text, delims.left, delims.right);
  // Lexer errors get the same "template: file:line:" prefix as those from Parser::Fail.
  if (!lexed.error.empty()) {
    return error::Fail("template: " + std::string(file) + ":" + std::to_string(lexed.error_line) + ": " +
                       lexed.error);
  }
  return Parser(file, funcs, std::move(lexed.tokens)).Run(name);
}

}  // namespace tmpl
