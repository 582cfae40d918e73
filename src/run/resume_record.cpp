// The resume record's text, the witnesses of the bytes a write changes, and what they tell.
#include "run/resume_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "detect/detect.h"

namespace ruskod {
namespace {

constexpr std::string_view VERSION = "2";
constexpr std::string_view STATE_RESUMABLE = "resume";
constexpr std::string_view STATE_SIZE_CHANGED = "changed";
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

// What `composite` makes of byte `byte`.
std::uint8_t converted(const CompositeTable& composite, std::uint8_t byte) {
  // The table holds the upper half only, so 0xC0 is looked up at index 64; ASCII stays as it is.
  return byte < 0x80 ? byte : composite.bytes[byte - 0x80];
}

bool changes(const CompositeTable& composite, std::uint8_t byte) {
  return converted(composite, byte) != byte;
}

// The pages of the file that hold bytes of [start, end).
std::uint64_t pages_between(std::uint64_t start, std::uint64_t end) {
  // Counts page numbers, not bytes: [4000, 9000) touches pages 0 to 2, so 3. An empty range is
  // answered first, because the formula would give 1 for [5000, 5000) and `end - 1` would wrap at
  // 0.
  return start == end ? 0 : (end - 1) / RECORD_PAGE - start / RECORD_PAGE + 1;
}

void append_number(std::string& text, std::uint64_t value) {
  // A 64-bit number has at most 20 digits, so the conversion cannot run out of room and its error
  // code needs no look.
  std::array<char, 24> digits;
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  text.append(digits.data(), result.ptr);
}

void append_witness(std::string& text, const Witness& witness) {
  text += ' ';
  if (!witness.present) {
    text += '-';
    return;
  }
  append_number(text, witness.at);
  text += ':';
  text += HEX_DIGITS[witness.was >> 4];
  text += HEX_DIGITS[witness.was & 15];
}

// The next field of `text` from `at`, up to a space or the end, and `at` moved past the space.
std::string_view next_field(std::string_view text, std::size_t& at) {
  // After the last field `at` stands one past the end. That tells a text that has run out from one
  // with an empty field still to come, and parse_record tests for it.
  if (at > text.size()) return {};
  const std::size_t end = std::min(text.find(' ', at), text.size());
  const std::string_view field = text.substr(at, end - at);
  at = end + 1;
  return field;
}

// Accepts only the form append_number writes: no sign, no leading zero, nothing after the digits.
// A 20-digit value too big for 64 bits is refused by the error code of from_chars.
bool parse_number(std::string_view field, std::uint64_t& value) {
  if (field.empty() || field.size() > 20 || (field.size() > 1 && field[0] == '0')) return false;
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  return result.ec == std::errc() && result.ptr == field.data() + field.size();
}

// The value of `digits` lower-case hexadecimal digits, or -1.
int parse_hex(std::string_view digits) {
  // An empty string gives 0, not -1, so callers have to check the length themselves.
  int value = 0;
  for (const char c : digits) {
    const std::size_t digit = HEX_DIGITS.find(c);
    if (digit == std::string_view::npos) return -1;
    value = value * 16 + static_cast<int>(digit);
  }
  return value;
}

bool parse_steps(std::string_view field, std::vector<RecodeId>& steps) {
  for (std::size_t at = 0; at <= field.size();) {
    const std::size_t end = std::min(field.find(',', at), field.size());
    const auto found = std::find(RECODE_NAMES.begin(), RECODE_NAMES.end(), field.substr(at, end - at));
    if (found == RECODE_NAMES.end() || static_cast<int>(steps.size()) == MAX_DEPTH_LIMIT) return false;
    // The position in RECODE_NAMES is taken as the id, so the names must stand in the order of the
    // enumeration.
    steps.push_back(static_cast<RecodeId>(found - RECODE_NAMES.begin()));
    at = end + 1;
  }
  return true;
}

// "OFFSET:XX" or "-".
bool parse_witness(std::string_view field, Witness& witness) {
  if (field == "-") return true;
  // The two digits of the byte are looked at only once there are two.
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos || field.size() != colon + 3) return false;
  const int was = parse_hex(field.substr(colon + 1));
  if (was < 0 || !parse_number(field.substr(0, colon), witness.at)) return false;
  witness.present = true;
  witness.was = static_cast<std::uint8_t>(was);
  return true;
}

// The version, the state, the three numbers and the chain.
bool parse_head(std::string_view text, std::size_t& at, ResumeRecord& record) {
  if (next_field(text, at) != VERSION) return false;
  const std::string_view state = next_field(text, at);
  if (state != STATE_RESUMABLE && state != STATE_SIZE_CHANGED) return false;
  record.state = state == STATE_RESUMABLE ? RecordState::RESUMABLE : RecordState::SIZE_CHANGED;
  return parse_number(next_field(text, at), record.size) && parse_number(next_field(text, at), record.done) &&
         parse_number(next_field(text, at), record.end) && parse_steps(next_field(text, at), record.steps);
}

// A pair of witnesses, both there or neither, in order, within [from, to).
bool pair_in_place(const Witness& low, const Witness& high, std::uint64_t from, std::uint64_t to) {
  if (!low.present || !high.present) return low.present == high.present;
  return from <= low.at && low.at <= high.at && high.at < to;
}

// The numbers and the witnesses in their places: done <= end <= size, the witnesses before done
// and from end on, and a record of a changed size naming no pages.
bool in_place(const ResumeRecord& record) {
  return record.done <= record.end && record.end <= record.size &&
         pair_in_place(record.first, record.before, 0, record.done) &&
         pair_in_place(record.after, record.last, record.end, record.size) &&
         (record.state == RecordState::RESUMABLE || record.done == record.end);
}

// One entry for each page of [done, end), each a witness in its page or WITNESS_NONE.
bool parse_pages(std::string_view pages, ResumeRecord& record) {
  const std::uint64_t count = pages_between(record.done, record.end);
  if (count == 0) return pages == "-";
  if (pages.size() != count * WITNESS_LENGTH) return false;
  for (std::size_t i = 0; i < pages.size(); i += WITNESS_LENGTH) {
    const std::string_view entry = pages.substr(i, WITNESS_LENGTH);
    if (entry != WITNESS_NONE && (parse_hex(entry.substr(0, 3)) < 0 || parse_hex(entry.substr(3)) < 0)) {
      return false;
    }
  }
  record.pages = pages;
  return true;
}

// The witness of the page at `page`, whose entry `entry` is not WITNESS_NONE.
Witness page_witness(std::string_view entry, std::uint64_t page) {
  return {true, page + static_cast<std::uint64_t>(parse_hex(entry.substr(0, 3))),
          static_cast<std::uint8_t>(parse_hex(entry.substr(3)))};
}

bool is(std::optional<ByteState> state, ByteState value) { return state && *state == value; }

// A witness that the record has not, or that found `value`.
bool absent_or(std::optional<ByteState> state, ByteState value) { return !state || *state == value; }

// The bytes that the witnesses show converted on a file whose record does not fit it: up to the
// first witness that is not converted, in the order of the file.
std::uint64_t shown_converted(const ResumeRecord& record, const WitnessStates& states,
                              const std::optional<PagesConverted>& pages) {
  if (!absent_or(states.first, ByteState::CONVERTED)) return 0;
  if (!absent_or(states.before, ByteState::CONVERTED)) return record.first.at + 1;
  if (!pages) return record.done;
  if (record.done + pages->most < record.end || !is(states.after, ByteState::CONVERTED)) {
    return record.done + pages->least;
  }
  return is(states.last, ByteState::CONVERTED) ? record.last.at + 1 : record.after.at + 1;
}

// True when every witness the record has found `value`.
bool every_witness(const WitnessStates& states, ByteState value) {
  return absent_or(states.first, value) && absent_or(states.before, value) &&
         absent_or(states.after, value) && absent_or(states.last, value);
}

// True when the witnesses stand as a rewrite cut short leaves them: converted before the range,
// as they were after it.
bool as_a_cut_leaves_them(const WitnessStates& states) {
  return absent_or(states.first, ByteState::CONVERTED) && absent_or(states.before, ByteState::CONVERTED) &&
         absent_or(states.after, ByteState::UNCONVERTED) && absent_or(states.last, ByteState::UNCONVERTED);
}

}  // namespace

