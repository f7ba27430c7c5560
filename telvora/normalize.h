// Digit and keypad-letter normalisation of typed text, and the cutting of the possible number
// out of free text with the test of its shape. Pure functions of their argument and of
// start-up tables and constant patterns; callable from any number of threads at once.
//
// Text is read as UTF-8 one code point at a time; a byte at which no well-formed sequence
// begins reads as one U+FFFD. Results are well-formed UTF-8; lengths are counted in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace i18n::telvora {

// A text with three or more ASCII letters (and no line feed) goes through the keypad:
// letters become their digits, ASCII digits, '+' and '*' stay, everything else goes.
// Any other text is reduced to NormalizeDigitsOnly.
std::string normalize(std::string_view number);
// Only the decimal digits, the Arabic-Indic, extended Arabic-Indic and full-width ones as
// ASCII digits; digits of other scripts stay as they are.
std::string NormalizeDigitsOnly(std::string_view number);
// As NormalizeDigitsOnly, keeping the other characters when keepNonDigits is set.
std::string normalizeDigits(std::string_view number, bool keepNonDigits);
// Each character, upper-cased, through the map; one the map lacks is written in its own
// form, or left out when removeNonMatches is set.
std::string normalizeHelper(std::string_view number,
                            const std::unordered_map<int32_t, int32_t>& normalizationReplacements,
                            bool removeNonMatches);

// The stretch of free text that can hold a number: from the first plus sign or decimal digit,
// without an "&&" tail that ends in ']' and without a second number after "/x" or "\x".
// Always a contiguous byte range of the argument; empty when there is no start character.
std::string extractPossibleNumber(std::string_view number);
// At least MIN_LENGTH_FOR_NSN bytes and the whole text matches VALID_PHONE_NUMBER_PATTERN.
bool isViablePhoneNumber(std::string_view number);

}  // namespace i18n::telvora
