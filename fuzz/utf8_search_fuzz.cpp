// Fuzz target: detection through UTF-8 held to its literal model (tests/reference/
// utf8_reference_search.h), and the UTF-8 steps to their plain forms: each step on a whole text
// and block by block at two cuts, the rendering in CP866, and the chains that turn a text into
// UTF-8 against every chain tried one by one. Detection must give the same outcome, tell the
// same scorings in the same order and keep the same chain of each class as the model.
//
// Input: a control byte, then the text. Bits 0-2 of the control byte garble the text first, so
// that the fuzzer reaches the states the search goes through: 0 as it is, 1 read as
// Windows-1251, 2 as Windows-1252, 3 as CP866, 4 as KOI8-R, 5 as Windows-1251 twice, 6 converted
// from CP866 to KOI8-R by the table, 7 read as Windows-1251 and converted from CP866 to ISO-8859-5
// by the table. Bit 3 asks for depth 2 rather than 1 (honoured for a short text, where the model
// costs little). The text is cut to MOST_BYTES before it is garbled.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/text_kind.h"
#include "detect/utf8_detect.h"
#include "detect/utf8_turns.h"
#include "fuzz_check.h"
#include "recode/utf8_steps.h"
#include "reference/utf8_reference_search.h"
#include "support/utf8_kinds.h"

namespace {

using namespace ruskod;

void check(bool condition, const char* what) { ruskod::check(condition, "utf8_search_fuzz", what); }

constexpr std::size_t MOST_BYTES = 1024;
constexpr std::size_t DEEPER_MOST_BYTES = 200;

std::string garbled(const std::string& text, int how) {
  switch (how) {
    case 1:
      return test::read_in_page(text, CodePage::WIN);
    case 2:
      return test::read_in_page(text, CodePage::LAT);
    case 3:
      return test::read_in_page(text, CodePage::ALT);
    case 4:
      return test::read_in_page(text, CodePage::KOI);
    case 5:
      return test::read_in_page(test::read_in_page(text, CodePage::WIN), CodePage::WIN);
    case 6:
      return test::recode_by_tables(text, {"alt->koi"});
    case 7:
      return test::recode_by_tables(test::read_in_page(text, CodePage::WIN), {"alt->iso"});
    default:
      return text;
  }
}

// One scoring or sample told, as a line.
struct Trace {
  std::string lines;

