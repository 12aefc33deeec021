/*
 * Carries a Context through the text, actions, branches and calls of a template and gives each
 * action the escapers for the place where it writes. EscapePage builds a Walker, whose Page enters
 * EscapeTree; that keeps one copy for each pair of name and start context and has ComputeOutput
 * walk the body, which comes back to EscapeTree at a {{template}} node. A failure travels as a
 * Context in State::Error that carries the number of its message, so callers test the state before
 * they go on. Each copy begun is logged in journal_, so that work done under a wrong assumption or
 * only on trial can be undone.
 */
#include "lib/tmpl/escaper.h"

#include <set>
#include <vector>

#include "lib/tmpl/ascii.h"
#include "lib/tmpl/context.h"
#include "lib/tmpl/transition.h"

namespace tmpl {
namespace {

// Bounds on the work of escaping, so hostile template sets end in an error.
constexpr int kMaxCallChain = 200;
// Counts nodes visited over the whole walk, repeats included. A range body is walked twice, so
// with ranges nested ten deep the innermost body is visited 2^10 = 1024 times.
constexpr long kMaxSteps = 2'000'000;

using Key = std::pair<std::string, std::uint32_t>;

// A template begun or finished by this walk in one start context. `escaped` points at a tree owned
// by escaped_ through a unique_ptr, so the address holds while that map grows.
struct Slot {
  EscapedTree* escaped;
  Context out;  // the output context, assumed while in progress
  bool done = false;
};

// Where the output stands at each {{break}} and {{continue}} of one open range. JoinRange merges
// these with the end of the body.
struct RangeContexts {
  std::vector<std::pair<Context, int>> breaks, continues;  // context and line
};

// Needs i < s.size(), since s[i] is read and substr throws when its start lies past the end.
bool IsSpecialScriptTag(std::string_view s, std::size_t i) {
  std::string_view rest = s.substr(i + 1);
  return s[i] == '<' && (ascii::StartsWithFold(rest, "script") || ascii::StartsWithFold(rest, "/script") ||
                         rest.starts_with("!--"));
}

// "<script", "</script" and "<!--" inside a script string become "\x3C...".
bool RewriteScriptTags(std::string_view s, std::string& out) {
  // When this stays false, `out` is a plain copy of `s` and the caller throws it away.
  bool found = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsSpecialScriptTag(s, i)) {
      out += "\\x3C";
      found = true;
    } else {
      out += s[i];
    }
  }
  return found;
}

class Walker {
 public:
  Walker(const TreeMap& trees, EscapedMap& escaped) : trees_(trees), escaped_(escaped) {}

  error::Expected<const Tree*> Page(std::string_view name) {
    auto [c, tree] = EscapeTree(Context{}, name, 0);
    // Tested before the null tree, because some failures come without a tree too and would
    // otherwise be reported as a missing template.
    if (c.state == State::Error) return error::Fail(errors_[c.error - 1]);
    if (tree == nullptr) return error::Fail("template: no such template \"" + std::string(name) + "\"");
    if (c.state != State::Text) {
      return error::Fail("template: " + tree->file + ": " + std::string(name) +
                         " ends in a non-text context: " + Describe(c));
    }
    return tree;
  }

 private:
  // Adds the message and puts its number, counted from one, into the context: the first error gets
  // 1 and is read back as errors_[0].
  Context Fail(int line, std::string message) {
    std::string file = file_ ? *file_ : std::string();
    errors_.push_back("template: " + file + ":" + std::to_string(line) + ": " + message);
    Context c{State::Error};
    c.error = static_cast<std::uint32_t>(errors_.size());
    return c;
  }

  // --- templates

