#pragma once

// The package's few pugixml steps, shared by the feed and the sitemap
// builders. Every text goes through XmlSafe on its way in.

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "internal/services/feed/xml_text.h"

namespace feed {

inline void AddDeclaration(pugi::xml_document& doc) {
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("utf-8");
}

// pugixml takes NUL-terminated texts; XmlSafe has dropped every NUL already.
inline void SetText(pugi::xml_node node, std::string_view text) { node.text().set(XmlSafe(text).c_str()); }

inline void SetAttribute(pugi::xml_node node, const char* name, std::string_view value) {
  node.append_attribute(name).set_value(XmlSafe(value).c_str());
}

inline std::string Serialize(const pugi::xml_document& doc) {
  struct StringWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  return std::move(writer.out);
}

}  // namespace feed
