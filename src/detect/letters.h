// Which characters above ASCII are letters: what tells a UTF-8 text worth searching through UTF-8
// from one whose only characters above ASCII are quotes, dashes, spaces and lines.
#pragma once

#include <algorithm>
#include <array>

namespace ruskod {

// The letters of the Latin, Greek, Cyrillic, Armenian, Hebrew and Arabic alphabets, the kana, the
// Han ideographs and the Hangul syllables, by ranges of code points (first, last), in rising order;
// signs, punctuation, spaces, box drawing and the other scripts are not among them. Taken from the
// Unicode charts of those blocks (their letters of the categories Lu, Ll, Lt, Lo and the ordinal
// and micro signs), closely enough for a share of letters: utf8_detect_test checks the
// characters that decide the cases it holds.
inline constexpr std::array<std::array<char32_t, 2>, 25> LETTER_RANGES = {{
    {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA},  // the ordinal indicators and the micro sign
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x02AF},  // Latin-1 letters, Latin Extended-A and -B, IPA
    {0x0370, 0x0373}, {0x0376, 0x0377}, {0x037B, 0x037D},
    {0x0386, 0x0386}, {0x0388, 0x03F5}, {0x03F7, 0x03FF},  // Greek
    {0x0400, 0x0481}, {0x048A, 0x052F},                    // Cyrillic and its supplement
    {0x0531, 0x0556}, {0x0561, 0x0587},                    // Armenian
    {0x05D0, 0x05EA},                                      // Hebrew
    {0x0620, 0x064A}, {0x0671, 0x06D3},                    // Arabic
    {0x1E00, 0x1FBC},                                      // Latin Extended Additional, Greek Extended
    {0x3041, 0x3096}, {0x30A1, 0x30FA},                    // the kana
    {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},                    // the Han ideographs
    {0xAC00, 0xD7A3},                                      // the Hangul syllables
}};

// True when `c`, above ASCII, is one of the letters of LETTER_RANGES.
constexpr bool is_letter(char32_t c) {
  // The Cyrillic letters first, the characters most texts searched through UTF-8 are made of.
  if (c >= 0x0400 && c <= 0x052F) return c <= 0x0481 || c >= 0x048A;
  const auto* range = std::upper_bound(LETTER_RANGES.begin(), LETTER_RANGES.end(), c,
                                       [](char32_t value, const auto& r) { return value < r[0]; });
  return range != LETTER_RANGES.begin() && c <= (range - 1)->at(1);
}

}  // namespace ruskod
