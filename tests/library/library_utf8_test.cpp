// The library's UTF-8 writing: which texts it writes, as the command's -u does, and the UTF-8 it
// gives, against iconv, block by block, into a buffer that is too small, and for bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruskod/ruskod.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

// The first 40 bytes end between two letters, after "Здравствуй, Серёжа! По", and
// BlocksAndTheLengthNeeded cuts there. If the beginning changes, that cut may split a two-byte
// letter and give iconv broken UTF-8.
const std::string LETTER =
    "Здравствуй, Серёжа! Посылку получили, спасибо. Книги уже на полке, а варенье съели за два дня.\n"
    "Приезжайте летом: рыбалка у нас отличная, и лодку дед уже починил.\n";

const unsigned char* data_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The initial values are ones that the tests do not expect from a detection: `utf8` of -1 is
// neither yes nor no, so a call that leaves it unset fails the comparison.
struct Written {
  RuskodResult result = RUSKOD_INTERNAL_ERROR;
  RuskodChain chain{};
  int utf8 = -1;
};

Written detect_utf8(const std::string& text) {
  Written written;
  written.result =
      ruskod_detect_utf8(data_of(text), text.size(), RUSKOD_DEFAULT_DEPTH, &written.chain, &written.utf8);
  return written;
}

std::string convert(const RuskodChain& chain, const std::string& text) {
  // This is room for the worst case, in which each input byte becomes the longest UTF-8 sequence.
  // On success `needed` is the length written, so the string is then cut down to it.
  std::string out(text.size() * RUSKOD_UTF8_MAX_BYTES, '\0');
  size_t needed = 0;
  EXPECT_EQ(ruskod_convert_utf8(&chain, data_of(text), text.size(),
                                reinterpret_cast<unsigned char*>(out.data()), out.size(), &needed),
            RUSKOD_OK);
  out.resize(needed);
  return out;
}

