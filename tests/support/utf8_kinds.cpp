// Garbling through UTF-8, and the texts garbled: all written for these tests.
#include "support/utf8_kinds.h"

#include <algorithm>
#include <stdexcept>

#include "detect/text_kind.h"
#include "recode/recode.h"
#include "recode/utf8_steps.h"
#include "recode/utf8_table.h"

namespace ruskod::test {
namespace {

// Garbles UTF-8 texts in known ways and undoes chains of steps, so that a restored text can be
// compared with its original. write_in_page turns UTF-8 into the bytes of a code page and
// read_in_page takes bytes for a page's characters and writes those in UTF-8; a write in one page
// followed by a read in another is one wrong reading. utf8_kinds composes these with recodings by
// table or by meaning and names the steps that undo each mixture. On the way back,
// apply_chain_steps runs the steps one by one, and restore_utf8 uses it for a detected chain and
// ends in UTF-8.
void append_utf8(std::string& out, char32_t c) {
  std::uint8_t bytes[MAX_PAGE_UTF8];
  const std::size_t length = encode_utf8(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), length);
}

using Made = std::optional<Garbled>;

// `text` garbled by `garble` from the original `original`, none when it could not be.
Made made(const std::optional<std::string>& text, const std::string& original) {
  if (!text) return std::nullopt;
  return Garbled{*text, original};
}

// `text` with ё and Ё written as е and Е.
std::string without_yo(const std::string& text) {
  std::string out = text;
  // All four letters take two bytes in UTF-8, so the text keeps its length and the positions after
  // a replacement stay right.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ё", "е"}, {"Ё", "Е"}})
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
      out.replace(at, from.size(), to);
  return out;
}

}  // namespace

// KOI8-R has no angle quotes, long dashes, ellipsis or № sign, and write_in_page gives none for a
// text that holds one. Kinds that pass through KOI8-R therefore call this first and keep the
// result as their original, since the replaced signs cannot be brought back.
std::string plain_typography(const std::string& text) {
  static const std::pair<const char*, const char*> REPLACED[] = {
      {"\xC2\xAB", "\""},    {"\xC2\xBB", "\""},      {"\xE2\x80\x94", "-"},
      {"\xE2\x80\x93", "-"}, {"\xE2\x80\xA6", "..."}, {"\xE2\x84\x96", "N"},
      {"\xC2\xA0", " "},     {"\xE2\x80\x9E", "\""},  {"\xE2\x80\x9C", "\""},
  };
  std::string out = text;
  for (const auto& [from, to] : REPLACED) {
    // The search goes on one byte after the start of the replacement. That misses nothing: of two
    // adjacent « the first shrinks from two bytes to one, and the second then starts exactly at
    // `at` + 1. The replacements are ASCII, so they are not matched again.
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
      out.replace(at, std::string(from).size(), to);
  }
  return out;
}

// Every byte becomes a character of its own, also when it is half of a UTF-8 letter. П is D0 9F,
// which Windows-1251 reads as Р and џ, so two bytes come out as four.
std::string read_in_page(const std::string& bytes, CodePage page, bool lossy) {
  std::string out;
  for (const char b : bytes) {
    const auto byte = static_cast<std::uint8_t>(b);
    char32_t c = character_of(page, byte);
    // Windows-1251 assigns no character to 0x98, and a lossy reader puts U+FFFD there, after which
    // the byte is no longer known. И is D0 98, so it comes out as Р and U+FFFD.
    if (lossy && page == CodePage::WIN && byte == 0x98) c = 0xFFFD;
    append_utf8(out, c);
  }
  return out;
}

