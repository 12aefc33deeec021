// XML bodies: the root element's children whose names equal field names.

#include <pugixml.hpp>
#include <string>

#include "lib/http/detail/field_text.h"
#include "lib/http/form.h"

namespace http {

namespace {

// The element's own character data (nested elements skipped).
std::string DirectText(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node child : element.children()) {
    // Text can be split over several nodes, so the pieces are joined: `a<b>x</b><![CDATA[c]]>`
    // gives "ac".
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// Cuts at the first colon without resolving the prefix, so "a:id" and "b:id" both give "id". The
// result is a view into the argument.
std::string_view LocalName(std::string_view name) {
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

error::Expected<void> DecodeXml(std::string_view body, fields::BoundRecord& record) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default);
  if (!parsed) return error::Fail("xml: " + std::string(parsed.description()));
  pugi::xml_node root = doc.first_child();
  while (root && root.type() != pugi::node_element) root = root.next_sibling();
  if (!root) return error::Fail("xml: no root element");

  // Driven by the elements present: a field without an element is not touched and raises no error,
  // and an element that matches no field is ignored. A repeated element sets its field again.
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = LocalName(child.name());
    for (const fields::FieldRef& field : record.fields) {
      if (field.kind == fields::Kind::Other || field.name != name) continue;
      std::string text = DirectText(child);
      if (!detail::SetFromText(field, text, detail::kXmlText)) {
        // Returns at the first bad value; fields handled for earlier children are not rolled back.
        return error::Fail("xml: cannot decode \"" + text + "\" into " + std::string(record.record_name) +
                           "." + std::string(field.name));
      }
      // The first field with the name takes the element.
      break;
    }
  }
  return {};
}

}  // namespace http
