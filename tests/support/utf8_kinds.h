// Texts that went through UTF-8 in a wrong page, made from UTF-8 originals of our own, and
// correct UTF-8 texts in several languages: the cases of detection through UTF-8.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detect/utf8_detect.h"
#include "recode/code_pages.h"

namespace ruskod::test {

// `bytes` read in `page` and written as UTF-8, as a program that took them for that page and
// saved them would; Windows-1251's undefined 98 is read as U+0098, or as U+FFFD when `lossy`.
std::string read_in_page(const std::string& bytes, CodePage page, bool lossy = false);

// The UTF-8 text `utf8` written in `page`, none when a character has no byte there.
std::optional<std::string> write_in_page(const std::string& utf8, CodePage page);

// The recodings `names` ("alt->koi" and so on) applied to `bytes` by the fixed tables, as a
// converter of bytes does.
std::string recode_by_tables(const std::string& bytes, const std::vector<std::string>& names);

// The recodings `names` applied to `bytes` by meaning, as a converter of characters does: each
// byte to the byte of the same character in the target page, or, where that page lacks it, to the
// fixed table's byte (what -u undoes by meaning).
std::string recode_by_meaning(const std::string& bytes, const std::vector<std::string>& names);

// A text garbled, and the UTF-8 text that putting it back must give.
struct Garbled {
  std::string bytes;
  std::string original;  // the original, with its typography put as ASCII where the pages lack it
};

// One way of garbling: how a UTF-8 original is spoiled, and the chain that must put it back.
struct Utf8Kind {
  std::string name;
  std::vector<std::string> chain;  // the step names, "utf8->win" and so on
  int depth;                       // the least -n that holds the chain's recodings (1 for none)
  // `original` garbled, none when its characters do not all fit the pages it passes.
  std::optional<Garbled> (*garble)(const std::string& original);
};

// The typography that Windows-1251 alone of the four pages has (« » — – … № „ “ and the no-break
// space) put as ASCII, for the kinds that pass through KOI8-R, CP866 or ISO-8859-5.
std::string plain_typography(const std::string& text);

// Every kind, among them those of the restore figures.
const std::vector<Utf8Kind>& utf8_kinds();

// Texts in UTF-8 written for these tests, each with its name.
struct NamedText {
  std::string name;
  std::string text;
};

// Russian originals: short ones, and long ones with typography (« » — … № and no-break spaces).
const std::vector<NamedText>& russian_originals();

// Correct UTF-8 texts that must be left as they are: Russian, English with typographic quotes and
// no-break spaces, German, French, Ukrainian, Bulgarian, Serbian, and a tree drawn in lines.
const std::vector<NamedText>& correct_utf8_texts();

// UTF-8 step `step` applied to the `length` bytes at `text` (UTF-8 text, the last sequence
// possibly cut off and then dropped): none when a character has no byte in its page.
std::optional<std::vector<std::uint8_t>> through_utf8_step(StepId step, const std::uint8_t* text,
                                                           std::size_t length);

// The `length` bytes at `text`, UTF-8 text, written in CP866 with '?' for what CP866 lacks.
std::vector<std::uint8_t> written_in_cp866(const std::uint8_t* text, std::size_t length);

// `steps` applied in turn to `text`: the recodings by the tables, the UTF-8 steps by their pages;
// none when a UTF-8 step meets no UTF-8 text or a character its page lacks.
std::optional<std::vector<std::uint8_t>> apply_chain_steps(const std::string& text,
                                                           std::span<const StepId> steps);

// What -u writes of `input` for `detection`: the text the chain leaves, written as UTF-8 (its
// recodings after the last UTF-8 step applied by meaning, unless it leaves UTF-8 text); the
// input itself when no chain was taken.
std::string restore_utf8(const std::string& input, const Utf8Detection& detection);

}  // namespace ruskod::test
