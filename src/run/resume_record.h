// The record an in-place rewrite keeps on its file while the file is part converted, so that a
// run after an interruption that left no word (kill -9, the OOM killer, a crash) can finish it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recode/recode.h"

namespace ruskod {

// The kernel copies a write into a file's cache a page at a time, so a write that a signal cuts
// short ends at a multiple of this from the start of the file (the smallest page there is).
// A file of no more than this is written back by one write that is done whole or not at all:
// it needs no record.
inline constexpr std::size_t RECORD_PAGE = 4096;

// The characters of one page's entry: a witness, or WITNESS_NONE.
inline constexpr std::size_t WITNESS_LENGTH = 5;
inline constexpr std::string_view WITNESS_NONE = "-----";

// What the record says: the bytes before `done` are converted, the bytes from `end` on are as
// they were, and of each page of the file that holds bytes of [done, end) one byte that the
// write of that range changes, as it was, tells whether that page is converted yet. One byte
// before `done` that the conversion changed, as it was, tells that the converted part is
// still there (and not, say, a copy of the file as it was put back in its place).
struct ResumeRecord {
  std::uint64_t size = 0;  // the file's size when the record was written
  std::uint64_t done = 0;
  std::uint64_t end = 0;
  std::vector<RecodeId> steps;  // the chain the file is converted with
  bool checked = false;         // there is such a byte before `done`
  std::uint64_t check_at = 0;   // ... at this offset
  std::uint8_t check_was = 0;   // ... and this is what it was
  // For each page from the one that holds `done`: WITNESS_LENGTH characters, three hexadecimal
  // digits of the byte's offset in the page and two of its value, or WITNESS_NONE for a page
  // that the write changes nothing in. Empty when done == end.
  std::string pages;
};

// The text of `record`: "1 SIZE DONE END STEPS CHECK PAGES", STEPS the names joined by commas,
// CHECK "OFFSET:XX" (decimal, and two hexadecimal digits) or "-", and PAGES "-" when there are
// none, padded with spaces to `length` characters. The text is written
// into `text`, whose room is reserved, so that no memory is asked for once a file has started.
void format_record(const ResumeRecord& record, std::size_t length, std::string& text);

// The longest text a record of a chain of `steps` recodings can have, when no range it names
// is longer than `range` bytes.
std::size_t record_length(std::size_t steps, std::size_t range);

// The record of `text`, or none when it is not a record of this version, or says something
// no record can say (done after end, end past size, the wrong number of pages, a step that is
// not one).
std::optional<ResumeRecord> parse_record(std::string_view text);

// Appends to `pages` the entries of the pages that hold bytes of [start, start + data.size()),
// the bytes `data` as they are before `composite` converts them.
void note_witnesses(std::span<const std::uint8_t> data, std::uint64_t start, const CompositeTable& composite,
                    std::string& pages);

// Moves the record's check to the last page of [record.done, reached) whose witness names a
// byte before `reached`, when one does: those bytes have been written back.
void advance_check(ResumeRecord& record, std::uint64_t reached);

// True when `now`, the byte at record.check_at as the file holds it, is what the conversion
// made of it, or the record names no such byte.
bool check_fits(const ResumeRecord& record, std::uint8_t now, const CompositeTable& composite);

// Converts with `composite` the pages of [record.done, record.end) in `data` (those bytes, as the
// file holds them now) that the record's witnesses tell are not converted yet, and leaves the
// others. Returns the number of leading bytes of `data` that were converted already, or none when
// a witness is neither the byte it was nor the byte it becomes: the record does not fit the file.
std::optional<std::uint64_t> finish_pages(std::span<std::uint8_t> data, const ResumeRecord& record,
                                          const CompositeTable& composite);

}  // namespace ruskod