// Two failures are kept apart: a character that the page lacks gives none, which a kind passes on
// as "cannot be garbled this way", while input that is not UTF-8 throws, since the caller has
// passed the wrong text.
std::optional<std::string> write_in_page(const std::string& utf8, CodePage page) {
  std::string out;
  const auto* text = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t at = 0; at < utf8.size();) {
    const DecodedCharacter decoded = decode_utf8(text + at, utf8.size() - at);
    // Stopping at a length of zero or less also guarantees that each pass of the loop moves `at`
    // forward.
    if (decoded.length <= 0) throw std::invalid_argument("write_in_page: no UTF-8 text");
    at += static_cast<std::size_t>(decoded.length);
    // ASCII has the same byte in these pages, and page_characters describes only the bytes from
    // 0x80 up, so it must not be searched for these.
    if (decoded.character < 0x80) {
      out += static_cast<char>(decoded.character);
      continue;
    }
    int byte = -1;
    // Entry k of the page is the character of byte 0x80 + k. А in Windows-1251 is entry 64, hence
    // byte C0.
    for (int k = 0; k < 128; ++k)
      if (page_characters(page)[static_cast<std::size_t>(k)] == decoded.character) byte = 0x80 + k;
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
  }
  return out;
}

namespace {

// Finds the id by its position in RECODE_NAMES. A misspelt name throws, so that a chain is not
// silently run with a step left out.
RecodeId recode_id(const std::string& name) {
  for (RecodeId r = 0; r < RECODE_COUNT; ++r)
    if (RECODE_NAMES[static_cast<std::size_t>(r)] == name) return r;
  throw std::invalid_argument("no recoding " + name);
}

}  // namespace

// Applies the recodings in the order given, each to the result of the one before. Bytes are
// replaced one for one without regard to what they encode, so the length stays, but UTF-8 fed to
// it generally stops being UTF-8; that is the damage some kinds want.
std::string recode_by_tables(const std::string& bytes, const std::vector<std::string>& names) {
  std::string out = bytes;
  for (const std::string& name : names) {
    const RecodeId id = recode_id(name);
    for (char& c : out) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b >= 0x80) c = static_cast<char>(recode_table(id)[b - 0x80]);
    }
  }
  return out;
}

// Converts as a character-aware converter does: the byte is read as a character of the source
// page, and that character is looked up in the target page. For "koi->alt", byte C1 is а, which
// stands at entry 32 of CP866 and so becomes A0. Each name in the list takes the previous result
// as bytes of its own source page, whatever page they were written in.
std::string recode_by_meaning(const std::string& bytes, const std::vector<std::string>& names) {
  std::string out = bytes;
  for (const std::string& name : names) {
    const RecodeId id = recode_id(name);
    const PageCharacters& target = page_characters(target_page(id));
    for (char& c : out) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b < 0x80) continue;
      const char32_t character = character_of(source_page(id), b);
      const auto* found = std::find(target.begin(), target.end(), character);
      // A character that the target page lacks takes the byte the recoding table gives, so each
      // input byte still yields exactly one output byte.
      c = static_cast<char>(found != target.end() ? 0x80 + (found - target.begin())
                                                  : recode_table(id)[b - 0x80]);
    }
  }
  return out;
}