  std::pair<Context, const Tree*> EscapeTree(Context c, std::string_view name, int line) {
    Key key{std::string(name), c.Key()};
    if (auto it = slots_.find(key); it != slots_.end()) {
      // Finding an unfinished slot means the template calls itself in the same context. The
      // context returned is then only the current assumption, and recursed_ tells ComputeOutput
      // that the body relied on it.
      if (!it->second.done) recursed_.insert(key);
      return {it->second.out, &it->second.escaped->tree};
    }
    if (auto it = escaped_.find(key); it != escaped_.end()) {
      // Escaped for an earlier page; failures are reported again here.
      if (!it->second->error.empty()) {
        // The number in the stored context counts in the errors_ of the walk that made it, so the
        // text is added to this walk's list and gets a new number.
        errors_.push_back(it->second->error);
        Context e{State::Error};
        e.error = static_cast<std::uint32_t>(errors_.size());
        return {e, nullptr};
      }
      return {it->second->out, &it->second->tree};
    }
    auto source = trees_.find(name);
    if (source == trees_.end()) return {c, nullptr};  // an execution error when reached
    if (depth_ >= kMaxCallChain) return {Fail(line, "template calls nested too deeply"), nullptr};

    auto owned = std::make_unique<EscapedTree>();
    EscapedTree* slot_tree = owned.get();
    // Both entries must exist before the body is walked. Without the slot a recursive call would
    // descend again until the depth limit, and escaped_ has to own the tree that such a call
    // points to.
    escaped_.emplace(key, std::move(owned));
    journal_.push_back(key);
    slots_.emplace(key, Slot{slot_tree, c});

    ++depth_;
    const std::string* saved_file = file_;
    // Errors name the file of the template being walked, so the caller's is put back afterwards.
    file_ = &source->second.file;
    Context out = ComputeOutput(c, key, source->second, *slot_tree);
    file_ = saved_file;
    --depth_;

    // Still there after a Rollback in ComputeOutput, whose mark is taken after this key was
    // logged: only entries made below it are undone.
    Slot& slot = slots_.at(key);
    slot.done = true;
    slot.out = out;
    slot_tree->out = out;
    // Kept as text because errors_ goes away with the Walker, while a later page may still reach
    // this copy.
    if (out.state == State::Error) slot_tree->error = errors_[out.error - 1];
    return {out, &slot_tree->tree};
  }

