// The resume record's text, the witnesses of the pages a write changes, and what they tell.
#include "run/resume_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "detect/detect.h"

namespace ruskod {
namespace {

// Both the writer and the parser use these two. A record whose first field is anything else is
// refused, so a change of layout needs a new version, and upper-case digits do not parse.
constexpr std::string_view VERSION = "1";
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// What `composite` makes of byte `byte`.
std::uint8_t converted(const CompositeTable& composite, std::uint8_t byte) {
  // The table holds the upper half only, so 0xC0 is looked up at index 64; ASCII stays as it is.
  return byte < 0x80 ? byte : composite.bytes[byte - 0x80];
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

}  // namespace

// An upper bound, not the exact length: four numbers are counted where format_record writes three.
// Two steps and a range of 8192 give 4 pages and 148 characters.
std::size_t record_length(std::size_t steps, std::size_t range) {
  const std::size_t number = 20;    // the digits of any 64-bit count
  const std::size_t step_name = 9;  // "koi->alt" and a comma
  // A range that starts inside a page reaches into one page more.
  const std::size_t pages = range / RECORD_PAGE + 2;
  const std::size_t check = number + 3;
  return VERSION.size() + 4 * (1 + number) + 1 + steps * step_name + 1 + check + pages * WITNESS_LENGTH;
}

void format_record(const ResumeRecord& record, std::size_t length, std::string& text) {
  text.clear();
  text += VERSION;
  for (const std::uint64_t value : {record.size, record.done, record.end}) {
    text += ' ';
    append_number(text, value);
  }
  text += ' ';
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    if (i > 0) text += ',';
    text += recode_name(record.steps[i]);
  }
  text += ' ';
  if (record.checked) {
    append_number(text, record.check_at);
    text += ':';
    text += HEX_DIGITS[record.check_was >> 4];
    text += HEX_DIGITS[record.check_was & 15];
  } else {
    text += '-';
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
  // The fields are read strictly left to right, each call moving `at`. The last test refuses a
  // text that ends with the steps.
  if (next_field(text, at) != VERSION || !parse_number(next_field(text, at), record.size) ||
      !parse_number(next_field(text, at), record.done) || !parse_number(next_field(text, at), record.end) ||
      !parse_steps(next_field(text, at), record.steps) || at > text.size()) {
    return std::nullopt;
  }
  const std::string_view check = next_field(text, at);
  if (check != "-") {
    const std::size_t colon = check.find(':');
    const int was = colon == std::string_view::npos ? -1 : parse_hex(check.substr(colon + 1));
    // With no colon `was` is -1, which stops the test before `colon` is used. The size demands
    // exactly two digits: "4097:e1" has its colon at 4 and 7 characters. The byte must lie in the
    // converted part, before `done`.
    if (was < 0 || check.size() != colon + 3 || !parse_number(check.substr(0, colon), record.check_at) ||
        record.check_at >= record.done) {
      return std::nullopt;
    }
    record.checked = true;
    record.check_was = static_cast<std::uint8_t>(was);
  }
  if (at > text.size()) return std::nullopt;
  const std::string_view pages = text.substr(at);
  // The order of the offsets has to be settled before pages_between, whose subtraction would wrap
  // if `done` were past `end`.
  if (pages.find(' ') != std::string_view::npos || record.done > record.end || record.end > record.size) {
    return std::nullopt;
  }
  const std::uint64_t count = pages_between(record.done, record.end);
  if (count == 0 ? pages != "-" : pages.size() != count * WITNESS_LENGTH) return std::nullopt;
  if (count == 0) return record;
  for (std::size_t i = 0; i < pages.size(); i += WITNESS_LENGTH) {
    const std::string_view entry = pages.substr(i, WITNESS_LENGTH);
    // Only the digits are checked here; whether the offset lies inside the range is left to
    // finish_pages.
    if (entry != WITNESS_NONE && (parse_hex(entry.substr(0, 3)) < 0 || parse_hex(entry.substr(3)) < 0)) {
      return std::nullopt;
    }
  }
  record.pages = pages;
  return record;
}

// Offsets count from the start of the page, even when the range starts inside it: byte 0xE1 at
// file offset 4010 becomes "faae1".
void note_witnesses(std::span<const std::uint8_t> data, std::uint64_t start, const CompositeTable& composite,
                    std::string& pages) {
  const std::uint64_t end = start + data.size();
  for (std::uint64_t page = start / RECORD_PAGE * RECORD_PAGE; page < end; page += RECORD_PAGE) {
    const std::uint64_t from = std::max(start, page);
    const std::uint64_t to = std::min(end, page + RECORD_PAGE);
    // Text has a high byte within the first few of almost every page; ASCII is passed over a
    // word at a time.
    std::uint64_t at = from;
    while (at < to) {
      std::uint64_t word = 0;
      if (to - at >= sizeof word) {
        // The copy avoids an unaligned read, and the mask tests the top bit of all eight bytes, so
        // byte order does not matter.
        std::memcpy(&word, &data[at - start], sizeof word);
        if ((word & 0x8080808080808080) == 0) {
          at += sizeof word;
          continue;
        }
      }
      // A high byte that converts to itself is passed over too, since it could not tell a
      // converted page from an untouched one.
      if (converted(composite, data[at - start]) != data[at - start]) break;
      ++at;
    }
    if (at == to) {
      pages += WITNESS_NONE;
      continue;
    }
    const std::uint64_t offset = at - page;
    const std::uint8_t byte = data[at - start];
    for (const std::uint64_t digit : {offset >> 8, (offset >> 4) & 15, offset & 15})
      pages += HEX_DIGITS[digit];
    pages += HEX_DIGITS[byte >> 4];
    pages += HEX_DIGITS[byte & 15];
  }
}

// Must run while `done` and `pages` still describe the same range, as the first entry belongs to
// the page of `done`. When no witness lies before `reached`, the earlier check stays.
void advance_check(ResumeRecord& record, std::uint64_t reached) {
  if (record.pages.empty()) return;
  std::size_t entry = 0;
  for (std::uint64_t page = record.done / RECORD_PAGE * RECORD_PAGE; page < record.end;
       page += RECORD_PAGE, entry += WITNESS_LENGTH) {
    const std::string_view witness = std::string_view(record.pages).substr(entry, WITNESS_LENGTH);
    if (witness == WITNESS_NONE) continue;
    const std::uint64_t at = page + static_cast<std::uint64_t>(parse_hex(witness.substr(0, 3)));
    // Witnesses stand in ascending order, so no later one can lie before `reached`.
    if (at >= reached) break;
    record.checked = true;
    record.check_at = at;
    record.check_was = static_cast<std::uint8_t>(parse_hex(witness.substr(3)));
  }
}

bool check_fits(const ResumeRecord& record, std::uint8_t now, const CompositeTable& composite) {
  return !record.checked || now == converted(composite, record.check_was);
}

// When this returns none, earlier pages in `data` may already have been converted, so the buffer
// must not be written back.
std::optional<std::uint64_t> finish_pages(std::span<std::uint8_t> data, const ResumeRecord& record,
                                          const CompositeTable& composite) {
  std::optional<std::uint64_t> converted_before;
  if (record.pages.empty()) return 0;
  std::size_t entry = 0;
  for (std::uint64_t page = record.done / RECORD_PAGE * RECORD_PAGE; page < record.end;
       page += RECORD_PAGE, entry += WITNESS_LENGTH) {
    const std::uint64_t from = std::max(record.done, page);
    const std::uint64_t to = std::min(record.end, page + RECORD_PAGE);
    const std::string_view witness = std::string_view(record.pages).substr(entry, WITNESS_LENGTH);
    if (witness == WITNESS_NONE) continue;
    const std::uint64_t at = page + static_cast<std::uint64_t>(parse_hex(witness.substr(0, 3)));
    const auto was = static_cast<std::uint8_t>(parse_hex(witness.substr(3)));
    // On a partial first or last page a well-formed offset can still fall outside `data`: with
    // `done` at 4000, offset 5 would index before its start.
    if (at < from || at >= to) return std::nullopt;
    const std::uint8_t now = data[at - record.done];
    if (now == was) {
      // Only the first unconverted page sets the result: if page 0 is converted and page 1 is not,
      // with `done` at 0, it is 4096.
      if (!converted_before) converted_before = from - record.done;
      recode_buffer(data.data() + (from - record.done), to - from, composite);
    } else if (now != converted(composite, was)) {
      return std::nullopt;
    }
  }
  // No page was left to convert, so the whole range counts as converted.
  return converted_before.value_or(record.end - record.done);
}

}  // namespace ruskod
