// UTF-8 text and binary files through the real binary: left byte for byte,
// with their report line, in place, through -o and on the standard streams;
// and the near misses that are still searched as single-byte text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/sample.h"
#include "detect/search/search.h"
#include "recode/recode.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using namespace std::string_literals;
using test::banner;
using test::iconv_convert;
using test::read_file;
using test::report_line;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

const std::string RUSSIAN = "Мама мыла раму, а папа читал газету у окна.\nКот спал на тёплой печке.\n";

std::string utf8_line(const std::string& name) { return name + ": UTF-8 text, left unchanged\n"; }
std::string binary_line(const std::string& name) { return name + ": binary data, left unchanged\n"; }

std::uint8_t* bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

// `text` repeated and cut to `size` bytes.
std::string repeated(const std::string& text, std::size_t size) {
  std::string out;
  while (out.size() < size) out += text;
  out.resize(size);
  return out;
}

// `bytes` converted by the single recoding `id`, every byte of it.
std::string converted(std::string file, RecodeId id) {
  CompositeTable composite;
  reset_composite(composite);
  compose_recoding(composite, id);
  recode_buffer(bytes(file), file.size(), composite);
  return file;
}

// What the search alone makes of `file`, the report line and the converted
// bytes, as for any single-byte text: the answer for files that are neither
// binary data nor UTF-8 text.
struct Searched {
  std::string line;
  std::string bytes;
  Verdict verdict;
};

// What the detection stage makes of `file` as a single-byte text: the report line and the bytes
// afterwards. Since the guard, a near miss of UTF-8 that no chain makes readable is left as it is,
// so the oracle is the detection itself; the cases check that such a text is not taken for UTF-8.
Searched searched(const std::string& name, std::string file) {
  const Detection detection = detect_chain(bytes(file), file.size(), DEFAULT_DEPTH);
  if (detection.verdict == Verdict::NO_RUSSIAN_TEXT)
    return {name + ": no Russian text found\n", file, detection.verdict};
  CompositeTable composite;
  reset_composite(composite);
  std::vector<std::string> chain;
  for (const RecodeId id : chain_steps(detection)) {
    compose_recoding(composite, id);
    chain.emplace_back(recode_name(id));
  }
  recode_buffer(bytes(file), file.size(), composite);
  return {report_line(name, chain), file, detection.verdict};
}

// Small files of the common binary kinds, each with a high byte before its
// first NUL and more bytes after it.
std::map<std::string, std::string> binary_files() {
  return {
      // The PNG signature and the header chunk of a 1x1 RGB picture, with its CRC.
      {"picture.png", "\x89PNG\r\n\x1a\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE"s},
      // A whole gzip stream of a short UTF-8 line, stored uncompressed.
      {"note.gz",
       "\x1F\x8B\x08\0\0\xF1\x53\x65\x02\xFF\x01\x16\0\xE9\xFF\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5"
       "\xD1\x82\x2C\x20\xD0\xBC\xD0\xB8\xD1\x80\x21\x0A\x65\xEF\x39\xF0\x16\0\0\0"s},
      // The start of a JPEG file: SOI and the JFIF APP0 segment.
      {"photo.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xDB\0\x43\0"s},
      // A message catalogue's header: magic, revision, one string, its tables.
      {"messages.mo", "\xDE\x12\x04\x95\0\0\0\0\x01\0\0\0\x1C\0\0\0\x24\0\0\0\0\0\0\0\x2C\0\0\0"s},
      // UTF-16LE text with its byte order mark: every ASCII character has a NUL byte.
      {"letter.txt", "\xFF\xFE"s + iconv_convert(RUSSIAN, "UTF-16LE")},
  };
}

