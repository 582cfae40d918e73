// The record an in-place rewrite keeps on its file while the file is part converted, so that a
// run after an interruption that left no word (kill -9, the OOM killer, a crash) can finish it,
// and the witnesses by which a later run tells whether the bytes are still those it was written
// for.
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

// One byte of the file that the conversion changes, as it was before it was converted: the file
// holds it as it was, or as it becomes, or is not the file the record was written for.
struct Witness {
  bool present = false;
  std::uint64_t at = 0;
  std::uint8_t was = 0;
};

// What a record says of its file. RESUMABLE: the bytes before `done` are converted, the bytes
// from `end` on are as they were, and the pages of [done, end) are converted up to one of them.
// SIZE_CHANGED: another program changed the file's size while it was rewritten, and the record
// says how far the rewrite got (`done` = `end`) on the file as it was left: such a file is never
// finished from the record.
enum class RecordState { RESUMABLE, SIZE_CHANGED };

// The record. Its witnesses stand on both sides of what it says is converted, so that a copy of
// the file whose bytes are behind the record, or ahead of it, or converted to the end some other
// way, is told from a file that a run left as the record says:
// `first` and `before` are the first and the last byte before `done` that the conversion changes
// (a byte of a page whose first changed byte it is), `after` and `last` the first and the last
// such byte from `end` on, and `pages` has, for each page of the file that holds bytes of
// [done, end), the first byte of it that the write changes, as it was.
struct ResumeRecord {
  RecordState state = RecordState::RESUMABLE;
  std::uint64_t size = 0;  // the file's size when the record was written
  std::uint64_t done = 0;
  std::uint64_t end = 0;
  std::vector<RecodeId> steps;  // the chain the file is converted with
  Witness first;
  Witness before;
  Witness after;
  Witness last;
  // For each page from the one that holds `done`: WITNESS_LENGTH characters, three hexadecimal
  // digits of the byte's offset in the page and two of its value, or WITNESS_NONE for a page
  // that the write changes nothing in. Empty when done == end.
  std::string pages;
};

// The text of `record`: "2 STATE SIZE DONE END STEPS FIRST BEFORE AFTER LAST PAGES", STATE
// "resume" or "changed", STEPS the names joined by commas, each witness "OFFSET:XX" (decimal,
// and two hexadecimal digits) or "-", and PAGES "-" when there are none, padded with spaces to
// `length` characters. The text is written into `text`, whose room is reserved, so that no
// memory is asked for once a file has started.
void format_record(const ResumeRecord& record, std::size_t length, std::string& text);

// The longest text a record of a chain of `steps` recodings can have, when no range it names
// is longer than `range` bytes.
std::size_t record_length(std::size_t steps, std::size_t range);

// The record of `text`, or none when it is not a record of this version, or says something
// no record can say (done after end, end past size, witnesses out of their places, the wrong
// number of pages, a step that is not one).
std::optional<ResumeRecord> parse_record(std::string_view text);

// The offset in `data` of its first byte, or its last, that `composite` changes; none when it
// changes none of them.
std::optional<std::size_t> first_changed(std::span<const std::uint8_t> data, const CompositeTable& composite);
std::optional<std::size_t> last_changed(std::span<const std::uint8_t> data, const CompositeTable& composite);

// Appends to `pages` the entries of the pages that hold bytes of [start, start + data.size()),
// the bytes `data` as they are before `composite` converts them.
void note_witnesses(std::span<const std::uint8_t> data, std::uint64_t start, const CompositeTable& composite,
                    std::string& pages);

// The pages of [record.done, reached) are written back: `first`, when the record has none yet,
// becomes the first of their witnesses, and `before` the last.
void advance_witnesses(ResumeRecord& record, std::uint64_t reached);

// What a witness finds in the file: its byte as it was, as it becomes, or neither.
enum class ByteState { UNCONVERTED, CONVERTED, NEITHER };

// What `now`, the byte the file holds where `witness` stands, tells.
ByteState byte_state(const Witness& witness, std::uint8_t now, const CompositeTable& composite);

// How far the pages of [record.done, record.end) are converted, from `data` (those bytes, as the
// file holds them now) and the pages' witnesses: up to the start of some page, and as they were
// from there, as a write cut short leaves them. The cut lies anywhere from `least` to `most`
// bytes after record.done: the pages between have no byte that the write changes.
struct PagesConverted {
  std::uint64_t least = 0;
  std::uint64_t most = 0;
};

// The pages' cut; none when the pages say anything else.
std::optional<PagesConverted> converted_pages(std::span<const std::uint8_t> data, const ResumeRecord& record,
                                              const CompositeTable& composite);

// What the four witnesses around the pages found in the file; none for one the record has not,
// and NEITHER for one past the file's end.
struct WitnessStates {
  std::optional<ByteState> first;
  std::optional<ByteState> before;
  std::optional<ByteState> after;
  std::optional<ByteState> last;
};

// What a run may do with a record, from what its witnesses found.
enum class RecordFit {
  RESUMES,       // the bytes are as the record says: the file is finished from `converted` on
  FINISHED,      // every witness is converted: the file was converted to its end some other way
  PUT_BACK,      // every witness is as it was: the file is a copy from before the run
  DOES_NOT_FIT,  // anything else: the file is left as it is
};

// The fit, with how far the file is converted: where it resumes, or, for one that does not fit,
// the bytes that the witnesses show converted.
struct RecordFound {
  RecordFit fit = RecordFit::DOES_NOT_FIT;
  std::uint64_t converted = 0;
};

// Judges `record` on a file of `size` bytes whose witnesses found `states` and whose pages in
// flight are converted as `pages` says (none when they fit no cut).
RecordFound judge_record(const ResumeRecord& record, std::uint64_t size, const WitnessStates& states,
                         const std::optional<PagesConverted>& pages);

}  // namespace ruskod