// Each kind pairs a garbling function with the chain that undoes it. The chain runs from the
// outermost damage inwards, the reverse of the order in which the function applies it, and table
// recodings at its end bring the bytes to CP866 where the text was written in another page. When a
// text is changed before garbling, the changed text is stored as the original. A new kind must
// keep both rules, or a correct restoration will compare as wrong.
const std::vector<Utf8Kind>& utf8_kinds() {
  static const std::vector<Utf8Kind> KINDS = {
      {"UTF-8 read as Windows-1251",
       {"utf8->win"},
       1,
       [](const std::string& t) { return made(read_in_page(t, CodePage::WIN), t); }},
      {"UTF-8 read as Windows-1252",
       {"utf8->lat"},
       1,
       [](const std::string& t) { return made(read_in_page(t, CodePage::LAT), t); }},
      {"UTF-8 read as Windows-1251, lossy",
       {"utf8->win"},
       1,
       [](const std::string& t) { return made(read_in_page(t, CodePage::WIN, true), t); }},
      {"Windows-1251 read as Windows-1252",
       {"utf8->lat", "win->alt"},
       1,
       [](const std::string& t) {
         // The typography can stay, as Windows-1251 has these quotes, dashes, the ellipsis and №.
         // П is written as CF, which Windows-1252 shows as Ï; "utf8->lat" gives CF back and
         // "win->alt" makes it the П of CP866.
         const auto win = write_in_page(t, CodePage::WIN);
         return win ? made(read_in_page(*win, CodePage::LAT), t) : std::nullopt;
       }},
      {"KOI8-R read as Windows-1251",
       {"utf8->win", "koi->alt"},
       1,
       [](const std::string& t) {
         // The plain text, not `t`, is handed to made below, because the typographic signs are
         // already gone before the garbling starts.
         const std::string plain = plain_typography(t);
         const auto koi = write_in_page(plain, CodePage::KOI);
         return koi ? made(read_in_page(*koi, CodePage::WIN), plain) : std::nullopt;
       }},
      {"UTF-8 read as CP866",
       {"utf8->alt"},
       1,
       [](const std::string& t) { return made(read_in_page(t, CodePage::ALT), t); }},
      {"UTF-8 read as KOI8-R",
       {"utf8->koi"},
       1,
       [](const std::string& t) { return made(read_in_page(t, CodePage::KOI), t); }},
      {"UTF-8 read as Windows-1251 twice",
       {"utf8->win", "utf8->win"},
       1,
       [](const std::string& t) {
         // Each reading wraps the text in another layer of UTF-8: П grows from two bytes to four
         // and then to eight. Each "utf8->win" takes one layer off.
         return made(read_in_page(read_in_page(t, CodePage::WIN), CodePage::WIN), t);
       }},
      {"KOI8-R read as Windows-1251 twice",
       {"utf8->win", "utf8->win", "koi->alt"},
       1,
       [](const std::string& t) {
         // The innermost bytes are KOI8-R, one to a letter, so after two layers of UTF-8 are
         // removed "koi->alt" is still needed.
         const std::string plain = plain_typography(t);
         const auto koi = write_in_page(plain, CodePage::KOI);
         return koi ? made(read_in_page(read_in_page(*koi, CodePage::WIN), CodePage::WIN), plain)
                    : std::nullopt;
       }},
      {"Windows-1251 converted as KOI8-R and shown as CP866",
       {"utf8->alt", "utf8->koi", "win->alt"},
       1,
       [](const std::string& t) {
         // The inner call is the first mistake and the outer one the second, so the chain starts
         // with "utf8->alt" for the outer reading.
         const auto win = write_in_page(t, CodePage::WIN);
         return win ? made(read_in_page(read_in_page(*win, CodePage::KOI), CodePage::ALT), t) : std::nullopt;
       }},
      {"UTF-8 read as Windows-1251 three times",
       {"utf8->win", "utf8->win", "utf8->win"},
       1,
       [](const std::string& t) {
         return made(read_in_page(read_in_page(read_in_page(t, CodePage::WIN), CodePage::WIN), CodePage::WIN),
                     t);
       }},
      {"UTF-8 converted from CP866 to KOI8-R by the table",
       {"koi->alt"},
       1,
       [](const std::string& t) { return made(recode_by_tables(t, {"alt->koi"}), t); }},
      {"UTF-8 read as Windows-1251, then converted from CP866 to ISO-8859-5 by the table",
       {"iso->alt", "utf8->win"},
       1,
       [](const std::string& t) {
         // The table recoding comes last and breaks the UTF-8 that read_in_page wrote. The chain
         // must therefore begin with "iso->alt", because "utf8->win" can only work on a text that
         // is UTF-8 again.
         return made(recode_by_tables(read_in_page(t, CodePage::WIN), {"alt->iso"}), t);
       }},
      {"Windows-1251 taken for KOI8-R and converted to CP866, read as Windows-1252",
       {"utf8->lat", "alt->koi", "win->alt"},
       2,
       [](const std::string& t) {
         // П shows the path: Windows-1251 writes CF, KOI8-R takes that for о, CP866 writes о as
         // AE, and Windows-1252 shows ®. The chain walks back through AE and CF before "win->alt"
         // reads CF as П.
         const std::string plain = plain_typography(t);
         const auto win = write_in_page(plain, CodePage::WIN);
         return win ? made(read_in_page(recode_by_meaning(*win, {"koi->alt"}), CodePage::LAT), plain)
                    : std::nullopt;
       }},
      {"KOI8-R taken for Windows-1251 and converted to CP866, read as Windows-1252",
       {"utf8->lat", "alt->win", "koi->alt"},
       2,
       [](const std::string& t) {
         // The same path with the two pages exchanged: П is F0 in KOI8-R, which Windows-1251 takes
         // for р; CP866 writes р as E0, and Windows-1252 shows à.
         const std::string plain = plain_typography(t);
         const auto koi = write_in_page(plain, CodePage::KOI);
         return koi ? made(read_in_page(recode_by_meaning(*koi, {"win->alt"}), CodePage::LAT), plain)
                    : std::nullopt;
       }},
      // Through two wrong conversions by meaning ё and Ё come back as other characters (KOI8-R's
      // ё is a sign in Windows-1251, whose byte is a line in KOI8-R), so the text is written
      // with е and Е.
      {"Windows-1251 taken for KOI8-R and converted to Windows-1251 twice, read as Windows-1252",
       {"utf8->lat", "win->koi", "win->koi", "win->alt"},
       3,
       [](const std::string& t) {
         // П goes from CF (о in KOI8-R) to EE, the о of Windows-1251, then from EE (Н in KOI8-R)
         // to CD, and is shown as Í. Two "win->koi" steps lead from CD over EE back to CF.
         const std::string plain = without_yo(plain_typography(t));
         const auto win = write_in_page(plain, CodePage::WIN);
         return win ? made(read_in_page(recode_by_meaning(*win, {"koi->win", "koi->win"}), CodePage::LAT),
                           plain)
                    : std::nullopt;
       }},
  };
  return KINDS;
}

