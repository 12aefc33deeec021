#include "lib/monitor/monitor.h"

#include <charconv>
#include <cmath>
#include <string>

namespace monitor {
namespace {

// Written by hand rather than with Boost.JSON: the keys are fixed, every value
// is a number, and Boost.JSON would print 12.5 as "1.25E1".
void AppendNumber(std::string& out, double v) {
  v = std::round(v * 100) / 100;
  if (!std::isfinite(v) || v == 0) v = 0;  // JSON has no NaN or infinity; and no "-0"
  char buf[32];                            // the shortest form of any double fits
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void AppendNumber(std::string& out, std::uint64_t v) { out += std::to_string(v); }

template <class T>
void AppendField(std::string& out, std::string_view key, T value, char after) {
  out += '"';
  out += key;
  out += "\":";
  AppendNumber(out, value);
  out += after;
}

}  // namespace

std::string Json(const Sample& s) {
  std::string out = R"({"pid":{)";
  AppendField(out, "cpu", s.process.cpu, ',');
  AppendField(out, "ram", s.process.ram, ',');
  AppendField(out, "conns", s.process.conns, '}');
  out += R"(,"os":{)";
  AppendField(out, "cpu", s.host.cpu, ',');
  AppendField(out, "ram", s.host.ram, ',');
  AppendField(out, "total_ram", s.host.total_ram, ',');
  AppendField(out, "load_avg", s.host.load_avg, ',');
  AppendField(out, "conns", s.host.conns, '}');
  out += '}';
  return out;
}

bool WantsJson(std::string_view accept) { return accept == kJsonContentType; }

}  // namespace monitor
