// The banner, usage, version and warranty texts, and every message and report phrase of the command.
#include "run/texts.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ruskod/version.h"

namespace ruskod {

// The fixed texts that texts.h names.
constexpr std::string_view UNHANDLED_EXCEPTION = "ruskod: Unhandled exception caught. Exiting. (:-0)\n";
// The include of texts.h matters for these constants: a namespace-scope constexpr has internal
// linkage by default, and the extern declarations there are what let other sources link to them.
constexpr std::string_view MESSAGE_PREFIX = "ruskod: ";
// This and the next two go to error_replacing as `why`, which sets them between ": " and "; ", so
// they carry no capital, full stop or newline.
constexpr std::string_view MOVED_MEANWHILE = "another program moved or replaced it meanwhile";
constexpr std::string_view NO_NEW_FILE = "no new file can be made in its directory";
constexpr std::string_view NEW_FILE_NOT_WRITTEN = "the new file could not be written";
constexpr std::string_view TRYING = "Trying: ";
constexpr std::string_view NAME_CUT = "...";

namespace {

constexpr const char* BANNER =
    "Mirokod Version 1.0.1. Written by the ruskod developers; free software under the GNU GPL v2.\n";
// The banner is a fixed text of the command, byte for byte, whatever the version of the project
// and its library (project(VERSION) in CMakeLists.txt, ruskod_version()): it does not follow them.

constexpr const char* USAGE =
    "\n"
    "This program tries to determine encoding of given Russian text and\n"
    "convert it into correct base encoding\n"
    "\n"
    "Usage: ruskod [-v|-q] [-n depth] [-o outfile] file1 file2 ...\n"
    "       ruskod -w\n"
    "\n"
    "       fileN    - input file name or - for standard input\n"
    "       outfile  - output file name, if not specified replace input file(s)\n"
    "       -v       - a lot of verbose debug output to screen\n"
    "       -q       - be quiet (no output to screen at all)\n"
    "       -n depth - do up to depth consequitive recodings (2 by default)\n"
    "       -w       - show details on warranty\n"
    "\n"
    "\n"
    "\n"
    "\n"
    "Without outfile, files are rewritten with no backup: try -o /dev/null first.\n"
    "UTF-8 text and binary files are left unchanged. The manual is man ruskod;\n"
    "share/doc/ruskod/README.md tells more and how to report a problem.\n";

// The pieces merge at compile time, so RUSKOD_VERSION_STRING must be a string literal; a bare
// number would not compile here.
constexpr const char* VERSION = "ruskod " RUSKOD_VERSION_STRING "\n";

// Sections 11 and 12 of the GNU General Public License, version 2.
constexpr const char* WARRANTY =
    "\n"
    "                               NO WARRANTY\n"
    "\n"
    "     1. BECAUSE THE PROGRAM IS LICENSED FREE OF CHARGE, THERE IS NO WARRANTY\n"
    "   FOR THE PROGRAM, TO THE EXTENT PERMITTED BY APPLICABLE LAW.  EXCEPT WHEN\n"
    "   OTHERWISE STATED IN WRITING THE COPYRIGHT HOLDERS AND/OR OTHER PARTIES\n"
    "   PROVIDE THE PROGRAM \"AS IS\" WITHOUT WARRANTY OF ANY KIND, EITHER EXPRESSED\n"
    "   OR IMPLIED, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\n"
    "   MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE.  THE ENTIRE RISK AS\n"
    "   TO THE QUALITY AND PERFORMANCE OF THE PROGRAM IS WITH YOU.  SHOULD THE\n"
    "   PROGRAM PROVE DEFECTIVE, YOU ASSUME THE COST OF ALL NECESSARY SERVICING,\n"
    "   REPAIR OR CORRECTION.\n"
    "\n"
    "     2. IN NO EVENT UNLESS REQUIRED BY APPLICABLE LAW OR AGREED TO IN WRITING\n"
    "   WILL ANY COPYRIGHT HOLDER, OR ANY OTHER PARTY WHO MAY MODIFY AND/OR\n"
    "   REDISTRIBUTE THE PROGRAM AS PERMITTED ABOVE, BE LIABLE TO YOU FOR DAMAGES,\n"
    "   INCLUDING ANY GENERAL, SPECIAL, INCIDENTAL OR CONSEQUENTIAL DAMAGES ARISING\n"
    "   OUT OF THE USE OR INABILITY TO USE THE PROGRAM (INCLUDING BUT NOT LIMITED\n"
    "   TO LOSS OF DATA OR DATA BEING RENDERED INACCURATE OR LOSSES SUSTAINED BY\n"
    "   YOU OR THIRD PARTIES OR A FAILURE OF THE PROGRAM TO OPERATE WITH ANY OTHER\n"
    "   PROGRAMS), EVEN IF SUCH HOLDER OR OTHER PARTY HAS BEEN ADVISED OF THE\n"
    "   POSSIBILITY OF SUCH DAMAGES.\n";

// Pieces that more than one message says.
constexpr std::string_view WRITING_OUTPUT = "Error writing output to ";
// It ends in "; " because the caller finishes the sentence with what becomes of the file or the
// record, and adds the newline.
constexpr std::string_view NOT_FITTING_RECORD = " has a resume record that does not fit it; ";
// It has no newline or full stop, since it closes the line in some messages and stands in the
// middle of it in hard_links_kept.
constexpr std::string_view LEFT_AS_IT_WAS = "it is left as it was";

// `pieces` one after another, in a string made once.
std::string joined(std::initializer_list<std::string_view> pieces) {
  // The first pass only adds up sizes, so that the one reserve covers the appends that follow: "a:
  // ", "b" and a newline reserve 3 + 1 + 1 = 5 bytes. The pieces are views, and the std::to_string
  // temporaries that callers put in the list live until the full expression ends, which is after
  // this function has returned its own copy.
  std::size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  std::string text;
  text.reserve(length);
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// Why the bytes from some offset on do not fit the chain.
std::string_view why_not_fitting(StreamFault fault) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when StreamFault gains one. NONE is listed for completeness: the callers in write_utf8.cpp
  // build this message only after finding a fault.
  switch (fault) {
    case StreamFault::NOT_UTF8:
      return "they are no UTF-8";
    case StreamFault::NO_BYTE:
      return "a character there has no byte in the page";
    case StreamFault::CUT_AT_END:
    case StreamFault::NONE:
      break;
  }
  return "the file ends inside a character";
}

// "ruskod: NAME: the bytes from offset N on do not fit the chain (WHY); " and `what_then`.
std::string not_fitting(std::string_view shown, std::uint64_t offset, StreamFault fault,
                        std::string_view what_then) {
  // For "a.txt", offset 12, NOT_UTF8 and LEFT_AS_IT_WAS this gives "ruskod: a.txt: the bytes from
  // offset 12 on do not fit the chain (they are no UTF-8); it is left as it was". The offset
  // counts from zero, so 12 also says how many bytes come before the fault.
  return joined({MESSAGE_PREFIX, shown, ": the bytes from offset ", std::to_string(offset),
                 " on do not fit the chain (", why_not_fitting(fault), "); ", what_then, "\n"});
}

}  // namespace

void print_message(const System& system, std::string_view message) {
  // The banner, usage and warranty printers pass through this test too, while usage_text and
  // version_text only hand back their text and so do not depend on it.
  if (system.messages) system.process.message(message);
}

// One pass over the bytes, in which the first matching test decides the form: backslash, a control
// with a letter, another control, a C1 pair, and last the byte itself. Cyrillic in UTF-8 reaches
// the last case, so Russian names stay readable on a terminal.
std::string shown_name(std::string_view name, bool terminal) {
  if (!terminal) return std::string(name);
  // The controls that have a letter of their own, and those letters.
  constexpr std::string_view LETTERED = "\a\b\t\n\v\f\r";
  // The index found in LETTERED is used here unchecked, so both strings must keep the same length
  // and order: a tab is at index 2 in the first, and index 2 here is 't'.
  constexpr std::string_view LETTERS = "abtnvfr";
  std::string shown;
  // This is the least the result can need, as no byte of the name is dropped; escapes take two or
  // four characters for a byte and may make the string grow.
  shown.reserve(name.size());
  const auto octal = [&shown](unsigned char c) {
    shown += '\\';
    // The shifts pick the octal digits from the top down: ESC, 0x1B, gives 0, 3, 3 and shows as
    // \033. There are always three digits, so a digit that follows in the name cannot be read as
    // part of the escape.
    for (const int shift : {6, 3, 0}) shown += static_cast<char>('0' + ((c >> shift) & 7));
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the `c < 0x20` test
    // below, which would turn Cyrillic names into octal.
    const auto c = static_cast<unsigned char>(name[i]);
    // Past the end it is 0, which lies outside 0x80 to 0x9F, so a name that ends in a lone 0xC2 is
    // not taken for a C1 pair.
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    // Doubling the backslash keeps escapes unambiguous: a name holding a backslash and the letter
    // n shows as \\n, a real newline as \n.
    if (c == '\\') {
      shown += "\\\\";
    } else if (const std::size_t letter = LETTERED.find(static_cast<char>(c));
               letter != std::string_view::npos) {
      shown += '\\';
      shown += LETTERS[letter];
    } else if (c < 0x20 || c == 0x7F) {
      // What is left here are the controls without a letter, and DEL, which shows as \177.
      octal(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in UTF-8, which a terminal may take as the start of a command.
      octal(c);
      // Both bytes of the pair are escaped, so 0xC2 0x9B shows as \302\233. The index then steps
      // over the second byte, which would otherwise be shown again raw.
      octal(next);
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void print_banner(const System& system) { print_message(system, BANNER); }

void print_usage(const System& system) { print_message(system, USAGE); }

void print_warranty(const System& system) { print_message(system, WARRANTY); }

// The view is onto a string literal, so it stays valid for the whole run and the caller has
// nothing to keep alive.
std::string_view usage_text() { return USAGE; }

std::string_view version_text() { return VERSION; }

std::string error_opening_file(std::string_view shown) {
  return joined({MESSAGE_PREFIX, "Error opening file ", shown, "\n"});
}

std::string error_reading_input(std::string_view shown) {
  return joined({"Error reading from input file ", shown, "\n"});
}

std::string error_writing_output(std::string_view shown) { return joined({WRITING_OUTPUT, shown, "\n"}); }

std::string error_creating_file(std::string_view shown) {
  return joined({MESSAGE_PREFIX, "Error creating file ", shown, "\n"});
}

std::string changed_size_while_converted(std::string_view shown) {
  return joined({MESSAGE_PREFIX, shown, " changed size while it was being converted\n"});
}

std::string file_size_limit_reached(std::string_view shown, std::uint64_t limit) {
  // The figure is in bytes, whereas shells commonly count ulimit -f in blocks, so it can differ
  // from the number the user set.
  return joined({MESSAGE_PREFIX, WRITING_OUTPUT, shown, ": the file size limit (ulimit -f) is ",
                 std::to_string(limit), " bytes\n"});
}

std::string rewritten_by_another_run(std::string_view shown) {
  return joined({MESSAGE_PREFIX, shown, " is being rewritten in place by another run; it is not read\n"});
}

std::string changed_size_under_earlier_run(std::string_view shown) {
  return joined(
      {MESSAGE_PREFIX, shown, " changed size while an earlier run converted it; it is left as it is\n"});
}

std::string record_not_fitting_file_left(std::string_view shown) {
  return joined({MESSAGE_PREFIX, shown, NOT_FITTING_RECORD, "it is left as it is\n"});
}

std::string record_not_fitting_not_used(std::string_view shown) {
  return joined({MESSAGE_PREFIX, shown, NOT_FITTING_RECORD, "it is not used\n"});
}

std::string part_converted_advice(std::string_view shown, std::uint64_t converted) {
  constexpr std::string_view ADVICE =
      " are converted, the rest may be part converted: restore it from a copy taken before the run, "
      "or convert the rest with -o\n";
  return joined({MESSAGE_PREFIX, "the first ", std::to_string(converted), " bytes of ", shown, ADVICE});
}

std::string stale_record(std::string_view shown, bool removed) {
  // Without `removed` the newline follows "stale" directly; the line then says nothing of the
  // record's fate.
  return joined({MESSAGE_PREFIX, shown, " is converted to its end already; its resume record is stale",
                 removed ? " and is removed\n" : "\n"});
}

std::string no_resume_records(std::string_view shown) {
  constexpr std::string_view WARNING =
      " keeps no resume record; should this run be killed, the file it rewrites would be left part "
      "converted\n";
  return joined({MESSAGE_PREFIX, "warning: the file system of ", shown, WARNING});
}

std::string record_not_written(std::string_view shown) {
  return joined({MESSAGE_PREFIX, WRITING_OUTPUT, shown, ": its resume record cannot be written\n"});
}

std::string interrupted_part_converted(std::string_view shown, std::uint64_t converted) {
  return joined({MESSAGE_PREFIX, "Interrupted: the first ", std::to_string(converted), " bytes of ", shown,
                 " are converted, the rest is as it was\n"});
}

std::string not_fitting_output_ends(std::string_view shown, std::uint64_t offset, StreamFault fault) {
  // stop_not_fitting sends this after writing out the part of the block that does fit, so the
  // wording holds for the output by then.
  return not_fitting(shown, offset, fault, "the output ends before them");
}

std::string not_fitting_left_as_it_was(std::string_view shown, std::uint64_t offset, StreamFault fault) {
  return not_fitting(shown, offset, fault, LEFT_AS_IT_WAS);
}

std::string error_replacing(std::string_view shown, std::string_view why) {
  // The line promises that the old file is intact, so it suits only failures met before the new
  // file takes its place.
  return joined({MESSAGE_PREFIX, "Error replacing ", shown, ": ", why, "; ", LEFT_AS_IT_WAS, "\n"});
}

std::string hard_links_kept(std::string_view shown, std::uint64_t links) {
  // The plural is fixed: replace_in_place calls this only for more than one link. Renaming a new
  // file over one name would leave the other names on the old contents.
  return joined({MESSAGE_PREFIX, shown, " has ", std::to_string(links),
                 " hard links: replacing it would split them, so ", LEFT_AS_IT_WAS, " (-o writes a copy)\n"});
}

std::string interrupted_left_as_it_was(std::string_view shown) {
  return joined({MESSAGE_PREFIX, "Interrupted: ", shown, " is left as it was\n"});
}

std::string sample_read_text(std::size_t length, std::string_view name) {
  // The name goes in as given, with no escaping here, so the caller must pass the form meant for
  // display.
  return joined({"Sample of ", std::to_string(length), " bytes read from file ", name, "\n"});
}

std::string sample_again_text(std::size_t length) {
  return joined({"Sample of ", std::to_string(length), " bytes taken again\n"});
}

std::string weight_text(int frequency, int one_letter, int substrings) {
  // With 32-bit ints the line needs at most 25 fixed characters, three numbers of 11 and the final
  // null, 59 in all. A longer format must be counted against the 96 again, as snprintf would cut
  // the line silently.
  char line[96];
  std::snprintf(line, sizeof line, "weight: d = %d; s = %d; w = %d\n", frequency, one_letter, substrings);
  return line;
}

std::string report_text(std::string_view name, std::string_view phrase) {
  // No newline is added, because the caller goes on with the same line.
  return joined({name, ": ", phrase});
}

std::string resuming_text(std::string_view name, std::uint64_t converted) {
  return joined({name, ": resuming after the first ", std::to_string(converted),
                 " bytes with the decoding sequence: "});
}

// The six counts share one type, so swapping two of them compiles and misreports; they are printed
// in parameter order and not checked against `files`.
std::string summary_text(std::size_t files, std::size_t converted, std::size_t no_recoding, std::size_t utf8,
                         std::size_t binary, std::size_t no_russian) {
  return joined({MESSAGE_PREFIX, std::to_string(files), " files: ", std::to_string(converted), " converted, ",
                 std::to_string(no_recoding), " needing no recoding, ", std::to_string(utf8), " UTF-8 text, ",
                 std::to_string(binary), " binary data, ", std::to_string(no_russian),
                 " with no Russian text\n"});
}

std::string file_count_text(std::size_t number, std::size_t count) {
  return joined({"[", std::to_string(number), "/", std::to_string(count), "] "});
}

std::string progress_text(int depth, std::uint64_t percent, std::string_view time_left) {
  // It opens with ": " to follow the file's name: depth 2, 40 percent and "3 min" give ": depth 2,
  // 40% of the chains tried, about 3 min left".
  return joined({": depth ", std::to_string(depth), ", ", std::to_string(percent),
                 "% of the chains tried, about ", time_left, " left"});
}

// This and the next two only add the unit; choosing it, dividing and rounding are done by the
// caller, so minutes_text takes 3, not 180, for "3 min".
std::string seconds_text(long seconds) { return std::to_string(seconds) + " s"; }

std::string minutes_text(long minutes) { return std::to_string(minutes) + " min"; }

std::string hours_text(long hours) { return std::to_string(hours) + " h"; }

}  // namespace ruskod
