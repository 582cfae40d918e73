// The program's fixed texts: banner, usage, version and warranty, and every message and report
// phrase the command prints, each typed once, in texts.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recode/utf8_steps.h"
#include "run/system.h"

namespace ruskod {

// The message of a failure that nothing in the run expects (memory running out, say), with which
// the program ends with STATUS_UNEXPECTED, whether the run or the start before it meets it.
extern const std::string_view UNHANDLED_EXCEPTION;

// The banner, the usage text and the warranty, each written to standard error.
void print_banner(const System& system);
void print_usage(const System& system);
void print_warranty(const System& system);

// The usage text, which --help writes to standard output.
std::string_view usage_text();

// The line --version writes to standard output: the program's name and the project's version,
// the one the library reports (the banner's version is a fixed text of its own).
std::string_view version_text();

// Writes `message` to standard error at once, unless the run's messages are dropped.
void print_message(const System& system, std::string_view message);

// `name` as the messages show it: on a terminal with its control characters
// (and backslash) escaped as `ls -b` shows them, so that a name can neither
// move the cursor, clear the screen, set the clipboard nor forge a line of its
// own; elsewhere byte for byte as it is.
std::string shown_name(std::string_view name, bool terminal);

// Each message below is a whole line as printed, newline included; a piece that a line is built
// from (a prefix, a tail, a note) has none. A name in them is `shown`, as shown_name gives it, and
// each fixed piece is typed in texts.cpp with the rest.

// What the command's own messages start with, and its progress line: the program's name.
extern const std::string_view MESSAGE_PREFIX;

// The failures of a file.

// The file, or its output, cannot be opened, or may not be.
std::string error_opening_file(std::string_view shown);
// A read of the input failed.
std::string error_reading_input(std::string_view shown);
// A write to the output failed: standard output, the destination or the file rewritten in place.
std::string error_writing_output(std::string_view shown);
// The -o destination cannot be opened, or may not be.
std::string error_creating_file(std::string_view shown);
// Another program cut the file short or made it longer while it was converted.
std::string changed_size_while_converted(std::string_view shown);
// The output `shown` would grow past the file size limit, `limit` bytes.
std::string file_size_limit_reached(std::string_view shown, std::uint64_t limit);

// The resume record's notices, and how far a rewrite in place got when it stopped.

// Another run holds the file, which it is rewriting in place: it is not read.
std::string rewritten_by_another_run(std::string_view shown);
// The record says the file changed size under an earlier run: the file is left as it is.
std::string changed_size_under_earlier_run(std::string_view shown);
// A record that does not fit the file, which is left as it is.
std::string record_not_fitting_file_left(std::string_view shown);
// A record that does not fit the file, which is converted as if it had none.
std::string record_not_fitting_not_used(std::string_view shown);
// The line after a file left as it is: its first `converted` bytes are converted, and what to do.
std::string part_converted_advice(std::string_view shown, std::uint64_t converted);
// A record of a file converted to its end already; `removed` when the record is taken off.
std::string stale_record(std::string_view shown, bool removed);
// The warning that the file system of the file keeps no resume record: said once a run.
std::string no_resume_records(std::string_view shown);
// The record of a group cannot be written, so the group is not either.
std::string record_not_written(std::string_view shown);
// A rewrite in place stopped, by a second signal or a failure, with its first `converted` bytes
// converted and the rest as it was.
std::string interrupted_part_converted(std::string_view shown, std::uint64_t converted);

// Writing UTF-8 (-u).

// The bytes of the file from `offset` on do not fit its chain, for the reason `fault`, and the
// output ends before them.
std::string not_fitting_output_ends(std::string_view shown, std::uint64_t offset, StreamFault fault);
// The same, of a file replaced in place, which is left as it was.
std::string not_fitting_left_as_it_was(std::string_view shown, std::uint64_t offset, StreamFault fault);
// Why a file cannot be replaced by its UTF-8 form, for error_replacing.
extern const std::string_view MOVED_MEANWHILE;
extern const std::string_view NO_NEW_FILE;
extern const std::string_view NEW_FILE_NOT_WRITTEN;
// The file cannot be replaced by its UTF-8 form, for the reason `why`, and is left as it was.
std::string error_replacing(std::string_view shown, std::string_view why);
// A file with `links` hard links, which replacing would split, is left as it was.
std::string hard_links_kept(std::string_view shown, std::uint64_t links);
// A second signal while the file was replaced: it is left as it was.
std::string interrupted_left_as_it_was(std::string_view shown);

// The report's lines and the pieces they are built from.

// The trace's line of the sample read from the file `name` (as the report shows it), `length`
// bytes.
std::string sample_read_text(std::size_t length, std::string_view name);
// The trace's line after a step that takes the sample again, `length` bytes now.
std::string sample_again_text(std::size_t length);
// What the trace's line of a scoring starts with, before the names of its steps.
extern const std::string_view TRYING;
// The trace's "weight: d = D; s = S; w = W".
std::string weight_text(int frequency, int one_letter, int substrings);
// The start of a file's report line: the name, a colon, and detection's phrase for the file.
// Detection's phrases and the note of a file written as UTF-8 (WRITTEN_AS_UTF8_NOTE) are typed in
// detect.h and detect.cpp, where the library takes them too.
std::string report_text(std::string_view name, std::string_view phrase);
// The start of the report line of a file resumed after its first `converted` bytes, before the
// names of its chain.
std::string resuming_text(std::string_view name, std::uint64_t converted);
// The line that ends a run of several files: how many files, and how many of each verdict.
std::string summary_text(std::size_t files, std::size_t converted, std::size_t no_recoding, std::size_t utf8,
                         std::size_t binary, std::size_t no_russian);
// The file's count in a progress line of a run of several files: "[N/M] ".
std::string file_count_text(std::size_t number, std::size_t count);
// What stands for the start of a name that a progress line has no room for.
extern const std::string_view NAME_CUT;
// What the progress line says after the file's name: the depth, the share of the chains tried
// (`percent`) and about how long is left.
std::string progress_text(int depth, std::uint64_t percent, std::string_view time_left);
// A time left in the unit that suits it: "N s", "N min", "N h".
std::string seconds_text(long seconds);
std::string minutes_text(long minutes);
std::string hours_text(long hours);

}  // namespace ruskod
