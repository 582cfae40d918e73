// Figures of detection through UTF-8: for each kind of garbling, on two sets of texts of our own
// cut to three sizes, the share that -u puts back exactly, the share that gets the chain that
// garbled it, and the share that ends wrong (a chain taken, and a text that is not the original);
// and how many correct UTF-8 texts a chain would change (the goal: none), mixed files among them.
//
// Set A is pieces of the golden texts under tests/data, set B sentences of tests/support drawn at
// random with typography (« » — … and no-break spaces) put in. Each kind runs at the default
// depth, or at its own where its chain needs more recodings.
// Usage: ruskod_utf8_restore [samples a kind and size, default 100]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/utf8_detect.h"
#include "support/russian_text.h"
#include "support/utf8_kinds.h"

namespace {

using namespace ruskod;

struct Size {
  const char* name;
  std::size_t least;
  std::size_t most;
};
constexpr Size SIZES[] = {{"line", 40, 200}, {"page", 800, 2000}, {"long", 6000, 20000}};

std::vector<std::string> lines_of_golden_texts() {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(RUSKOD_TEST_DATA)) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  }
  std::sort(lines.begin(), lines.end());  // an order that does not hang on the file system's
  return lines;
}

// A piece of `lines` of `size`, taken from a random place: whole lines, the last cut at a space
// when the piece would grow beyond the most.
std::string piece_of(const std::vector<std::string>& lines, const Size& size, std::mt19937& random) {
  std::string text;
  const std::size_t target = std::uniform_int_distribution<std::size_t>(size.least, size.most)(random);
  for (std::size_t at = random() % lines.size(); text.size() < target; at = (at + 1) % lines.size())
    text += lines[at];
  if (text.size() > size.most) {
    const std::size_t space = text.rfind(' ', size.most);
    text.resize(space == std::string::npos ? size.most : space);
    text += "\n";
  }
  return text;
}

// Sentences of our own with typography put in: quotes around some, dashes, an ellipsis, a number
// sign, and no-break spaces after some one-letter words.
std::vector<std::string> typographic_lines() {
  const std::span<const char* const> sentences = test::russian_sentences();
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < sentences.size(); ++k) {
    std::string line = sentences[k];
    switch (k % 5) {
      case 0:
        line = "«" + line.substr(0, line.size() - 1) + "», — сказал он.";
        break;
      case 1:
        line += " Так и есть…";
        break;
      case 2:
        line = "Заявка № " + std::to_string(10 + k) + ": " + line;
        break;
      case 3:
        line += " — вот\xC2\xA0и\xC2\xA0всё.";
        break;
      default:
        break;
    }
    lines.push_back(line + (k % 3 == 0 ? "\n" : " "));
  }
  return lines;
}

struct Tally {
  int samples = 0;
  int exact = 0;
  int right_chain = 0;
  int wrong = 0;
  int left = 0;
};

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::string names_of(const StepChain& chain) {
  std::string names;
  // Appended piece by piece: GCC 12 takes a literal put before a temporary string for an
  // overlapping copy and warns in optimised builds.
  for (const StepId step : chain.view()) {
    if (!names.empty()) names += ' ';
    names += step_name(step);
  }
  return names;
}

bool has_high_byte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