// One file rewritten in place: its report line and its bytes afterwards.
TEST(TextKindEndToEnd, FilesInPlace) {
  const std::string koi = iconv_convert(RUSSIAN, "KOI8-R");
  const std::string alt = iconv_convert(RUSSIAN, "CP866");
  // The first chunk ends between the two bytes of "М".
  std::string split = "Кот " + std::string(CHUNK_SIZE - 1 - 7, '.') + RUSSIAN;
  ASSERT_EQ(split.substr(CHUNK_SIZE - 1, 2), "\xD0\x9C");
  // UTF-8 in the first chunk; KOI8-R, and a NUL with text after it, later on.
  const std::string three_chunks = repeated(RUSSIAN, CHUNK_SIZE) + repeated(koi + '\0', 35000);
  const std::string koi_padded = koi + std::string(200, '\0');
  std::string koi_then_others = koi + std::string(CHUNK_SIZE - koi.size(), '\0') + RUSSIAN + '\0' + koi;

  struct Case {
    std::string name;
    std::string file;
    std::string line;      // after "f.txt"
    std::string expected;  // the file afterwards
  };
  std::vector<Case> cases = {
      {"UTF-8 Russian", RUSSIAN, utf8_line("f.txt"), RUSSIAN},
      {"UTF-8 in three chunks, other bytes after the first", three_chunks, utf8_line("f.txt"), three_chunks},
      {"a chunk boundary inside a character", split, utf8_line("f.txt"), split},
      {"a byte order mark and a four-byte character", "\xEF\xBB\xBF" + RUSSIAN + "\xF0\x9F\x98\x80\n",
       utf8_line("f.txt"), "\xEF\xBB\xBF" + RUSSIAN + "\xF0\x9F\x98\x80\n"},
      {"an English line with one dash", "Tea \xE2\x80\x94 and cake.\n", utf8_line("f.txt"),
       "Tea \xE2\x80\x94 and cake.\n"},
      {"UTF-8 cut inside a character by NUL padding", RUSSIAN + "\xD0\0\0"s, utf8_line("f.txt"),
       RUSSIAN + "\xD0\0\0"s},
      // CP866 "раз" is well-formed UTF-8, and CP866 needs no change anyway.
      {"a short CP866 word", "\xE0\xA0\xA7\n", utf8_line("f.txt"), "\xE0\xA0\xA7\n"},
      {"text, a NUL, more text", koi + '\0' + koi, binary_line("f.txt"), koi + '\0' + koi},
      {"text and NUL padding", koi_padded, report_line("f.txt", {"koi->alt"}), alt + std::string(200, '\0')},
      {"padding to the chunk's end, then UTF-8 and binary data", koi_then_others,
       report_line("f.txt", {"koi->alt"}), converted(koi_then_others, 10)},
  };
  for (const auto& [name, file] : binary_files()) cases.push_back({name, file, binary_line("f.txt"), file});
  // Near misses of UTF-8: searched as single-byte text, as before.
  const std::map<std::string, std::string> flaws = {
      {"overlong C0 AF", "\xC0\xAF"},         {"overlong E0 80 AF", "\xE0\x80\xAF"},
      {"surrogate ED A0 80", "\xED\xA0\x80"}, {"surrogate ED BF BF", "\xED\xBF\xBF"},
      {"U+110000", "\xF4\x90\x80\x80"},       {"stray continuation byte", "\x80"},
      {"lone lead byte inside", "\xD0 "}};
  for (const auto& [name, flaw] : flaws) {
    const std::string file = RUSSIAN + flaw + "\n";
    const Searched expected = searched("f.txt", file);
    EXPECT_TRUE(expected.verdict == Verdict::NO_RECODING_NEEDED || expected.verdict == Verdict::CHAIN_FOUND)
        << name;
    cases.push_back({"UTF-8 with a flaw: " + name, file, expected.line, expected.bytes});
  }
  const Searched lone = searched("f.txt", "\xD0");
  cases.push_back({"a lone lead byte", "\xD0", lone.line, lone.bytes});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir / "f.txt", c.file);
    const auto result = run_ruskod(dir.path, {"f.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, banner() + c.line);
    EXPECT_EQ(read_file(dir / "f.txt"), c.expected);
    EXPECT_EQ(result.standard_output, "");
  }
}

// The options around such files: -v adds nothing for them, -q drops their
// line, one -o destination takes each file in turn, and standard input goes
// to standard output unchanged.
TEST(TextKindEndToEnd, OptionsAndDestinations) {
  const std::string koi = iconv_convert(RUSSIAN, "KOI8-R");
  const std::string win = iconv_convert(RUSSIAN, "CP1251");
  const std::string alt = iconv_convert(RUSSIAN, "CP866");
  const std::string png = binary_files().at("picture.png");
  const std::map<std::string, std::string> files = {
      {"a.txt", koi}, {"b.txt", RUSSIAN}, {"c.png", png}, {"d.txt", win}};

  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string messages;  // after the banner
    std::map<std::string, std::string> after;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"-v", "b.txt", "c.png"}, "", utf8_line("b.txt") + binary_line("c.png"), files, ""},
      {{"-q", "b.txt", "c.png", "a.txt"},
       "",
       "",
       {{"a.txt", alt}, {"b.txt", RUSSIAN}, {"c.png", png}, {"d.txt", win}},
       ""},
      {{"-o", "out", "a.txt", "b.txt", "c.png", "d.txt"},
       "",
       report_line("a.txt", {"koi->alt"}) + utf8_line("b.txt") + binary_line("c.png") +
           report_line("d.txt", {"win->alt"}),
       {{"a.txt", koi},
        {"b.txt", RUSSIAN},
        {"c.png", png},
        {"d.txt", win},
        {"out", alt + RUSSIAN + png + alt}},
       ""},
      {{"-"}, RUSSIAN, utf8_line("-"), files, RUSSIAN},
      {{"-o", "-", "-"}, png, binary_line("-"), files, png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    ScratchDir dir;
    for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
    const auto result = run_ruskod(dir.path, c.arguments, c.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_error, banner() + c.messages);
    EXPECT_EQ(result.standard_output, c.output);
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(read_file(dir / name), bytes) << name;
  }
}

}  // namespace
}  // namespace ruskod
