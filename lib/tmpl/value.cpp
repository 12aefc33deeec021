/*
 * Builds the owning and borrowing forms of Value, tests and names values by kind, and reads the
 * local clock. An owning value pairs a payload that points at its referent with a shared pointer
 * in keep_; the borrowing forms leave keep_ null. Composites are reached through their TypeInfo,
 * which supplies their size and name. ReleaseDeep takes apart nested containers with a queue per
 * thread instead of recursion.
 */
#include "lib/tmpl/value.h"

#include <ctime>
#include <utility>
#include <vector>

#include "lib/tmpl/function.h"

namespace tmpl {

Time Time::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0.
  return Time{static_cast<std::int32_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
              static_cast<std::uint8_t>(local.tm_mday),        static_cast<std::uint8_t>(local.tm_hour),
              static_cast<std::uint8_t>(local.tm_min),         static_cast<std::uint8_t>(local.tm_sec)};
}

// Enters the switch at the unit and falls through to the finer ones; the tests on unit let only
// the entry step advance. For kMonth on 15 December at 10:20:30, tm_mon goes from 11 to 12, the
// day to 1 and the time to 0:00:00, which mktime turns into 1 January.
std::chrono::system_clock::time_point NextChange(TimeUnit unit, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(time_point_cast<system_clock::duration>(now));
  std::tm local{};
  localtime_r(&seconds, &local);
  // Everything finer than the unit goes to its start, the unit itself one
  // on; mktime carries over (the 13th month is January) and finds the
  // zone's offset at that moment.
  switch (unit) {
    case TimeUnit::kYear:
      local.tm_year += 1;
      local.tm_mon = 0;
      [[fallthrough]];
    case TimeUnit::kMonth:
      if (unit == TimeUnit::kMonth) local.tm_mon += 1;
      local.tm_mday = 1;
      [[fallthrough]];
    case TimeUnit::kDay:
      if (unit == TimeUnit::kDay) local.tm_mday += 1;
      local.tm_hour = 0;
      [[fallthrough]];
    case TimeUnit::kHour:
      if (unit == TimeUnit::kHour) local.tm_hour += 1;
      local.tm_min = 0;
      [[fallthrough]];
    case TimeUnit::kMinute:
      if (unit == TimeUnit::kMinute) local.tm_min += 1;
      local.tm_sec = 0;
      break;
    case TimeUnit::kSecond:
      local.tm_sec += 1;
      break;
  }
  // Makes mktime work out summer time itself; the old flag could shift the result by an hour
  // across a clock change.
  local.tm_isdst = -1;
  const std::time_t next = std::mktime(&local);
  // On failure, or with a result that is not later, one second ahead keeps the returned moment
  // after now.
  if (next == static_cast<std::time_t>(-1) || next <= seconds)
    return time_point_cast<system_clock::duration>(now) + std::chrono::seconds(1);
  return system_clock::from_time_t(next);
}

bool Value::Truth() const {
  switch (kind_) {
    case Kind::Nil:
      return false;
    case Kind::Bool:
      return p_.boolean;
    case Kind::Int:
      return p_.integer != 0;
    case Kind::Float:
      return p_.real != 0;
    case Kind::Text:
    case Kind::Html:
      return p_.text.size != 0;
    case Kind::List:
    case Kind::Map:
    case Kind::IntMap:
      // A TypeInfo for these kinds must set size, which is null by default.
      return p_.ref.type->size(p_.ref.object) != 0;
    case Kind::Time:
    case Kind::Record:
    case Kind::Func:
      return true;
  }
  return false;
}

Value Value::OwnText(std::string s, Kind kind) {
  // The text moves to its final place before TextRef takes its address, as a short string may keep
  // its bytes inside the object.
  auto owned = std::make_shared<const std::string>(std::move(s));
  Value v = TextRef(*owned, kind);
  v.keep_ = std::move(owned);
  return v;
}

// The part must lie in this value's storage. It becomes Kind::Text even when cut from Html.
Value Value::SubText(std::string_view part) const {
  Value v = TextRef(part);
  v.keep_ = keep_;
  return v;
}

Value Value::FunctionRef(const Function& f) {
  Value v;
  v.kind_ = Kind::Func;
  v.p_.function = &f;
  return v;
}

// The pointer must not be null; it is dereferenced before ownership moves.
Value Value::OwnFunction(std::shared_ptr<const Function> f) {
  Value v = FunctionRef(*f);
  v.keep_ = std::move(f);
  return v;
}

std::string_view KindName(const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
      return "nil";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::Text:
      return "string";
    case Kind::Html:
      return "html";
    case Kind::Time:
      return "time";
    case Kind::Func:
      return "func";
    default:
      return v.Type().name;
  }
}

namespace detail {

void ReleaseDeep(void* object, void (*destroy)(void*)) {
  using Pending = std::vector<std::pair<void*, void (*)(void*)>>;
  thread_local Pending* pending = nullptr;
  if (pending != nullptr) {
    // Inside an outer release: defer, so the stack does not grow with depth.
    pending->emplace_back(object, destroy);
    return;
  }
  Pending queue;
  pending = &queue;
  destroy(object);
  while (!queue.empty()) {
    // Copied and popped before the call, since destroying may append to the queue and move its
    // elements. For three nested lists, each release queues the next, so the stack stays flat.
    auto [next, destroy_next] = queue.back();
    queue.pop_back();
    destroy_next(next);
  }
  // The queue dies with this call, so the thread's pointer to it must be cleared.
  pending = nullptr;
}

error::Error WrongType(std::string_view expected, const Value& got) {
  return error::Error("wrong type for value; expected " + std::string(expected) + "; got " +
                      std::string(KindName(got)));
}

}  // namespace detail
}  // namespace tmpl
