/*
 * Parses command-line options into values whose addresses were handed out when the options were
 * defined. String and Bool register options in a map, Parse walks the arguments and writes to the
 * registered values, and Usage prints from the same map. For the process-wide set the order
 * matters: SetProcessArgs stores the name and arguments, options are then defined on CommandLine,
 * and ParseProcessArgs fills them in or ends the process.
 */
#include "lib/flag/flag.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace flag {

FlagSet::FlagSet(std::string program_name) : program_name_(std::move(program_name)) {}

const std::string* FlagSet::String(std::string name, std::string default_value, std::string usage) {
  // The string lives on the heap, so the returned pointer stays good when the Option moves into
  // the map. Define a name once per set: a second definition replaces the Option and destroys the
  // string that the first pointer refers to.
  auto value = std::make_unique<std::string>(default_value);
  const std::string* where = value.get();
  options_[std::move(name)] = Option{std::move(usage), std::move(default_value), std::move(value), nullptr};
  return where;
}

const bool* FlagSet::Bool(std::string name, std::string usage) {
  auto set = std::make_unique<bool>(false);
  const bool* where = set.get();
  // A non-null `set` is what tells Parse and Usage that this is a switch; `value` stays null.
  options_[std::move(name)] = Option{std::move(usage), "", nullptr, std::move(set)};
  return where;
}

namespace {
// A switch's value as Go's strconv.ParseBool reads it.
std::optional<bool> SwitchValue(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}
}  // namespace

ParseResult FlagSet::Fail(std::string message) {
  error_ = std::move(message);
  return ParseResult::kError;
}

// Stops at the first problem. Options handled before it keep their new values, and the leftover
// arguments are replaced only on kOk.
ParseResult FlagSet::Parse(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a non-option ends the options
    ++i;
    std::string_view body = arg.substr(1);
    if (body[0] == '-') {
      body.remove_prefix(1);
      if (body.empty()) break;  // "--" ends the options and is consumed
    }
    if (body.empty() || body[0] == '-' || body[0] == '=') return Fail("bad flag syntax: " + std::string(arg));

    std::string_view name = body;
    std::string_view value;
    bool has_value = false;
    // Splits at the first '=', so "-name=a=b" gives the value "a=b". "-name=" gives an empty
    // value, which still counts as given.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      has_value = true;
    }

    auto option = options_.find(name);
    if (option == options_.end()) {
      if (name == "help" || name == "h") return ParseResult::kHelp;
      return Fail("flag provided but not defined: -" + std::string(name));
    }
    if (option->second.set) {
      const std::optional<bool> on = has_value ? SwitchValue(value) : true;
      if (!on) {
        return Fail("invalid boolean value \"" + std::string(value) + "\" for -" + std::string(name));
      }
      *option->second.set = *on;
      continue;
    }
    if (!has_value) {
      if (i == args.size()) return Fail("flag needs an argument: -" + std::string(name));
      // Takes the next argument whatever it looks like: "-name -x" stores "-x".
      value = args[i++];
    }
    *option->second.value = std::string(value);
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return ParseResult::kOk;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_name_ + ":\n";
  for (const auto& [name, option] : options_) {
    out += "  -" + name + (option.set ? "" : " string") + "\n    \t" + option.usage;
    if (!option.default_value.empty()) out += " (default \"" + option.default_value + "\")";
    out += "\n";
  }
  return out;
}

namespace {
std::vector<std::string>& ProcessArgs() {
  static std::vector<std::string> args;
  return args;
}
std::string& ProcessName() {
  static std::string name = "blog";
  return name;
}
}  // namespace

void SetProcessArgs(int argc, const char* const* argv) {
  if (argc > 0 && argv[0] != nullptr) ProcessName() = argv[0];
  // Skips the program's name. With argc 0 both ends are argv, which leaves the list empty.
  ProcessArgs().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

FlagSet& CommandLine() {
  // The name is copied on the first call, so a later SetProcessArgs no longer changes the usage
  // heading.
  static FlagSet set(ProcessName());
  return set;
}

void ParseProcessArgs() {
  FlagSet& set = CommandLine();
  // Returns to the caller only on kOk; the other two outcomes exit.
  switch (set.Parse(ProcessArgs())) {
    case ParseResult::kOk:
      return;
    case ParseResult::kHelp:
      std::fputs(set.Usage().c_str(), stderr);
      std::exit(0);
    case ParseResult::kError:
      std::fprintf(stderr, "%s\n%s", set.Error().c_str(), set.Usage().c_str());
      std::exit(2);
  }
}

}  // namespace flag