std::size_t record_length(std::size_t steps, std::size_t range) {
  const std::size_t number = 20;    // the digits of any 64-bit count
  const std::size_t step_name = 9;  // "koi->alt" and a comma
  // A range that starts inside a page reaches into one page more.
  const std::size_t pages = range / RECORD_PAGE + 2;
  const std::size_t witness = 1 + number + 3;
  return VERSION.size() + 1 + STATE_SIZE_CHANGED.size() + 3 * (1 + number) + 1 + steps * step_name +
         4 * witness + 1 + pages * WITNESS_LENGTH;
}

void format_record(const ResumeRecord& record, std::size_t length, std::string& text) {
  text.clear();
  text += VERSION;
  text += ' ';
  text += record.state == RecordState::RESUMABLE ? STATE_RESUMABLE : STATE_SIZE_CHANGED;
  for (const std::uint64_t value : {record.size, record.done, record.end}) {
    text += ' ';
    append_number(text, value);
  }
  text += ' ';
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    if (i > 0) text += ',';
    text += recode_name(record.steps[i]);
  }
  for (const Witness* witness : {&record.first, &record.before, &record.after, &record.last}) {
    append_witness(text, *witness);
  }
  text += ' ';
  if (record.pages.empty()) {
    text += '-';
  } else {
    text += record.pages;
  }
  // The same length every time, so that rewriting the record never needs more room than the
  // file system gave it when it was first written.
  if (text.size() < length) text.append(length - text.size(), ' ');
}

