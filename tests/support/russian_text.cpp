// Russian words and sentences written for these tests, and ways to garble them.
#include "support/russian_text.h"

#include <iterator>

namespace ruskod::test {
namespace {

// Words a line, as they read: clang-format measures Cyrillic by its bytes.
// clang-format off
const char* const WORDS[] = {
    "привет", "здравствуйте", "уважением", "мы", "то", "что", "вы", "вас", "нас", "вам", "нам", "это",
    "прежде", "приехал", "и", "в", "а", "о", "к", "с", "у", "я", "дом", "река", "письмо", "отправил",
    "завтра", "вечером", "погода", "хорошая", "Москва", "ёлка", "Ёж", "щука", "объявление", "съезд",
    "программа", "файл", "текст", "кодировка", "перевод", "строка", "работа", "ЖУРНАЛ", "Юрий", "Эхо",
    "фильм", "цифра", "шум", "чай", "хлеб", "ящик", "подъезд", "сегодня", "вчера", "друг", "книга",
};
// clang-format on

const char* const SENTENCES[] = {
    "Вчера вечером мы долго сидели на кухне и обсуждали планы на лето.",
    "Письмо от бабушки пришло только через две недели, зато с открыткой.",
    "Если файл не открывается, попробуйте сначала сохранить его заново.",
    "Наш поезд опоздал на сорок минут из-за снегопада под Тверью.",
    "Коллеги просили прислать отчёт до пятницы, но я не успеваю.",
    "Здравствуйте, уважаемые соседи! Напоминаем о собрании в четверг.",
    "Старый принтер опять печатает какие-то странные значки вместо букв.",
    "Мы купили новый чайник, и теперь по утрам пьём чай гораздо чаще.",
    "Привет! Как у вас дела? У нас всё хорошо, дети растут.",
    "Это была очень длинная зима, и все ждали весну с нетерпением.",
    "С уважением, ваш старый друг и бывший сосед по общежитию.",
    "Библиотека закрывается на ремонт, книги нужно вернуть до среды.",
    "Я нашёл в шкафу коробку с дискетами, на которых записаны письма.",
    "Щенок съел мой шарф, пока я отвечал на звонок из банка.",
    "Эти подъезды давно нуждаются в покраске и новых лампочках.",
    "Фёдор Ильич обещал зайти в субботу и помочь с переездом.",
    "В документе три раздела: введение, описание работы и выводы.",
    "Хорошо бы к осени закончить перевод и отдать его в печать.",
    "Юля спросила, почему в субтитрах вместо слов одни вопросы.",
    "Жёлтый автобус ходит к вокзалу каждые полчаса, кроме воскресенья.",
};

}  // namespace

// Decodes only one-byte and two-byte UTF-8 sequences, which is enough for Russian letters; a
// longer sequence would be misread.
std::string to_cp866(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // ASCII passes through as it is. So does a lead byte at the very end, since reading its
    // follower would run past the string.
    if (c < 0x80 || i + 1 >= utf8.size()) {
      out += static_cast<char>(c);
      continue;
    }
    // П is D0 9F: 0x10 << 6 gives 0x400, and 0x1F from the second byte makes 0x41F. Below, that
    // becomes 0x80 + 0x0F = 0x8F.
    const unsigned code = ((c & 0x1FU) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3FU);
    // Stands for any two-byte character that none of the ranges below covers.
    int b = '?';
    if (code == 0x401) {
      b = 0xF0;  // Ё
    } else if (code == 0x451) {
      b = 0xF1;  // ё
    } else if (code >= 0x410 && code < 0x440) {
      b = 0x80 + static_cast<int>(code - 0x410);  // А-п
    } else if (code >= 0x440 && code < 0x450) {
      // CP866 splits the lowercase letters: п ends the first run at 0xAF, and р starts again at
      // 0xE0, running to я at 0xEF.
      b = 0xE0 + static_cast<int>(code - 0x440);  // р-я
    }
    out += static_cast<char>(b);
  }
  return out;
}

// Draws come straight from the generator by remainder, not through a standard distribution, whose
// results differ between libraries, so one seed gives the same text everywhere.
std::string random_words(std::mt19937& random, int words) {
  static const char* const SEPARATORS[] = {" ",  " ",  " ",  ", ", ". ", "\n",
                                           "  ", "\t", "! ", " (", ") ", "-"};
  std::string text;
  for (int i = 0; i < words; ++i) {
    text += WORDS[random() % std::size(WORDS)];
    // The single space is listed three times among twelve separators, so it follows a quarter of
    // the words on average.
    text += SEPARATORS[random() % std::size(SEPARATORS)];
    // About one word in ten is followed by an ASCII run such as "abc42 ", which mixes bytes below
    // 0x80 into the text.
    if (random() % 10 == 0) text += "abc" + std::to_string(random() % 100) + " ";
  }
  return to_cp866(text);
}

// These are the UTF-8 originals, not CP866; the array is static, so the span stays valid
// throughout the run.
std::span<const char* const> russian_sentences() { return SENTENCES; }

// The length is a minimum in CP866 bytes, one per letter: whole sentences are added until it is
// reached, so the result may overshoot. Zero gives an empty string.
std::string random_prose(std::mt19937& random, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    text += to_cp866(SENTENCES[random() % std::size(SENTENCES)]);
    text += random() % 4 == 0 ? "\n" : " ";
  }
  return text;
}

// Each recoding passes over the whole text before the next one starts, so the order of the chain
// matters. The length never changes.
void apply_chain(std::string& text, const std::vector<RecodeId>& chain) {
  for (RecodeId r : chain) {
    for (char& c : text) {
      // Plain char may be signed, and without this cast a high byte would compare as negative and
      // be skipped.
      const auto b = static_cast<std::uint8_t>(c);
      // The table is indexed from the upper half, so 0x8F reads entry 15, and ASCII bytes stay as
      // they are.
      if (b >= 0x80) c = static_cast<char>(recode_table(r)[b - 0x80]);
    }
  }
}

std::vector<RecodeId> random_chain(std::mt19937& random, int length) {
  std::vector<RecodeId> chain;
  // Comparing as int makes a negative length yield an empty chain.
  while (static_cast<int>(chain.size()) < length) {
    const auto r = static_cast<RecodeId>(random() % RECODE_COUNT);
    // A step that would undo the one before it is drawn again, so the chain still reaches its full
    // length. Only neighbours are compared.
    if (!chain.empty() && r == inverse_recoding(chain.back())) continue;
    chain.push_back(r);
  }
  return chain;
}

}  // namespace ruskod::test
