#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace flag {

// The outcome of parsing a command line.
enum class ParseResult { kOk, kHelp, kError };

// FlagSet is a set of options parsed from a command line in the usual
// single- or double-dash forms: "-name value", "-name=value", "--name value",
// "--name=value". A switch (Bool) never takes the next argument: "-name"
// alone sets it, "-name=false" clears it. Parsing stops at the first
// argument that is not an option ("-" alone counts as a non-option) or right
// after "--"; the rest are left in Args(). "-h", "-help" and "--help" ask for the usage unless an option of
// that name is defined.
class FlagSet {
 public:
  explicit FlagSet(std::string program_name);

  // Defines an option and returns where its value will be; the value is the
  // default until Parse sees the option.
  const std::string* String(std::string name, std::string default_value, std::string usage);

  // Defines a switch, false until Parse sees it. "-name=VALUE" takes 1, t,
  // T, true, TRUE, True and 0, f, F, false, FALSE, False.
  const bool* Bool(std::string name, std::string usage);

  // Parses args (without the program's own name). On kError, Error() holds
  // the one-line reason.
  ParseResult Parse(const std::vector<std::string>& args);

  const std::string& Error() const { return error_; }
  const std::vector<std::string>& Args() const { return rest_; }

  // The usage text: "Usage of NAME:" and, per option, its name, usage text
  // and default.
  std::string Usage() const;

 private:
  struct Option {
    std::string usage;
    std::string default_value;
    std::unique_ptr<std::string> value;
    std::unique_ptr<bool> set;  // a switch's state; null for a text option
  };
  ParseResult Fail(std::string message);

  std::string program_name_;
  std::map<std::string, Option, std::less<>> options_;
  std::string error_;
  std::vector<std::string> rest_;
};

// The process-wide option set. SetProcessArgs must be called once from main
// before CommandLine() is used; until then the set has no arguments.
void SetProcessArgs(int argc, const char* const* argv);
FlagSet& CommandLine();

// Parses the process's arguments with CommandLine(). Help prints the usage to
// standard error and exits with status 0; an error prints its line and the
// usage to standard error and exits with status 2.
void ParseProcessArgs();

}  // namespace flag
