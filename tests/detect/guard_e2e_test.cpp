// The guard through the real binary: files that are already right, or are not Russian, are left
// as they are; a chain is taken only when its text reads, the shortest unless a longer one is
// clearly better. Each case in place, with -q, with -v, run again over its own output, and to -o.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detect/search/search.h"
#include "recode/recode.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::iconv_convert;
using test::read_file;
using test::report_line;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

std::string no_russian_line(const std::string& name) { return name + ": no Russian text found\n"; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

std::string recoded(std::string text, const std::vector<RecodeId>& chain) {
  test::apply_chain(text, chain);
  return text;
}

// A DOS menu and a price list drawn with the box-drawing characters of CP866.
const std::string MENU =
    "╔══════════════════════════╗\r\n"
    "║      ГЛАВНОЕ МЕНЮ        ║\r\n"
    "╠══════════════════════════╣\r\n"
    "║  1. Открыть документ     ║\r\n"
    "║  2. Сохранить изменения  ║\r\n"
    "║  3. Печать               ║\r\n"
    "║  4. Выход                ║\r\n"
    "╚══════════════════════════╝\r\n";
const std::string TABLE =
    "┌──────────┬────────┐\n"
    "│ Товар    │ Цена   │\n"
    "├──────────┼────────┤\n"
    "│ Хлеб     │ 45     │\n"
    "│ Молоко   │ 80     │\n"
    "│ Сыр      │ 310    │\n"
    "└──────────┴────────┘\n";
const std::string LETTER =
    "Дорогая Марина, спасибо за посылку. Варенье доехало целым, а книги мы уже\n"
    "расставили на полке в гостиной. Приезжай летом, будем ходить на реку.\n";
// A telegram in capitals, using letters whose KOI8-R bytes are CP866 small letters: read as CP866,
// every word but one is a clean word, so the text already looks like CP866.
const std::string TELEGRAM =
    "ЛЕНА ПОЕХАЛИ ДОМОЙ ОДНИ. ДОМА ХОЛОДНО, НАДО ХЛЕБ, МОЛОКО, ЯБЛОКО, ЛИМОН И МЕД.\n"
    "ДЕНЕГ МАЛО, ПОМОГИ. ПРИЕДЕМ. ОБНИМАЮ, ЛЮБЛЮ. ОЛЕГ\n";
// In ISO-8859-5, win->iso win->alt turns this line into capitals and "её" into "Еб", and scores a
// little above iso->alt.
const std::string REPAIRED_BIKE = "брат починил её велосипед за один вечер.\n";
const std::string MEETING =
    "Собрание жильцов переносится на четверг, в семь часов вечера, в красный уголок.\n"
    "Просим захватить квитанции за воду и свет.\n";

// Windows-1251 texts with the typography such texts have: guillemets around names, dialogue with
// dashes and ellipses, low quotes before capitals, no-break spaces after one-letter words and
// before numbers. Through win->alt the signs are box drawing beside the letters of words.
const std::string GUILLEMETS =
    "Вчера в «Книжном доме» на Садовой открылась выставка «Старые открытки», а в субботу там споёт "
    "хор «Весна».\n";
const std::string DIALOGUE =
    "— Ты уже вернулся? — спросила мама из кухни.\n"
    "— Да… Только ненадолго, — ответил Саша и снял куртку.\n"
    "— Ужинать будешь?\n"
    "— Потом… Сначала позвоню Лене.\n";
const std::string LOW_QUOTES =
    "Бабушка всегда говорила: „Работа не волк“, и шла в огород. В газете „Вечерний город“ "
    "напечатали „Письма читателей“.\n";
const std::string NO_BREAK_SPACES =
    "Мы пошли в\u00A0парк, а\u00A0потом к\u00A0реке, и\u00A0там у\u00A0воды долго сидели "
    "с\u00A0друзьями.\n";
// The number sign stands apart from the words, so this text read as Russian before its signs were
// trimmed too; it holds the no-break space after № as well.
const std::string NUMBER_SIGN =
    "Приказ №\u00A05 от первого марта: кабинет № 12 отдать бухгалтерии, шкаф № 3 перенести в "
    "архив.\n";

struct Case {
  std::string name;
  std::string file;
  int depth;
  std::string line;      // the report line for "f.txt"
  std::string expected;  // the file afterwards
  bool searched;         // -v prints the search's trace before the report line
};

std::vector<Case> guard_cases() {
  const std::string cp866_letter = iconv_convert(LETTER, "CP866");
  const std::string cp866_meeting = iconv_convert(MEETING, "CP866");
  const std::string cp1252 =
      iconv_convert("It’s a “quoted” word, isn’t it? The café opens at nine — don’t be late.\n", "CP1252");
  const std::string latin1 = iconv_convert(
      "Déjà vu: la crème brûlée du café était très sucrée.\nÜber die Brücke gehen wir später.\n", "LATIN1");
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::string unchanged = report_line("f.txt", {});
  std::vector<Case> cases = {
      // Each of these was rewritten into garbage before the guard: the menu by koi->win iso->alt,
      // the table by koi->iso alt->win, the English text by alt->win koi->alt, the Latin-1 text
      // by alt->iso koi->alt, the PDF by win->koi alt->win.
      {"a CP866 menu in a frame", iconv_convert(MENU, "CP866"), 2, unchanged, iconv_convert(MENU, "CP866"),
       false},
      {"a CP866 table with rules", iconv_convert(TABLE, "CP866"), 2, unchanged, iconv_convert(TABLE, "CP866"),
       false},
      {"a CP866 table at depth 6", iconv_convert(TABLE, "CP866"), 6, unchanged, iconv_convert(TABLE, "CP866"),
       false},
      {"English in CP1252 with curly quotes", cp1252, 2, no_russian_line("f.txt"), cp1252, false},
      {"Latin-1 with accents", latin1, 2, no_russian_line("f.txt"), latin1, false},
      {"the start of a PDF", pdf, 2, no_russian_line("f.txt"), pdf, false},
      // Converted as before.
      {"a KOI8-R letter", iconv_convert(LETTER, "KOI8-R"), 2, report_line("f.txt", {"koi->alt"}),
       cp866_letter, true},
      {"a Windows-1251 letter", iconv_convert(LETTER, "CP1251"), 2, report_line("f.txt", {"win->alt"}),
       cp866_letter, true},
      // Reads as clean CP866, but koi->alt clearly makes more and better words.
      {"a KOI8-R telegram in capitals", iconv_convert(TELEGRAM, "KOI8-R"), 2,
       report_line("f.txt", {"koi->alt"}), iconv_convert(TELEGRAM, "CP866"), true},
      // A longer chain beats the right one by less than 200 a step: the shorter one wins.
      {"a line in ISO-8859-5", iconv_convert(REPAIRED_BIKE, "ISO-8859-5"), 2,
       report_line("f.txt", {"iso->alt"}), iconv_convert(REPAIRED_BIKE, "CP866"), true},
      // Windows-1251 taken for KOI8-R and converted to CP866: two steps beat one by far more.
      {"Windows-1251 converted as KOI8-R", recoded(cp866_meeting, {2, 10}), 2,
       report_line("f.txt", {"alt->koi", "win->alt"}), cp866_meeting, true},
      // KOI8-R taken for Windows-1251 twice: no chain brings back д and б, and the best one's text
      // has words with box drawing in them, so it is left as it is.
      {"KOI8-R through win->alt twice", recoded(iconv_convert(LETTER, "KOI8-R"), {9, 9}), 3, unchanged,
       recoded(iconv_convert(LETTER, "KOI8-R"), {9, 9}), true},
      // "да" in Windows-1251 reads as the CP866 word "фа": too little to go on either way.
      {"a short Windows-1251 word", iconv_convert("да\n", "CP1251"), 2, unchanged,
       iconv_convert("да\n", "CP1251"), false},
  };
  // Windows-1251 typography is no damage: each text converted by win->alt at every depth.
  const std::vector<std::pair<std::string, std::string>> typeset = {
      {"guillemets", GUILLEMETS},           {"a dialogue", DIALOGUE},      {"low quotes", LOW_QUOTES},
      {"no-break spaces", NO_BREAK_SPACES}, {"number signs", NUMBER_SIGN},
  };
  for (const auto& [name, text] : typeset) {
    const std::string windows = iconv_convert(text, "CP1251");
    for (int depth = 1; depth <= 4; ++depth) {
      cases.push_back({"Windows-1251 " + name + " at depth " + std::to_string(depth), windows, depth,
                       report_line("f.txt", {"win->alt"}), recoded(windows, {9}), true});  // win->alt
    }
  }
  return cases;
}

std::vector<std::string> with_depth(int depth, std::vector<std::string> options) {
  options.insert(options.begin(), {"-n", std::to_string(depth)});
  options.push_back("f.txt");
  return options;
}

TEST(GuardEndToEnd, InPlaceQuietAndAgain) {
  for (const Case& c : guard_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "f.txt", c.file);
    const auto result = run_ruskod(dir.path, with_depth(c.depth, {}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, banner() + c.line);
    EXPECT_EQ(read_file(dir / "f.txt"), c.expected);

    write_file(dir / "f.txt", c.file);
    const auto quiet = run_ruskod(dir.path, with_depth(c.depth, {"-q"}));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.standard_error, banner());
    EXPECT_EQ(read_file(dir / "f.txt"), c.expected);

    // The tool's own output, run again, is left as it is.
    const auto again = run_ruskod(dir.path, with_depth(c.depth, {}));
    EXPECT_EQ(again.status, 0);
    const std::string unchanged_line = c.line == no_russian_line("f.txt") ? c.line : report_line("f.txt", {});
    EXPECT_EQ(again.standard_error, banner() + unchanged_line);
    EXPECT_EQ(read_file(dir / "f.txt"), c.expected);

    // To an -o file, the same conversion; the input stays as it was.
    write_file(dir / "f.txt", c.file);
    const auto output = run_ruskod(dir.path, with_depth(c.depth, {"-o", "out.txt"}));
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.standard_error, banner() + c.line);
    EXPECT_EQ(read_file(dir / "out.txt"), c.expected);
    EXPECT_EQ(read_file(dir / "f.txt"), c.file);
  }
}

// With -v, a file the guard stops before the search gets its report line and nothing else; a
// searched one gets the sample line, the untouched sample's weight line and a line for every
// candidate, then the report line with the chain chosen.
TEST(GuardEndToEnd, VerboseTraceOnlyWhereASearchRuns) {
  for (const Case& c : guard_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "f.txt", c.file);
    const auto result = run_ruskod(dir.path, with_depth(c.depth, {"-v", "-o", "-"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, c.expected);
    if (!c.searched) {
      EXPECT_EQ(result.standard_error, banner() + c.line);
      continue;
    }
    const std::vector<std::string> lines = lines_of(result.standard_error);
    ASSERT_EQ(lines.size(), 4 + candidates_up_to(c.depth));
    EXPECT_EQ(lines[0], banner());
    EXPECT_EQ(lines[1].rfind("Sample of ", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2].rfind("weight: d = ", 0), 0U) << lines[2];
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i].rfind("Trying: ", 0), 0U) << i;
    EXPECT_EQ(lines.back(), c.line);
  }
}

}  // namespace
}  // namespace ruskod