  // Escapes the body assuming the template ends where it starts; when a
  // recursive call shows otherwise, tries once more with the context found.
  Context ComputeOutput(Context c, const Key& key, const Tree& source, EscapedTree& into) {
    Context assumed = c;
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::size_t mark = journal_.size();
      slots_.at(key).out = assumed;
      // A mark left by an earlier attempt would make this one look recursive.
      recursed_.erase(key);
      // Each attempt needs fresh nodes: the walk edits them in place, and a second one would add
      // its escapers on top of the first.
      Tree copy = source;
      Context out = EscapeList(c, copy.body);
      // A body that did not call itself in this context needs no assumption. One that did is right
      // only if it ended where assumed, because the text after its own calls was escaped from
      // there.
      bool ok = out.state != State::Error && (!recursed_.contains(key) || out == assumed);
      if (ok) {
        // Filled in place: recursive calls in this body already hold the address of into.tree as
        // their target.
        into.tree = std::move(copy);
        return out;
      }
      // Callees walked under the wrong assumption must go, or the next attempt would find and
      // reuse their entries.
      Rollback(mark);
      if (out.state == State::Error) return out;
      assumed = out;
    }
    return Fail(0, "cannot compute output context for template " + source.name);
  }

  // Takes entries off newest first until `mark` are left. This frees their trees, so the nodes
  // that point at them have to be thrown away as well.
  void Rollback(std::size_t mark) {
    while (journal_.size() > mark) {
      slots_.erase(journal_.back());
      escaped_.erase(journal_.back());
      journal_.pop_back();
    }
  }

  // --- nodes

  Context EscapeList(Context c, std::vector<Node>& list) {
    for (Node& n : list) {
      if (++steps_ > kMaxSteps) return Fail(n.line, "template too complex to escape");
      c = EscapeNode(c, n);
      // Nodes after a {{break}} or {{continue}} in the same list are never run, so they stay
      // without escapers.
      if (c.state == State::Error || c.state == State::Dead) break;
    }
    return c;
  }

  Context EscapeNode(Context c, Node& n) {
    switch (n.kind) {
      case NodeKind::Text:
        return EscapeText(c, n);
      case NodeKind::Action:
        return EscapeAction(c, n);
      case NodeKind::If:
        return EscapeBranch(c, n, "if");
      case NodeKind::With:
        return EscapeBranch(c, n, "with");
      case NodeKind::Range:
        return EscapeBranch(c, n, "range");
      case NodeKind::Template: {
        auto [out, tree] = EscapeTree(c, n.text, n.line);
        n.target = tree;
        return out;
      }
      case NodeKind::Break:
      case NodeKind::Continue:
        if (ranges_.empty()) return Fail(n.line, "{{break}} outside {{range}}");
        (n.kind == NodeKind::Break ? ranges_.back().breaks : ranges_.back().continues)
            .emplace_back(c, n.line);
        // A dead path joins as the other one: `{{if .X}}{{break}}{{end}}` goes on in the context
        // before the if.
        return Context{State::Dead};
    }
    return c;
  }

  // Finds one context for what follows two paths that meet. A failed path wins and a dead one
  // gives way; contexts that differ in url_part alone or in js_ctx alone merge with that field
  // Unknown. Any other difference is left to Nudge.
  Context Join(Context a, Context b, int line, std::string_view name) {
    if (a.state == State::Error) return a;
    if (b.state == State::Error) return b;
    if (a.state == State::Dead) return b;
    if (b.state == State::Dead) return a;
    if (a == b) return a;
    Context c = a;
    c.url_part = b.url_part;
    if (c == b) {
      c.url_part = UrlPart::Unknown;  // an action here is ambiguous; text is not
      return c;
    }
    c = a;
    c.js_ctx = b.js_ctx;
    if (c == b) {
      c.js_ctx = JsCtx::Unknown;
      return c;
    }
    // <p title={{if .C}}{{.}}{{end}} ends unquoted in one branch only.
    Context na = Nudge(a), nb = Nudge(b);
    // Joining again only when a nudge moved a side keeps Join from calling itself for ever with
    // the same pair.
    if (!(na == a && nb == b)) {
      Context j = Join(na, nb, line, name);
      // A failure of the inner join stays in errors_ unused, and the error below describes the
      // contexts as they were before the nudge.
      if (j.state != State::Error) return j;
    }
    return Fail(line, "{{" + std::string(name) + "}} branches end in different contexts: " + Describe(a) +
                          ", " + Describe(b));
  }

  // Breaks are joined in along with continues, so each has to stand in a context that merges with
  // the end of the body.
  Context JoinRange(Context c, const RangeContexts& r) {
    for (const auto& [bc, line] : r.breaks) {
      c = Join(c, bc, line, "range");
      if (c.state == State::Error) return c;
    }
    for (const auto& [cc, line] : r.continues) {
      c = Join(c, cc, line, "range");
      if (c.state == State::Error) return c;
    }
    return c;
  }

  // Body and else part both start from `c`, and a missing else part ends there. So `{{if .X}}<b
  // {{end}}` fails: one path ends inside a tag, the other in text.
  Context EscapeBranch(Context c, Node& n, std::string_view name) {
    bool range = n.kind == NodeKind::Range;
    std::vector<Node> original;
    // Copied before the first walk edits n.body, because the walk for re-entry needs untouched
    // nodes.
    if (range) original = n.body;
    if (range) ranges_.emplace_back();
    Context c0 = EscapeList(c, n.body);
    if (range) {
      if (c0.state != State::Error) c0 = JoinRange(c0, ranges_.back());
      ranges_.pop_back();
      if (c0.state == State::Error) return c0;
      // The body may run again: it must also work when entered where it ends.
      ranges_.emplace_back();
      // The second walk only checks contexts. Its nodes are dropped with `original`, and the
      // callee copies made for them are rolled back.
      std::size_t mark = journal_.size();
      Context c1 = EscapeList(c0, original);
      c1 = c1.state == State::Error ? c1 : JoinRange(c1, ranges_.back());
      ranges_.pop_back();
      Rollback(mark);
      if (c1.state == State::Error) return c1;
      c0 = Join(c0, c1, n.line, "range");
      if (c0.state == State::Error) {
        errors_[c0.error - 1] += " (on range loop re-entry)";
        return c0;
      }
    }
    Context c1 = EscapeList(c, n.else_body);
    return Join(c0, c1, n.line, name);
  }

  // The escaper for the inner language is added first and the attribute's last, since a browser
  // decodes the attribute before it reads the URL or script inside. An action that starts a
  // double-quoted href gets UrlFilter, UrlNormalize and Attr.
  Context EscapeAction(Context c, Node& n) {
    if (!n.pipe.decl.empty()) return c;  // a variable declaration writes nothing
    c = Nudge(c);
    EscaperChain& chain = n.escapers;
    switch (c.state) {
      case State::Url:
      case State::CssDqStr:
      case State::CssSqStr:
      case State::CssDqUrl:
      case State::CssSqUrl:
      case State::CssUrl:
        switch (c.url_part) {
          // Only at the start of a URL can a value bring its own scheme, so the filter is added
          // there and the rest follows PreQuery.
          case UrlPart::None:
            chain.Add(Escaper::UrlFilter);
            [[fallthrough]];
          case UrlPart::PreQuery:
            chain.Add(c.state == State::CssDqStr || c.state == State::CssSqStr ? Escaper::CssString
                                                                               : Escaper::UrlNormalize);
            break;
          case UrlPart::QueryOrFrag:
            chain.Add(Escaper::UrlQuery);
            break;
          case UrlPart::Unknown:
            return Fail(n.line, "an action appears in an ambiguous context within a URL");
        }
        break;
      case State::Js:
        chain.Add(Escaper::JsValue);
        c.js_ctx = JsCtx::DivOp;  // a value was written: "/" now divides
        break;
      case State::JsDqStr:
      case State::JsSqStr:
        chain.Add(Escaper::JsString);
        break;
      case State::JsBqStr:
        return Fail(n.line, "an action appears in a JS template literal");
      case State::JsRegexp:
        chain.Add(Escaper::JsRegexp);
        break;
      case State::Css:
        chain.Add(Escaper::CssValue);
        break;
      case State::Text:
        chain.Add(Escaper::Html);
        break;
      case State::Rcdata:
        chain.Add(Escaper::Rcdata);
        break;
      case State::Attr:
        if (c.attr == AttrType::Html) chain.Add(Escaper::Html);  // srcdoc: markup inside an attribute
        break;
      case State::AttrName:
      case State::Tag:
        c.state = State::AttrName;
        chain.Add(Escaper::AttrName);
        break;
      case State::Srcset:
        chain.Add(Escaper::Srcset);
        break;
      default:
        if (!IsComment(c.state))
          return Fail(n.line, "an action appears in an unexpected context: " + Describe(c));
        chain.Add(Escaper::Comment);
        return c;
    }
    if (c.delim == Delim::SpaceOrTagEnd) chain.Add(Escaper::AttrUnquoted);
    if (c.delim == Delim::DoubleQuote || c.delim == Delim::SingleQuote) chain.Add(Escaper::Attr);
    // Comes last because it looks at the finished chain.
    ElidePredefinedEscaper(n);
    return c;
  }

  // A pipeline that ends in html or urlquery where the chain already does
  // that job would escape twice; the call is dropped.
  static void ElidePredefinedEscaper(Node& n) {
    // Needs at least one command with at least one argument.
    Command& last = n.pipe.cmds.back();
    const Expr& head = last.args[0];
    // A function set by the program is kept whatever its name, as nothing here tells what it does.
    if (head.kind != ExprKind::Func || head.function != nullptr) return;
    const EscaperChain& ch = n.escapers;
    bool equivalent =
        (head.builtin == Builtin::Html && (ch.Has(Escaper::Html) || ch.Has(Escaper::Attr) ||
                                           ch.Has(Escaper::Rcdata) || ch.Has(Escaper::AttrUnquoted))) ||
        (head.builtin == Builtin::UrlQuery && (ch.Has(Escaper::UrlQuery) || ch.Has(Escaper::UrlNormalize)));
    if (!equivalent) return;
    // `{{.X | html}}` loses its last command and `{{html .X}}` its first argument, so both become
    // `{{.X}}`. Other forms, such as `{{html .X .Y}}`, are left alone.
    if (last.args.size() == 1 && n.pipe.cmds.size() > 1) {
      n.pipe.cmds.pop_back();
    } else if (last.args.size() == 2 && n.pipe.cmds.size() == 1) {
      last.args.erase(last.args.begin());
    }
  }

  // Walks the text in steps. What lies before `written` is already dealt with in `out`, and
  // s[written, i) is still to be copied, so text that needs no change leaves `written` at 0 and
  // the node as it was.
  Context EscapeText(Context c, Node& n) {
    std::string_view s = n.text;
    std::string out;
    std::size_t written = 0, i = 0;
    while (i != s.size()) {
      Step step = ContextAfterText(c, s.substr(i));
      if (step.context.state == State::Error) return Fail(n.line, step.error);
      Context c1 = step.context;
      std::size_t i1 = i + step.consumed;
      if (c.state == State::Text || c.state == State::Rcdata) {
        std::size_t end = i1;
        // When the state changes, the last "<" of the step opened the tag or comment and must
        // stay: `1 < 2 <p` becomes `1 &lt; 2 <p`.
        if (c1.state != c.state) {
          for (std::size_t j = end; j-- > i;) {
            if (s[j] == '<') {
              end = j;
              break;
            }
          }
        }
        for (std::size_t j = i; j < end; ++j) {
          if (s[j] == '<' && !IsDoctype(s.substr(j))) {
            out.append(s.substr(written, j - written));
            out += "&lt;";
            written = j + 1;
          }
        }
      } else if (IsComment(c.state) && c.delim == Delim::None) {
        if (c.state == State::JsBlockComment) {
          // A comment with a line break still separates statements.
          std::string_view body = s.substr(written, i1 - written);
          bool breaks = body.find_first_of("\n\r") != std::string_view::npos ||
                        body.find("\u2028") != std::string_view::npos ||
                        body.find("\u2029") != std::string_view::npos;
          out += breaks ? '\n' : ' ';
        } else if (c.state == State::CssBlockComment) {
          out += ' ';
        }
        written = i1;
      }
      // Without a delimiter the comment is not inside an attribute; within one it is kept.
      if (c.state != c1.state && IsComment(c1.state) && c1.delim == Delim::None) {
        // Keep what precedes the comment's opening.
        std::size_t cs = i1 - 2;
        if (c1.state == State::HtmlComment || c1.state == State::JsHtmlOpenComment) {
          cs -= 2;
        } else if (c1.state == State::JsHtmlCloseComment) {
          cs -= 1;
        }
        out.append(s.substr(written, cs - written));
        written = i1;
      }
      // Inside a script string `\x3C` still means "<", but the HTML parser no longer sees a tag
      // that would end the script element.
      if (IsInScriptLiteral(c.state)) {
        std::string rewritten;
        if (RewriteScriptTags(s.substr(i, i1 - i), rewritten)) {
          out.append(s.substr(written, i - written));
          out += rewritten;
          written = i1;
        }
      }
      // Neither the position nor the state moved, so the loop would never end.
      if (i == i1 && c.state == c1.state) return Fail(n.line, "internal error: no progress in text");
      c = c1;
      i = i1;
    }
    if (written != 0 && c.state != State::Error) {
      if (!IsComment(c.state) || c.delim != Delim::None) out.append(s.substr(written));
      // `s` looks into n.text, so the text may be replaced only after the last copy from it.
      n.text = std::move(out);
    }
    return c;
  }

  static bool IsDoctype(std::string_view s) { return ascii::StartsWithFold(s, "<!doctype"); }

  const TreeMap& trees_;
  EscapedMap& escaped_;
  std::map<Key, Slot> slots_;  // trees escaped by this walk
  // Keys called again while in progress, noted by EscapeTree for ComputeOutput.
  std::set<Key> recursed_;
  std::vector<Key> journal_;  // slots in creation order, for rollback
  std::vector<RangeContexts> ranges_;
  // Grows only, so the numbers held in contexts stay valid.
  std::vector<std::string> errors_;
  const std::string* file_ = nullptr;
  int depth_ = 0;
  long steps_ = 0;
};

}  // namespace

// The Walker lives for one page, while `escaped` stays and spares later pages the templates
// already done. The tree returned belongs to `escaped` and lives no longer than its entry there.
error::Expected<const Tree*> EscapePage(const TreeMap& trees, EscapedMap& escaped, std::string_view name) {
  return Walker(trees, escaped).Page(name);
}

}  // namespace tmpl
