// The guard: texts that no chain should touch, and what a chain's result must look like to be taken.
//
// Every byte is read as CP866, the code page every chain ends in. A letter is one of the 66
// Russian letters (0x80-0xAF, 0xE0-0xF1); the other high bytes are box drawing, shades and signs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruskod {

// The runs of a text: maximal sequences of bytes at or above 0x80 other than C8, which ends a run
// as a space does. A run is judged without the signs it begins or ends with (B9-BF, D3, F5, F9,
// FB) and without the F1 it begins with, unless fewer than two bytes would remain: these are what
// win->alt makes of the no-break space, the quotes, dashes and ellipsis of Windows-1251 text. It
// is then bad when it mixes letters with other high bytes, or when a lower-case letter is directly
// followed by a capital inside it; good when it is not bad, is made of letters only, is at least
// two bytes long and not one byte repeated. Other runs count for neither.
struct Runs {
  std::size_t good = 0;
  std::size_t bad = 0;

  friend bool operator==(const Runs&, const Runs&) = default;
};

// True when runs of words read as Russian in CP866: at least one good run, and no more than one
// bad run for every sixteen good ones.
constexpr bool is_readable(const Runs& runs) { return runs.good >= 1 && 16 * runs.bad <= runs.good; }

// Adjacent pairs of bytes with a high byte in them: beside an ASCII letter, and beside another high byte.
struct HighPairs {
  std::size_t with_ascii_letter = 0;
  std::size_t with_high = 0;

  friend bool operator==(const HighPairs&, const HighPairs&) = default;
};

// What one pass over a text tells the guard.
struct TextSurvey {
  bool has_high = false;  // a byte at or above 0x80
  HighPairs pairs;
  Runs runs;

  friend bool operator==(const TextSurvey&, const TextSurvey&) = default;
};

// The ways a survey can be made, each giving the same answer: byte by byte anywhere, sixteen
// bytes a comparison where the processor has SSE2 (every x86-64 one), thirty-two where it has AVX2.
enum class SurveyKernel { BYTES, SSE2, AVX2 };

// The fastest kernel this build and processor can run, and whether `kernel` is one of them.
SurveyKernel fastest_survey_kernel();
bool survey_kernel_available(SurveyKernel kernel);

// The survey of the `length` bytes at `text`, made by `kernel` (available), by default the
// fastest. Only whether its runs read as Russian (is_readable) is asked of a survey unless they
// do, so the runs are counted only as far as it takes to be certain that they do not, and the rest
// of the text is surveyed for its pairs alone: when the text's runs read, `runs` holds them; when
// they do not, it holds what was counted up to there, which does not read either.
TextSurvey survey_text(const std::uint8_t* text, std::size_t length,
                       SurveyKernel kernel = fastest_survey_kernel());

// The runs of the `length` bytes at `text`, every one, without the rest of a survey, made by
// `kernel` (available), by default the fastest.
Runs count_runs(const std::uint8_t* text, std::size_t length, SurveyKernel kernel = fastest_survey_kernel());

// True when the `length` bytes at `text` begin as a PDF file does ("%PDF-").
bool is_pdf_start(const std::uint8_t* text, std::size_t length);

// True when the high bytes sit mostly inside Latin words, as accents and typographic quotes do,
// rather than beside one another, as the letters of Russian words do: more pairs of a high byte
// and an ASCII letter than pairs of two high bytes.
constexpr bool is_latin_text(const HighPairs& pairs) { return pairs.with_ascii_letter > pairs.with_high; }

}  // namespace ruskod