double percent(int part, int whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::vector<std::string> sets[] = {lines_of_golden_texts(), typographic_lines()};
  const char* const set_names[] = {"A (pieces of tests/data)", "B (sentences with typography)"};
  std::printf(
      "Detection through UTF-8, %d samples a kind and size (sizes: line %zu-%zu B, page %zu-%zu B, "
      "long %zu-%zu B)\n",
      samples, SIZES[0].least, SIZES[0].most, SIZES[1].least, SIZES[1].most, SIZES[2].least, SIZES[2].most);
  Tally all;
  for (std::size_t set = 0; set < 2; ++set) {
    std::printf("\nSet %s\n%-96s %7s %6s %6s %6s %6s\n", set_names[set], "kind (depth)", "samples", "exact",
                "chain", "wrong", "left");
    Tally set_total;
    for (const test::Utf8Kind& kind : test::utf8_kinds()) {
      std::mt19937 random(866);
      Tally tally;
      const int depth = std::max(kind.depth, DEFAULT_DEPTH);
      std::string expected;
      for (const std::string& name : kind.chain) expected += (expected.empty() ? "" : " ") + name;
      for (const Size& size : SIZES) {
        for (int k = 0; k < samples; ++k) {
          const std::string original = piece_of(sets[set], size, random);
          if (!has_high_byte(original)) continue;  // nothing garbles it
          const std::optional<test::Garbled> garbled = kind.garble(original);
          if (!garbled) continue;
          const Utf8Detection detection =
              detect_chain_through_utf8(bytes_of(garbled->bytes), garbled->bytes.size(), depth);
          const std::string out = test::restore_utf8(garbled->bytes, detection);
          ++tally.samples;
          if (out == garbled->original) ++tally.exact;
          if (names_of(detection.chain) == expected) ++tally.right_chain;
          if (detection.verdict != Verdict::CHAIN_FOUND) {
            ++tally.left;
            const char* shown = std::getenv("SHOW_LEFT");
            if (shown != nullptr && kind.name == shown) std::printf("left: %s", garbled->original.c_str());
          } else if (out != garbled->original) {
            ++tally.wrong;
          }
        }
      }
      std::printf("%-96s %7d %5.1f%% %5.1f%% %5.1f%% %5.1f%%\n",
                  (kind.name + " (" + std::to_string(depth) + ")").c_str(), tally.samples,
                  percent(tally.exact, tally.samples), percent(tally.right_chain, tally.samples),
                  percent(tally.wrong, tally.samples), percent(tally.left, tally.samples));
      set_total.samples += tally.samples;
      set_total.exact += tally.exact;
      set_total.wrong += tally.wrong;
      set_total.left += tally.left;
    }
    std::printf("%-96s %7d %5.1f%% %6s %5.1f%% %5.1f%%\n", "all kinds", set_total.samples,
                percent(set_total.exact, set_total.samples), "", percent(set_total.wrong, set_total.samples),
                percent(set_total.left, set_total.samples));
    all.samples += set_total.samples;
    all.exact += set_total.exact;
    all.wrong += set_total.wrong;
  }

  // Correct UTF-8: every piece as it is, the other languages whole and in pieces, and mixed files
  // (a correct piece and a garbled one pasted together).
  int correct = 0;
  int changed = 0;
  int mixed = 0;
  int mixed_changed = 0;
  std::mt19937 random(1251);
  for (std::size_t set = 0; set < 2; ++set)
    for (const Size& size : SIZES)
      for (int k = 0; k < samples; ++k) {
        const std::string text = piece_of(sets[set], size, random);
        const std::string half = piece_of(sets[set], size, random);
        if (!has_high_byte(text) || !has_high_byte(half)) continue;  // ASCII alone is no UTF-8 text
        for (const int depth : {1, 2, 3}) {
          ++correct;
          if (detect_chain_through_utf8(bytes_of(text), text.size(), depth).verdict == Verdict::CHAIN_FOUND)
            ++changed;
        }
        const std::string pasted =
            text + test::read_in_page(half, k % 2 == 0 ? CodePage::WIN : CodePage::LAT);
        ++mixed;
        const Utf8Detection detection =
            detect_chain_through_utf8(bytes_of(pasted), pasted.size(), DEFAULT_DEPTH);
        if (detection.verdict == Verdict::CHAIN_FOUND) {
          ++mixed_changed;
          if (std::getenv("SHOW") != nullptr)
            std::printf("mixed, %zu + %zu bytes: %s\n", text.size(), pasted.size() - text.size(),
                        names_of(detection.chain).c_str());
        }
      }
  for (const test::NamedText& text : test::correct_utf8_texts()) {
    std::vector<std::string> lines;
    std::istringstream in(text.text);
    for (std::string line; std::getline(in, line, '.');) lines.push_back(line + ".");
    lines.push_back(text.text);
    for (const std::string& line : lines)
      for (const int depth : {1, 2, 3}) {
        ++correct;
        if (detect_chain_through_utf8(bytes_of(line), line.size(), depth).verdict == Verdict::CHAIN_FOUND) {
          ++changed;
          std::printf("changed: %s\n", line.c_str());
        }
      }
  }
  // Single-byte texts, each page and two chains of two recodings: the chain found through UTF-8
  // beside the one found without it (the choice differs where the untouched text reads: through
  // UTF-8 a chain must then beat it by more than 200 after its charge).
  int single = 0;
  int differ = 0;
  int right_without = 0;
  int right_through = 0;
  const std::vector<std::vector<std::string>> spoils = {
      {}, {"alt->koi"}, {"alt->win"}, {"alt->iso"}, {"alt->koi", "win->alt"}, {"alt->iso", "koi->alt"}};
  const std::vector<std::vector<std::string>> repairs = {
      {}, {"koi->alt"}, {"win->alt"}, {"iso->alt"}, {"alt->win", "koi->alt"}, {"alt->koi", "iso->alt"}};
  std::mt19937 single_random(866);
  for (const Size& size : SIZES)
    for (int k = 0; k < samples; ++k) {
      const std::string original = piece_of(sets[0], size, single_random);
      const auto cp866 = test::write_in_page(test::plain_typography(original), CodePage::ALT);
      if (!cp866 || !has_high_byte(*cp866)) continue;
      for (std::size_t s = 0; s < spoils.size(); ++s) {
        const std::string text = test::recode_by_meaning(*cp866, spoils[s]);
        const Detection without = detect_chain(bytes_of(text), text.size(), DEFAULT_DEPTH);
        const Utf8Detection through = detect_chain_through_utf8(bytes_of(text), text.size(), DEFAULT_DEPTH);
        std::string names_without;
        for (const RecodeId id : chain_steps(without)) {
          if (!names_without.empty()) names_without += ' ';
          names_without += recode_name(id);
        }
        std::string expected;
        for (const std::string& name : repairs[s]) expected += (expected.empty() ? "" : " ") + name;
        ++single;
        if (names_without != names_of(through.chain)) ++differ;
        if (names_without == expected) ++right_without;
        if (names_of(through.chain) == expected) ++right_through;
      }
    }

  std::printf("\nAll garbled: %d, %.1f%% put back exactly, %.1f%% ended wrong\n", all.samples,
              percent(all.exact, all.samples), percent(all.wrong, all.samples));
  std::printf("Correct UTF-8 texts (detections at depths 1-3): %d, changed %d\n", correct, changed);
  std::printf("Mixed files (a correct piece and a garbled one): %d, a chain taken for %d\n", mixed,
              mixed_changed);
  std::printf(
      "Single-byte texts (set A in CP866, spoilt by none, one or two recodings): %d, the chain through "
      "UTF-8 differs for %d; right without UTF-8 steps %.1f%%, through UTF-8 %.1f%%\n",
      single, differ, percent(right_without, single), percent(right_through, single));
  return changed == 0 ? 0 : 1;
}
