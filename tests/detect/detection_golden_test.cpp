// Golden files: real-sized texts under tests/data, each named by the chain that
// repairs it (<name>.<chain>.txt, e.g. letter.koi-alt.txt, report.cp866.txt,
// manual.alt-koi+win-alt.txt). Each file holds the text in UTF-8; the test
// makes the CP866 original with iconv, spoils it with the inverse of the
// chain, lets ruskod rewrite it in place, and expects the chain to be reported
// and the CP866 original to come back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "recode/recode.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::banner;
using test::iconv_convert;
using test::read_file;
using test::report_line;
using test::run_ruskod;
using test::ScratchDir;
using test::write_file;

const std::map<std::string, std::string> ICONV_NAMES = {
    {"alt", "CP866"}, {"koi", "KOI8-R"}, {"win", "CP1251"}, {"iso", "ISO-8859-5"}};

struct GoldenFile {
  std::string file_name;           // as found under tests/data
  std::vector<std::string> chain;  // the recoding names, "koi->alt" and so on; empty for cp866
};

void PrintTo(const GoldenFile& golden, std::ostream* out) { *out << golden.file_name; }

// "alt-koi+win-alt" gives {"alt->koi", "win->alt"}; "cp866" gives none.
std::vector<std::string> parse_chain(const std::string& text) {
  std::vector<std::string> chain;
  if (text == "cp866") return chain;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string step = text.substr(start, end - start);
    if (step.size() != 7 || step[3] != '-')
      throw std::runtime_error("bad chain in a golden file name: " + text);
    chain.push_back(step.substr(0, 3) + "->" + step.substr(4));
    start = end + 1;
  }
  return chain;
}

std::vector<GoldenFile> golden_files() {
  std::vector<GoldenFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(RUSKOD_TEST_DATA)) {
    const std::filesystem::path path = entry.path();
    if (!entry.is_regular_file() || path.extension() != ".txt") continue;
    const std::string stem = path.stem().string();  // "<name>.<chain>"
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string::npos) continue;
    files.push_back({path.filename().string(), parse_chain(stem.substr(dot + 1))});
  }
  std::sort(files.begin(), files.end(),
            [](const GoldenFile& a, const GoldenFile& b) { return a.file_name < b.file_name; });
  return files;
}

RecodeId recode_id(const std::string& name) {
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    if (recode_name(id) == name) return id;
  }
  throw std::runtime_error("no recoding named " + name);
}

// The text as it reached us: the CP866 original taken through the inverse of
// each step of `chain`, last step first. The first of these is a correct
// conversion out of CP866, made with iconv; the others are wrong ones.
std::string spoil(const std::string& utf8, const std::vector<std::string>& chain) {
  if (chain.empty()) return iconv_convert(utf8, "CP866");
  const std::string& last = chain.back();
  if (last.substr(5) != "alt") throw std::runtime_error("a chain must end in CP866: " + last);
  std::string bytes = iconv_convert(utf8, ICONV_NAMES.at(last.substr(0, 3)));
  for (auto step = chain.rbegin() + 1; step != chain.rend(); ++step) {
    const RecodeTable& table = recode_table(inverse_recoding(recode_id(*step)));
    for (char& c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b >= 0x80) c = static_cast<char>(table[b - 0x80]);
    }
  }
  return bytes;
}

class GoldenFileTest : public testing::TestWithParam<GoldenFile> {};

TEST_P(GoldenFileTest, RepairedWithTheChainInItsName) {
  const GoldenFile& golden = GetParam();
  const std::string utf8 = read_file(std::filesystem::path(RUSKOD_TEST_DATA) / golden.file_name);
  const std::string original = iconv_convert(utf8, "CP866");
  const std::string spoilt = spoil(utf8, golden.chain);
  if (!golden.chain.empty()) {
    ASSERT_NE(spoilt, original);
  }

  ScratchDir dir;
  write_file(dir / golden.file_name, spoilt);
  const test::RunResult result = run_ruskod(dir.path, {golden.file_name});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error, banner() + report_line(golden.file_name, golden.chain));
  const std::string repaired = read_file(dir / golden.file_name);
  EXPECT_EQ(repaired.size(), original.size());
  EXPECT_TRUE(repaired == original) << "the repaired file differs from the CP866 original";
}

std::string test_name(const testing::TestParamInfo<GoldenFile>& info) {
  std::string name = info.param.file_name.substr(0, info.param.file_name.size() - 4);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Data, GoldenFileTest, testing::ValuesIn(golden_files()), test_name);

// The set of golden files covers each code page, texts that need no recoding,
// texts converted wrongly twice, and texts longer than one chunk, so that
// the chunks after the first are converted with the chain the first chose.
TEST(GoldenFiles, CoverTheCases) {
  std::set<std::vector<std::string>> chains;
  int multi_chunk = 0;
  for (const GoldenFile& golden : golden_files()) {
    chains.insert(golden.chain);
    const std::string utf8 = read_file(std::filesystem::path(RUSKOD_TEST_DATA) / golden.file_name);
    if (iconv_convert(utf8, "CP866").size() > CHUNK_SIZE) ++multi_chunk;
  }
  for (const std::vector<std::string>& chain :
       std::vector<std::vector<std::string>>{{}, {"koi->alt"}, {"win->alt"}, {"iso->alt"}}) {
    EXPECT_EQ(chains.count(chain), 1u) << (chain.empty() ? "no recoding" : chain.front());
  }
  EXPECT_GE(std::count_if(chains.begin(), chains.end(), [](const auto& chain) { return chain.size() == 2; }),
            3);
  EXPECT_GE(multi_chunk, 3);
}

}  // namespace
}  // namespace ruskod