std::optional<ResumeRecord> parse_record(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  ResumeRecord record;
  std::size_t at = 0;
  if (!parse_head(text, at, record)) return std::nullopt;
  for (Witness* witness : {&record.first, &record.before, &record.after, &record.last}) {
    if (at > text.size() || !parse_witness(next_field(text, at), *witness)) return std::nullopt;
  }
  if (at > text.size() || !in_place(record)) return std::nullopt;
  const std::string_view pages = text.substr(at);
  if (pages.find(' ') != std::string_view::npos || !parse_pages(pages, record)) return std::nullopt;
  return record;
}

std::optional<std::size_t> first_changed(std::span<const std::uint8_t> data,
                                         const CompositeTable& composite) {
  // Text has a high byte within the first few of almost every page; ASCII is passed over a word
  // at a time.
  std::size_t at = 0;
  while (at < data.size()) {
    std::uint64_t word = 0;
    if (data.size() - at >= sizeof word) {
      std::memcpy(&word, &data[at], sizeof word);
      if ((word & HIGH_BITS) == 0) {
        at += sizeof word;
        continue;
      }
    }
    if (changes(composite, data[at])) return at;
    ++at;
  }
  return std::nullopt;
}

std::optional<std::size_t> last_changed(std::span<const std::uint8_t> data, const CompositeTable& composite) {
  std::size_t at = data.size();
  while (at > 0) {
    std::uint64_t word = 0;
    if (at >= sizeof word) {
      std::memcpy(&word, &data[at - sizeof word], sizeof word);
      if ((word & HIGH_BITS) == 0) {
        at -= sizeof word;
        continue;
      }
    }
    --at;
    if (changes(composite, data[at])) return at;
  }
  return std::nullopt;
}

