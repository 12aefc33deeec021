#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/mysql/errors.h"

namespace handler {

// A slug taken from an address has two readings: as sent, and
// percent-decoded, which is how a browser's "%D1%82%D0%B5%D1%81%D1%82"
// means "тест". The decoded reading exists only for a slug with a "%" in
// which every "%" starts an escape and whose bytes decode to well-formed
// UTF-8. It is written from the start of `out` (room for sent.size()
// bytes); the result is its length.
std::optional<std::size_t> DecodeSlug(std::string_view sent, std::span<char> out);

// The decoded reading as a new text.
std::optional<std::string> DecodedSlug(std::string_view sent);

// The record a slug from an address names: `read` with the slug as sent,
// and, only when that finds no row, with its decoded reading. So a stored
// slug that is itself escaped text keeps opening as sent. Other failures
// are returned as they are.
template <class Read>
auto ReadBySlug(std::string_view sent, const Read& read) -> decltype(read(sent)) {
  auto found = read(sent);
  if (found || !found.error().Is(mysql::ErrNoRows)) return found;
  const std::optional<std::string> decoded = DecodedSlug(sent);
  if (!decoded) return found;
  return read(std::string_view(*decoded));
}

}  // namespace handler
