// Russian text of our own for tests and benchmarks: words, sentences and their CP866 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "recode/recode.h"
#include "support/test_support.h"

namespace ruskod::test {

// UTF-8 Russian (А-я, Ё, ё) to CP866; ASCII passes through.
std::string to_cp866(const std::string& utf8);

// A CP866 text of about `words` words drawn at random from a small vocabulary,
// with punctuation, line breaks, double spaces and a few ASCII words.
std::string random_words(std::mt19937& random, int words);

// The sentences of our own that random_prose draws from, in UTF-8.
std::span<const char* const> russian_sentences();

// A CP866 text of at least `length` bytes made of sentences in a random order.
std::string random_prose(std::mt19937& random, std::size_t length);

// Applies the recodings of `chain` to `text` in turn.
void apply_chain(std::string& text, const std::vector<RecodeId>& chain);

// A random chain of `length` recodings in which no step follows its own inverse.
std::vector<RecodeId> random_chain(std::mt19937& random, int length);

// Russian text of any length in KOI8-R, with the CP866 text that converting it must give.
struct RussianText {
  std::string koi8;   // the input
  std::string cp866;  // the same text as iconv renders it in CP866
};

// `size` bytes of a paragraph of everyday Russian repeated; both renderings are
// cut at the same byte, since either code page spends one byte on a letter.
inline RussianText russian_text(std::size_t size) {
  static const std::string paragraph =
      "Утром над рекой поднялся лёгкий туман, и старый паром медленно отошёл от берега. "
      "Мы сидели на скамейке у причала и считали лодки, что возвращались с ночного лова. "
      "Ветер принёс запах смолы и свежего хлеба из деревни, а на холме звонили к обеду.\n"
      "Вечером все собрались у костра, пели песни и спорили о том, когда вернутся журавли. "
      "Бабушка сказала, что это будет ранняя весна, и никто не стал с ней спорить.\n";
  static const std::string koi8 = iconv_convert(paragraph, "KOI8-R");
  static const std::string cp866 = iconv_convert(paragraph, "CP866");
  RussianText text;
  while (text.koi8.size() < size) {
    text.koi8 += koi8;
    text.cp866 += cp866;
  }
  text.koi8.resize(size);
  text.cp866.resize(size);
  return text;
}

}  // namespace ruskod::test
