// The banner, usage, version and warranty texts.
#include "run/texts.h"

#include <string_view>

#include "ruskod/version.h"

namespace ruskod {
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

}  // namespace

void print_message(const System& system, std::string_view message) {
  if (system.messages) system.process.message(message);
}

std::string shown_name(std::string_view name, bool terminal) {
  if (!terminal) return std::string(name);
  // The controls that have a letter of their own, and those letters.
  constexpr std::string_view LETTERED = "\a\b\t\n\v\f\r";
  constexpr std::string_view LETTERS = "abtnvfr";
  std::string shown;
  shown.reserve(name.size());
  const auto octal = [&shown](unsigned char c) {
    shown += '\\';
    for (const int shift : {6, 3, 0}) shown += static_cast<char>('0' + ((c >> shift) & 7));
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (c == '\\') {
      shown += "\\\\";
    } else if (const std::size_t letter = LETTERED.find(static_cast<char>(c));
               letter != std::string_view::npos) {
      shown += '\\';
      shown += LETTERS[letter];
    } else if (c < 0x20 || c == 0x7F) {
      octal(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in UTF-8, which a terminal may take as the start of a command.
      octal(c);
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

std::string_view usage_text() { return USAGE; }

std::string_view version_text() { return VERSION; }

}  // namespace ruskod