// Undoes one wrong reading: the text is decoded into characters and each is written as its single
// byte in the page of `step`, so the result has as many bytes as the text had characters. None
// means that write_in_step_page refused the characters. The text must be valid UTF-8, which
// apply_chain_steps checks before it calls this.
std::optional<std::vector<std::uint8_t>> through_utf8_step(StepId step, const std::uint8_t* text,
                                                           std::size_t length) {
  std::vector<char32_t> characters;
  decode_utf8_text(text, length, characters);
  std::vector<std::uint8_t> out(characters.size());
  if (!write_in_step_page(step, characters, out.data())) return std::nullopt;
  return out;
}

// Works like through_utf8_step with CP866 as the page, but has no result for failure. The output
// is sized beforehand because write_in_cp866 gets only a pointer; it needs one byte for each
// character.
std::vector<std::uint8_t> written_in_cp866(const std::uint8_t* text, std::size_t length) {
  std::vector<char32_t> characters;
  decode_utf8_text(text, length, characters);
  std::vector<std::uint8_t> out(characters.size());
  write_in_cp866(characters, out.data());
  return out;
}

// Runs the steps in order on a copy of the text and gives up with none at the first UTF-8 step
// that cannot be applied. With no steps the text comes back unchanged.
std::optional<std::vector<std::uint8_t>> apply_chain_steps(const std::string& text,
                                                           std::span<const StepId> steps) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  for (const StepId step : steps) {
    // Table steps work in place on any bytes and keep the length, so they cannot fail; only the
    // steps through UTF-8 have conditions.
    if (!is_utf8_step(step)) {
      for (std::uint8_t& b : out)
        if (b >= 0x80) b = recode_table(step)[b - 0x80];
      continue;
    }
    // Checked before every UTF-8 step and not once at the start, since a table step in between can
    // break the encoding or, as in the chain "iso->alt", "utf8->win", repair it.
    if (!is_utf8_text(out.data(), out.size())) return std::nullopt;
    const auto next = through_utf8_step(step, out.data(), out.size());
    if (!next) return std::nullopt;
    out = *next;
  }
  return out;
}

