/*
 * Walks everything a value reaches with a loop over a stack of pending values, adding one handle
 * size for each value popped and the byte length of each text. Containers add nothing more
 * themselves but push their parts, so a list of "ab" and "cde" costs three handles plus 5 bytes.
 */
#include "lib/tmpl/footprint.h"

#include <vector>

namespace tmpl {

std::size_t Footprint(const Value& root) {
  // An explicit stack, so that deeply nested data cannot exhaust the call stack.
  std::vector<Value> pending{root.Borrowed()};
  std::size_t total = 0;
  while (!pending.empty()) {
    // Moved out before the pop, because the pushes below may reallocate the stack.
    const Value v = std::move(pending.back());
    pending.pop_back();
    total += sizeof(Value);
    switch (v.kind()) {
      case Kind::Text:
      case Kind::Html:
        total += v.AsText().size();
        break;
      case Kind::List: {
        const TypeInfo& type = v.Type();
        // A list type without a size function counts as empty.
        const std::size_t n = type.size ? type.size(v.Object()) : 0;
        for (std::size_t i = 0; i < n; ++i) pending.push_back(type.at(v.Object(), i));
        break;
      }
      case Kind::Map:
      case Kind::IntMap: {
        const TypeInfo& type = v.Type();
        if (!type.each) break;
        type.each(v.Object(), &pending, [](void* context, const Value& key, const Value& element) {
          auto& stack = *static_cast<std::vector<Value>*>(context);
          stack.push_back(key.Borrowed());
          stack.push_back(element.Borrowed());
          return true;
        });
        break;
      }
      case Kind::Record: {
        const TypeInfo& type = v.Type();
        for (std::size_t i = 0; i < type.field_count; ++i) pending.push_back(type.fields[i].get(v.Object()));
        break;
      }
      default:
        break;
    }
  }
  return total;
}

}  // namespace tmpl