// The texts that -u writes are told apart from those it leaves, with the result and chain of
// ruskod_detect_chain; the ones it writes come out as their UTF-8 originals.
TEST(LibraryUtf8, WritesWhatTheCommandWrites) {
  struct Case {
    const char* name;
    std::string bytes;
    int utf8;
    // Left empty where `utf8` is 0, since those texts are not converted and the field is not read.
    std::string original;
  };
  const Case cases[] = {
      {"KOI8-R", test::iconv_convert(LETTER, "KOI8-R"), 1, LETTER},
      {"CP866", test::iconv_convert("Мы приехали домой поздно вечером и сразу легли спать.\n", "CP866"), 1,
       "Мы приехали домой поздно вечером и сразу легли спать.\n"},
      {"UTF-8", LETTER, 0, ""},
      {"ASCII", "nothing to read here\n", 0, ""},
      {"unreadable", "\xA0\xB0\xA1\xB2 \xA2\xDB\xA3", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written written = detect_utf8(c.bytes);
    RuskodChain chain;
    // The plain detection runs on the same bytes, so this test fixes no result codes of its own
    // but asks that both calls agree.
    EXPECT_EQ(written.result,
              ruskod_detect_chain(data_of(c.bytes), c.bytes.size(), RUSKOD_DEFAULT_DEPTH, &chain));
    EXPECT_STREQ(written.chain.names, chain.names);
    EXPECT_EQ(written.utf8, c.utf8);
    if (c.utf8 == 1) {
      EXPECT_EQ(convert(written.chain, c.bytes), c.original);
    }
  }
}

// Any cut into blocks gives the same UTF-8 as the whole; a buffer one byte short gets nothing and
// the length it needs; a NULL one of size 0 asks for the length alone.
TEST(LibraryUtf8, BlocksAndTheLengthNeeded) {
  const std::string koi8 = test::iconv_convert(LETTER.substr(0, 40) + "ещё", "KOI8-R");
  // The chain is filled in by hand, so this test does not depend on what detection makes of so
  // short a text.
  RuskodChain chain{};
  chain.length = 1;
  chain.steps[0] = ruskod_recoding_id("koi->alt");
  const std::string whole = convert(chain, koi8);
  EXPECT_EQ(whole, test::iconv_between(koi8, "KOI8-R", "UTF-8"));
  // The text has 25 bytes in KOI8-R, so there are 26 cuts, and the first and last leave one half
  // empty. The halves can be converted separately because each byte stands for a whole character
  // and nothing has to be carried over.
  for (std::size_t cut = 0; cut <= koi8.size(); ++cut) {
    EXPECT_EQ(convert(chain, koi8.substr(0, cut)) + convert(chain, koi8.substr(cut)), whole)
        << "cut at " << cut;
  }
  // The '#' filling shows whether a refused call has touched the buffer.
  std::string out(whole.size() - 1, '#');
  size_t needed = 0;
  EXPECT_EQ(ruskod_convert_utf8(&chain, data_of(koi8), koi8.size(),
                                reinterpret_cast<unsigned char*>(out.data()), out.size(), &needed),
            RUSKOD_OUTPUT_TOO_SMALL);
  EXPECT_EQ(needed, whole.size());
  EXPECT_EQ(out, std::string(whole.size() - 1, '#')) << "nothing written";
  EXPECT_EQ(ruskod_convert_utf8(&chain, data_of(koi8), koi8.size(), nullptr, 0, &needed),
            RUSKOD_OUTPUT_TOO_SMALL);
  EXPECT_EQ(needed, whole.size());
  out.assign(whole.size(), '#');
  EXPECT_EQ(ruskod_convert_utf8(&chain, data_of(koi8), koi8.size(),
                                reinterpret_cast<unsigned char*>(out.data()), out.size(), &needed),
            RUSKOD_OK);
  EXPECT_EQ(out, whole) << "exactly the room it needs";
  // Null input with length 0 is an empty text, and since it needs no room, a null output of size 0
  // is enough for success.
  EXPECT_EQ(ruskod_convert_utf8(&chain, nullptr, 0, nullptr, 0, &needed), RUSKOD_OK);
  EXPECT_EQ(needed, 0u);
}

TEST(LibraryUtf8, RefusesBadArguments) {
  const std::string text = "\xC1\xC2";
  RuskodChain chain{};
  unsigned char out[8];
  // A value that no call here would give, so that the 0 after a refusal is seen to be written by
  // the call.
  size_t needed = 99;
  const auto convert_with = [&](const RuskodChain* c, const unsigned char* data, size_t length,
                                unsigned char* o, size_t size,
                                size_t* n) { return ruskod_convert_utf8(c, data, length, o, size, n); };
  EXPECT_EQ(convert_with(nullptr, data_of(text), 2, out, 8, &needed), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(convert_with(&chain, data_of(text), 2, out, 8, nullptr), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(convert_with(&chain, nullptr, 2, out, 8, &needed), RUSKOD_INVALID_ARGUMENT);
  // A null output is refused when a size other than 0 comes with it; with size 0 it asks for the
  // length.
  EXPECT_EQ(convert_with(&chain, data_of(text), 2, nullptr, 8, &needed), RUSKOD_INVALID_ARGUMENT);
  // Each pair has one thing wrong. The recodings are 0 to 11, so steps 12 and -1 lie just outside
  // them; lengths 11 and -1 are refused although the step beside them, 0, is a good one.
  for (const auto& [length, step] :
       {std::pair{1, 12}, std::pair{1, -1}, std::pair{11, 0}, std::pair{-1, 0}}) {
    chain.length = length;
    chain.steps[0] = step;
    // Set again for each pair, as the call before has already made it 0.
    needed = 99;
    EXPECT_EQ(convert_with(&chain, data_of(text), 2, out, 8, &needed), RUSKOD_INVALID_ARGUMENT);
    EXPECT_EQ(needed, 0u);
  }
  RuskodChain detected;
  int utf8 = -1;
  EXPECT_EQ(ruskod_detect_utf8(data_of(text), 2, RUSKOD_DEFAULT_DEPTH, &detected, nullptr),
            RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_utf8(data_of(text), 2, RUSKOD_DEFAULT_DEPTH, nullptr, &utf8),
            RUSKOD_INVALID_ARGUMENT);
  // It was -1 before, so the call sets it to 0 even though it refuses the null chain.
  EXPECT_EQ(utf8, 0);
  EXPECT_EQ(ruskod_detect_utf8(nullptr, 2, RUSKOD_DEFAULT_DEPTH, &detected, &utf8), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_utf8(data_of(text), 2, 0, &detected, &utf8), RUSKOD_INVALID_ARGUMENT);
  // Null data with length 2 was refused above; with length 0 it is an empty text and gets an
  // ordinary result.
  EXPECT_EQ(ruskod_detect_utf8(nullptr, 0, RUSKOD_DEFAULT_DEPTH, &detected, &utf8), RUSKOD_NO_RUSSIAN_TEXT);
  EXPECT_EQ(utf8, 0);
}

}  // namespace
}  // namespace ruskod
