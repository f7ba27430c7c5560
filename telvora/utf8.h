// UTF-8 coding of one character, as the engine reads and writes text: a byte at which no
// well-formed sequence (RFC 3629) begins reads as one U+FFFD; a surrogate or a value above
// U+10FFFF is written as U+FFFD. Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace i18n::telvora {

// Decodes the character of s at byte i (i < s.size()): its code point and the bytes it took.
std::pair<int32_t, size_t> decodeRune(std::string_view s, size_t i);

// Writes the UTF-8 encoding of r into out and gives its length, 1 to 4.
size_t encodeRune(int32_t r, char out[4]);

}  // namespace i18n::telvora