void note_witnesses(std::span<const std::uint8_t> data, std::uint64_t start, const CompositeTable& composite,
                    std::string& pages) {
  const std::uint64_t end = start + data.size();
  for (std::uint64_t page = start / RECORD_PAGE * RECORD_PAGE; page < end; page += RECORD_PAGE) {
    const std::uint64_t from = std::max(start, page);
    const std::uint64_t to = std::min(end, page + RECORD_PAGE);
    const std::optional<std::size_t> found = first_changed(
        data.subspan(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - from)), composite);
    if (!found) {
      pages += WITNESS_NONE;
      continue;
    }
    const std::uint64_t offset = from + *found - page;
    const std::uint8_t byte = data[static_cast<std::size_t>(from - start) + *found];
    for (const std::uint64_t digit : {offset >> 8, (offset >> 4) & 15, offset & 15})
      pages += HEX_DIGITS[digit];
    pages += HEX_DIGITS[byte >> 4];
    pages += HEX_DIGITS[byte & 15];
  }
}

void advance_witnesses(ResumeRecord& record, std::uint64_t reached) {
  std::size_t entry = 0;
  for (std::uint64_t page = record.done / RECORD_PAGE * RECORD_PAGE; entry < record.pages.size();
       page += RECORD_PAGE, entry += WITNESS_LENGTH) {
    const std::string_view text = std::string_view(record.pages).substr(entry, WITNESS_LENGTH);
    if (text == WITNESS_NONE) continue;
    const Witness witness = page_witness(text, page);
    if (witness.at >= reached) break;
    if (!record.first.present) record.first = witness;
    record.before = witness;
  }
}

ByteState byte_state(const Witness& witness, std::uint8_t now, const CompositeTable& composite) {
  if (now == witness.was && changes(composite, witness.was)) return ByteState::UNCONVERTED;
  if (now == converted(composite, witness.was) && changes(composite, witness.was))
    return ByteState::CONVERTED;
  return ByteState::NEITHER;
}

std::optional<PagesConverted> converted_pages(std::span<const std::uint8_t> data, const ResumeRecord& record,
                                              const CompositeTable& composite) {
  PagesConverted cut{0, record.end - record.done};
  bool unconverted_seen = false;
  std::size_t entry = 0;
  for (std::uint64_t page = record.done / RECORD_PAGE * RECORD_PAGE; entry < record.pages.size();
       page += RECORD_PAGE, entry += WITNESS_LENGTH) {
    const std::string_view text = std::string_view(record.pages).substr(entry, WITNESS_LENGTH);
    if (text == WITNESS_NONE) continue;
    const std::uint64_t from = std::max(record.done, page);
    const std::uint64_t to = std::min(record.end, page + RECORD_PAGE);
    const Witness witness = page_witness(text, page);
    if (witness.at < from || witness.at >= to) return std::nullopt;
    const ByteState state = byte_state(witness, data[witness.at - record.done], composite);
    if (state == ByteState::NEITHER) return std::nullopt;
    if (state == ByteState::CONVERTED) {
      // A write goes from the start of the range to its end: a converted page after one that
      // is not was written by something else.
      if (unconverted_seen) return std::nullopt;
      cut.least = to - record.done;
    } else if (!unconverted_seen) {
      unconverted_seen = true;
      cut.most = from - record.done;
    }
  }
  return cut;
}

RecordFound judge_record(const ResumeRecord& record, std::uint64_t size, const WitnessStates& states,
                         const std::optional<PagesConverted>& pages) {
  const RecordFound not_fitting{RecordFit::DOES_NOT_FIT, shown_converted(record, states, pages)};
  if (!pages) return not_fitting;
  // Nothing converted, where the record says something is: the file was put back as it was.
  if (record.first.present && pages->least == 0 && every_witness(states, ByteState::UNCONVERTED)) {
    return {RecordFit::PUT_BACK, 0};
  }
  if (record.size != size) return not_fitting;
  // Converted past the end of the range, and to the end of the file: converted some other way.
  if (record.done + pages->most == record.end && record.after.present &&
      every_witness(states, ByteState::CONVERTED)) {
    return {RecordFit::FINISHED, size};
  }
  if (record.state == RecordState::RESUMABLE && as_a_cut_leaves_them(states)) {
    return {RecordFit::RESUMES, record.done + pages->most};
  }
  return not_fitting;
}

}  // namespace ruskod