// Gives the input back untouched unless a chain was found. Otherwise the chain is split after its
// last UTF-8 step: the front part is run by apply_chain_steps, and the recodings that remain are
// folded into one table that writes UTF-8 directly. For "utf8->lat", "alt->koi", "win->alt" the
// split falls after the first step, and the table covers the other two.
std::string restore_utf8(const std::string& input, const Utf8Detection& detection) {
  if (detection.verdict != Verdict::CHAIN_FOUND) return input;
  const auto steps = detection.chain.view();
  std::size_t last_utf8 = 0;  // the steps up to here go by the tables and UTF-8 steps
  for (std::size_t k = 0; k < steps.size(); ++k)
    if (is_utf8_step(steps[k])) last_utf8 = k + 1;
  // The chain can end in UTF-8 and not in a code page, as "koi->alt" does on UTF-8 that a table
  // had taken from CP866 to KOI8-R. All steps are then run as they stand, for a table that reads
  // code page bytes would garble the restored text once more.
  if (detection.leaves_utf8) last_utf8 = steps.size();
  const std::optional<std::vector<std::uint8_t>> applied = apply_chain_steps(input, steps.first(last_utf8));
  // The detection reported this chain for this input, so a step that fails here contradicts it and
  // is thrown, not returned as a poor result.
  if (!applied) throw std::logic_error("restore_utf8: the chain does not apply");
  const std::vector<std::uint8_t>& text = *applied;
  if (detection.leaves_utf8) return {text.begin(), text.end()};
  const auto suffix = steps.subspan(last_utf8);
  // Nothing after `last_utf8` is a UTF-8 step, so each id left is a plain recoding and can go into
  // a list of RecodeId.
  const std::vector<RecodeId> recodings(suffix.begin(), suffix.end());
  Utf8Table table;
  build_utf8_table(recodings, table);
  // Room for the longest case, MAX_PAGE_UTF8 bytes for each input byte; write_utf8 returns the
  // length it used, and the buffer is cut to that.
  std::vector<std::uint8_t> out(MAX_PAGE_UTF8 * text.size());
  out.resize(write_utf8(table, text.data(), text.size(), out.data(), out.size()));
  return {out.begin(), out.end()};
}

// clang-format off
const std::vector<NamedText>& russian_originals() {
  // The three longer texts carry angle quotes, long dashes, an ellipsis or №, so they exercise
  // plain_typography; the short ones have none and pass through it unchanged. Being static, the
  // list can be returned by reference.
  static const std::vector<NamedText> TEXTS = {
      {"short greeting", "Привет! Как у вас дела? У нас всё хорошо.\n"},
      {"short note", "Завтра утром я уеду на дачу, а вечером вернусь с яблоками.\n"},
      {"short question", "Скажите, пожалуйста, где здесь ближайшая аптека?\n"},
      {"letter",
       "Дорогая Ольга!\n\n"
       "«Сегодня мы наконец закончили ремонт в прихожей», — так начиналось твоё прошлое письмо, "
       "и я очень обрадовался. У нас новости скромнее: дети ходят в школу, кот спит на подоконнике, "
       "а я третью неделю разбираю старые бумаги отца… Нашёл квитанцию № 17 на починку часов, "
       "выписанную ещё в восемьдесят девятом году, и фотографию дома, где мы жили до переезда.\n\n"
       "Погода стоит тёплая, хотя по утрам уже чувствуется осень. В субботу собираемся за грибами, "
       "если не пойдёт дождь. Приезжай к нам в октябре — места хватит всем, а пироги я обещаю испечь сам.\n\n"
       "Обнимаю, твой брат Андрей.\n"},
      {"notice",
       "Уважаемые жильцы!\n\n"
       "С 12 по 19 марта в нашем доме будут менять трубы горячей воды. Просим в эти дни "
       "не оставлять вещи в подвале и обеспечить доступ к стоякам в квартирах № 4, 8 и 15. "
       "Работы начнутся в 9 утра и продлятся до 6 вечера; в выходные воду отключать не будут.\n\n"
       "Вопросы можно задать по телефону диспетчерской или оставить в почтовом ящике у входа. "
       "Заранее благодарим за терпение — после ремонта напор станет заметно лучше.\n\n"
       "Совет дома\n"},
      {"story",
       "Поезд пришёл на станцию поздно ночью. На платформе горел один фонарь, и под ним стояла "
       "женщина в сером пальто с большой корзиной. «Вы к Петровым?» — спросила она, едва я сошёл "
       "со ступенек. Я кивнул, хотя не знал, откуда ей это известно.\n\n"
       "Мы шли через поле по узкой тропинке. Корзина оказалась тяжёлой: в ней лежали банки с вареньем, "
       "два каравая и связка сушёных грибов. Женщина рассказывала о деревне, о том, как весной "
       "разлилась река и смыла мостик, о соседском мальчишке, который уехал учиться в город и "
       "теперь пишет письма только матери.\n\n"
       "Дом Петровых стоял на краю, у самого леса. В окне горела лампа, а на крыльце сидел старик "
       "и чинил сеть. Он поднял голову, посмотрел на меня поверх очков и сказал: «Ну вот, "
       "наконец-то. Самовар уже дважды остывал…»\n"},
  };
  return TEXTS;
}