  void add(const char* what, std::span<const StepId> path, long value) {
    lines += what;
    for (const StepId step : path) lines += " " + std::to_string(step);
    lines += ": " + std::to_string(value) + "\n";
  }
  static void sampled(void* context, std::size_t length) {
    static_cast<Trace*>(context)->add("sample", {}, static_cast<long>(length));
  }
  static void scored(void* context, std::span<const StepId> path, const ScoreTotals& totals) {
    auto& trace = *static_cast<Trace*>(context);
    trace.add("frequency", path, totals.frequency);
    trace.add("one letter", path, totals.one_letter);
    trace.add("score", path, totals.substrings);
  }
  static void resampled(void* context, std::span<const StepId> path, std::size_t length) {
    static_cast<Trace*>(context)->add("again", path, static_cast<long>(length));
  }
  Utf8DetectObserver observer() { return {sampled, scored, resampled, this}; }
};

bool same_state(const Utf8SearchState& a, const Utf8SearchState& b) {
  if (a.unchanged_score != b.unchanged_score || a.sample_length != b.sample_length) return false;
  for (std::size_t r = 0; r < a.best.size(); ++r)
    for (std::size_t u = 0; u < a.best[r].size(); ++u) {
      const ClassBest& x = a.best[r][u];
      const ClassBest& y = b.best[r][u];
      if (x.found != y.found || (x.found && (x.value != y.value || !(x.chain == y.chain)))) return false;
    }
  return true;
}

bool same_detection(const Utf8Detection& a, const Utf8Detection& b) {
  return a.verdict == b.verdict && a.chain == b.chain && a.leaves_utf8 == b.leaves_utf8 &&
         a.reads_as_cp866 == b.reads_as_cp866 && a.sample_length == b.sample_length &&
         a.unchanged_score == b.unchanged_score && a.chain_score == b.chain_score;
}

// Each UTF-8 step on the whole text, and block by block cut at `first` and `second`, against the
// plain step; and the rendering.
void check_steps(const std::vector<std::uint8_t>& text, std::size_t first, std::size_t second) {
  const bool utf8 = reference_is_utf8_state(text);
  check(utf8 == is_utf8_text(text.data(), text.size()), "a UTF-8 state told otherwise");
  if (utf8) {
    check(test::written_in_cp866(text.data(), text.size()) == reference_render_cp866(text),
          "the rendering in CP866 differs");
  }
  const std::size_t cuts[] = {std::min(first, second), std::max(first, second)};
  for (StepId step = FIRST_UTF8_STEP; step < STEP_COUNT; ++step) {
    std::vector<std::uint8_t> plain;
    const bool applies = reference_utf8_step(step, text, plain);
    if (utf8) {
      const auto written = test::through_utf8_step(step, text.data(), text.size());
      check(written.has_value() == applies,
            "a step applies where its plain form does not, or not where it does");
      if (written) check(*written == plain, "a step differs");
    }
    // Block by block: the whole text fits only when it is UTF-8 with no sequence cut at its end
    // and every character has a byte.
    Utf8StepStream stream;
    start_utf8_stream(stream, step);
    std::vector<std::uint8_t> streamed;
    bool fault = false;
    std::size_t from = 0;
    for (int block = 0; block < 3 && !fault; ++block) {
      const std::size_t to = block < 2 ? cuts[block] : text.size();
      std::vector<std::uint8_t> piece(to - from + 3);
      const std::size_t carried = stream.carried_count;
      const StreamResult result =
          stream_utf8_step(stream, text.data() + from, to - from, piece.data(), nullptr, block == 2);
      streamed.insert(streamed.end(), piece.begin(),
                      piece.begin() + static_cast<std::ptrdiff_t>(result.written));
      fault = result.fault != StreamFault::NONE;
      if (fault) check(result.fault_at <= carried + to - from, "a fault beyond the block");
      from = to;
    }
    bool complete = true;  // no sequence cut at the end
    for (std::size_t at = 0; at < text.size() && complete;) {
      const DecodedCharacter c = decode_utf8(text.data() + at, text.size() - at);
      complete = c.length > 0;
      at += static_cast<std::size_t>(std::max(c.length, 1));
    }
    const bool whole = applies && complete;
    check(fault != whole, "a stream fits where the text does not, or not where it does");
    if (whole) check(streamed == plain, "a stream differs from the whole text's step");
  }
}

// The chains that turn `text` into UTF-8, against every chain of up to `depth` recodings.
void check_turns(const std::vector<std::uint8_t>& text, int depth) {
  if (is_utf8_text(text.data(), text.size())) return;
  std::vector<RecodeChain> expected;
  RecodeChain chain;
  const auto walk = [&](auto&& self, const std::vector<std::uint8_t>& state, RecodeId last) -> void {
    if (chain.length == depth) return;
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
      if (last != END_OF_SEQUENCE && r == inverse_recoding(last)) continue;
      std::vector<std::uint8_t> next = state;
      for (std::uint8_t& b : next)
        if (b >= 0x80) b = recode_table(r)[b - 0x80];
      chain.steps[static_cast<std::size_t>(chain.length++)] = r;
      if (is_utf8_text(next.data(), next.size())) {
        expected.push_back(chain);
      } else {
        self(self, next, r);
      }
      --chain.length;
    }
  };
  walk(walk, text, END_OF_SEQUENCE);
  check(find_utf8_turns(text.data(), text.size(), depth) == expected, "the chains that turn a text differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const std::string raw(reinterpret_cast<const char*>(data) + 1, std::min(size - 1, MOST_BYTES));
  const std::string input = garbled(raw, control & 7);
  const int depth = (control & 8) != 0 && input.size() <= DEEPER_MOST_BYTES ? 2 : 1;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());

  const std::size_t length = length_before_nul(bytes, std::min(input.size(), CHUNK_SIZE));
  const std::vector<std::uint8_t> text(bytes, bytes + length);
  check_steps(text, length / 3, size % (length + 1));
  check_turns(text, depth);

  Trace product_trace;
  Trace model_trace;
  const Utf8DetectObserver product_observer = product_trace.observer();
  const Utf8DetectObserver model_observer = model_trace.observer();
  const Utf8Detection product = detect_chain_through_utf8(bytes, input.size(), depth, &product_observer);
  const Utf8Detection model = reference_detect_through_utf8(bytes, input.size(), depth, &model_observer);
  check(same_detection(product, model), "detection differs from the model");
  check(product_trace.lines == model_trace.lines, "the trace differs from the model's");
  check(same_detection(detect_chain_through_utf8(bytes, input.size(), depth), model),
        "detection without a trace differs");
  if (std::any_of(text.begin(), text.end(), [](std::uint8_t b) { return b >= 0x80; })) {
    const bool utf8_input = is_utf8_text(text.data(), text.size());
    Utf8DetectBuffers buffers;
    check(same_state(search_through_utf8(text.data(), text.size(), utf8_input, depth, nullptr, buffers),
                     reference_search_through_utf8(text.data(), text.size(), utf8_input, depth)),
          "the kept chains differ from the model's");
  }
  return 0;
}
