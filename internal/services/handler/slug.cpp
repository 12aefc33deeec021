/*
 * Produces the percent-decoded reading of a slug, in the caller's buffer or as a new string.
 */
#include "internal/services/handler/slug.h"

#include "lib/text/percent.h"
#include "lib/validate/utf8.h"

namespace handler {

std::optional<std::size_t> DecodeSlug(std::string_view sent, std::span<char> out) {
  if (sent.find('%') == std::string_view::npos) return std::nullopt;  // it reads the same
  const std::optional<std::size_t> size = text::PercentDecode(sent, out);
  if (!size || !validate::IsWellFormedUTF8(std::string_view(out.data(), *size))) return std::nullopt;
  return size;
}

std::optional<std::string> DecodedSlug(std::string_view sent) {
  // Decoding never lengthens the text, so the sent size is enough: "%D1%82" takes 6 bytes here and
  // is cut to 2.
  std::string decoded(sent.size(), '\0');
  const std::optional<std::size_t> size = DecodeSlug(sent, decoded);
  if (!size) return std::nullopt;
  decoded.resize(*size);
  return decoded;
}

}  // namespace handler
