// Russian text of any length in KOI8-R, with the CP866 text that converting it must give.
#pragma once

#include <cstddef>
#include <string>

#include "support/test_support.h"

namespace ruskod::test {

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