const std::vector<NamedText>& correct_utf8_texts() {
  // The lambda runs once, at the first call, because the list is partly literal and partly built
  // from russian_originals.
  static const std::vector<NamedText> TEXTS = [] {
    std::vector<NamedText> texts = {
        {"English with typographic quotes and no-break spaces",
         "\xE2\x80\x9C" "Don\xE2\x80\x99t worry,\xE2\x80\x9D she said, \xE2\x80\x9C" "the last train leaves at 11\xC2\xA0p.m., "
         "and the station is only a ten\xE2\x80\x91minute walk.\xE2\x80\x9D We packed the bags, locked the door and "
         "went out into the rain \xE2\x80\x94 it was colder than we had thought. The platform was empty; "
         "a single lamp swung in the wind above the timetable.\n"},
        {"German",
         "Die Straße war nass, und über den Dächern hing dichter Nebel. Herr Müller öffnete die Tür "
         "des kleinen Ladens, schüttelte den Schirm aus und grüßte die Verkäuferin. „Wie immer?“, fragte sie. "
         "Er nickte und kaufte zwei Brötchen, ein Stück Käse und die Zeitung von heute.\n"},
        {"French",
         "Ça m’a pris une éternité : la forêt était dense, et l’été touchait à sa fin. « Où es-tu ? » "
         "demanda-t-elle depuis la fenêtre. Je répondis que j’étais près du vieux chêne, là où "
         "nous avions pique-niqué l’année dernière, et qu’il fallait apporter du thé chaud.\n"},
        {"Ukrainian",
         "Учора ввечері ми довго гуляли парком, і кожен листок здавався золотим. Їжак перебіг стежку, "
         "а з річки тягнуло холодом. Ґанок старого будинку був мокрий від дощу, тож ми пили чай "
         "на кухні й слухали, як вітер гойдає гілки яблуні.\n"},
        {"Bulgarian",
         "Вчера следобед валеше силен дъжд и улиците бяха пусти. Съседът ни донесе ябълки от "
         "градината си и каза, че тази година зимата ще бъде дълга и студена. Децата играха у дома "
         "и рисуваха кораби, които плават към далечни острови.\n"},
        {"Serbian",
         "Јуче поподне смо шетали поред реке и разговарали о путовању на море. Љубица је донела "
         "колаче, а Ђорђе је свирао гитару до касно у ноћ. Њихов пас је спавао испод столице и "
         "само понекад подизао уши када би неко гласније запевао.\n"},
        {"tree-drawing text",
         "project/\n"
         "├── src/\n"
         "│   ├── main.cpp\n"
         "│   ├── parser.cpp\n"
         "│   └── parser.h\n"
         "├── tests/\n"
         "│   └── parser_test.cpp\n"
         "└── README.md\n"},
    };
    // The Russian originals are UTF-8 as they should be, so they belong here too, and a text added
    // to russian_originals joins this list by itself. The prefix marks them among the other
    // languages.
    for (const NamedText& russian : russian_originals()) texts.push_back({"Russian " + russian.name, russian.text});
    return texts;
  }();
  return TEXTS;
}
// clang-format on

}  // namespace ruskod::test
