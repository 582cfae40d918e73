// The page's way into the library: the explained detections, without and through UTF-8, whose
// progress goes to the worker's JavaScript, and the facts the worker reads the library by.
#include <emscripten/emscripten.h>

#include <cstddef>

#include "ruskod/ruskod.h"

// Hands the worker the progress of a long search, as numbers JavaScript holds exactly (the
// largest count, 31124909520 chains at depth 10, is far below 2^53).
EM_JS(void, tell_progress, (double tried, double total), {
  if (typeof Module["onProgress"] === "function") Module["onProgress"](tried, total);
});

namespace {

void progress(void*, unsigned long long tried, unsigned long long total) {
  tell_progress(static_cast<double>(tried), static_cast<double>(total));
}

// A JSON text written at compile time, so that the facts cost the instance no code.
struct JsonText {
  char text[2048] = {};
  std::size_t length = 0;
  bool first = true;  // no member yet in the object open

  constexpr void put(const char* part) {
    while (*part != '\0') text[length++] = *part++;
  }
  constexpr void name(const char* member) {
    put(first ? "\"" : ", \"");
    put(member);
    put("\": ");
    first = true;
  }
  constexpr void number(long long value) {
    if (value < 0) put("-");
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    char digits[24] = {};
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    while (count > 0) text[length++] = digits[--count];
    first = false;
  }
  // `"member": value` in the object open.
  constexpr void member(const char* member, long long value) {
    name(member);
    number(value);
  }
  // `"member": {` (the whole text when `member` is null); `close` ends it.
  constexpr void open(const char* member) {
    if (member != nullptr) name(member);
    put("{");
    first = true;
  }
  constexpr void close() {
    put("}");
    first = false;
  }
};

constexpr JsonText make_facts() {
  JsonText json;
  json.open(nullptr);
  json.member("detectLimit", RUSKOD_DETECT_LIMIT);
  json.member("defaultDepth", RUSKOD_DEFAULT_DEPTH);
  json.member("maxDepth", RUSKOD_MAX_DEPTH);
  json.member("utf8MaxBytes", RUSKOD_UTF8_MAX_BYTES);
  json.open("chain");
  json.member("size", sizeof(RuskodChain));
  json.member("length", offsetof(RuskodChain, length));
  json.member("steps", offsetof(RuskodChain, steps));
  json.member("names", offsetof(RuskodChain, names));
  json.close();
  json.open("candidate");
  json.member("size", sizeof(RuskodCandidate));
  json.member("chain", offsetof(RuskodCandidate, chain));
  json.member("score", offsetof(RuskodCandidate, score));
  json.close();
  json.open("explanation");
  json.member("size", sizeof(RuskodExplanation));
  json.member("searched", offsetof(RuskodExplanation, searched));
  json.member("ranked", offsetof(RuskodExplanation, ranked));
  json.member("sampleLength", offsetof(RuskodExplanation, sample_length));
  json.member("untouchedScore", offsetof(RuskodExplanation, untouched_score));
  json.member("chosenScore", offsetof(RuskodExplanation, chosen_score));
  json.member("chosen", offsetof(RuskodExplanation, chosen));
  json.member("count", offsetof(RuskodExplanation, count));
  json.member("candidates", offsetof(RuskodExplanation, candidates));
  json.close();
  json.open("table");
  json.member("size", sizeof(RuskodTable));
  json.close();
  json.open("steps");
  json.member("size", sizeof(RuskodSteps));
  json.member("length", offsetof(RuskodSteps, length));
  json.member("steps", offsetof(RuskodSteps, steps));
  json.member("leavesUtf8", offsetof(RuskodSteps, leaves_utf8));
  json.member("written", offsetof(RuskodSteps, written));
  json.member("names", offsetof(RuskodSteps, names));
  json.close();
  json.open("stepsCandidate");
  json.member("size", sizeof(RuskodStepsCandidate));
  json.member("steps", offsetof(RuskodStepsCandidate, steps));
  json.member("score", offsetof(RuskodStepsCandidate, score));
  json.close();
  json.open("utf8Explanation");
  json.member("size", sizeof(RuskodUtf8Explanation));
  json.member("searched", offsetof(RuskodUtf8Explanation, searched));
  json.member("sampleLength", offsetof(RuskodUtf8Explanation, sample_length));
  json.member("untouchedScore", offsetof(RuskodUtf8Explanation, untouched_score));
  json.member("chosenScore", offsetof(RuskodUtf8Explanation, chosen_score));
  json.member("chosen", offsetof(RuskodUtf8Explanation, chosen));
  json.member("count", offsetof(RuskodUtf8Explanation, count));
  json.member("candidates", offsetof(RuskodUtf8Explanation, candidates));
  json.close();
  json.open("utf8Writer");
  json.member("size", sizeof(RuskodUtf8Writer));
  json.member("slack", RUSKOD_UTF8_WRITER_ROOM(0) / RUSKOD_UTF8_MAX_BYTES);
  json.close();
  json.open("results");
  json.member("OK", RUSKOD_OK);
  json.member("CHAIN_FOUND", RUSKOD_CHAIN_FOUND);
  json.member("NO_RECODING_NEEDED", RUSKOD_NO_RECODING_NEEDED);
  json.member("NO_RUSSIAN_TEXT", RUSKOD_NO_RUSSIAN_TEXT);
  json.member("BINARY_DATA", RUSKOD_BINARY_DATA);
  json.member("UTF8_TEXT", RUSKOD_UTF8_TEXT);
  json.member("INVALID_ARGUMENT", RUSKOD_INVALID_ARGUMENT);
  json.member("OUT_OF_MEMORY", RUSKOD_OUT_OF_MEMORY);
  json.member("INTERNAL_ERROR", RUSKOD_INTERNAL_ERROR);
  json.member("OUTPUT_TOO_SMALL", RUSKOD_OUTPUT_TOO_SMALL);
  json.member("DOES_NOT_FIT", RUSKOD_DOES_NOT_FIT);
  json.close();
  json.close();
  return json;
}

constexpr JsonText FACTS = make_facts();
static_assert(FACTS.length < sizeof FACTS.text, "the facts end in a NUL");

}  // namespace

extern "C" {

// ruskod_detect_explained, telling the worker how far a long search has come.
EMSCRIPTEN_KEEPALIVE RuskodResult ruskod_web_detect(const unsigned char* data, size_t length, int depth,
                                                    RuskodChain* chain, RuskodExplanation* explanation) {
  return ruskod_detect_explained(data, length, depth, chain, explanation, progress, nullptr);
}

// ruskod_detect_through_utf8_explained, telling the worker how far a long search has come.
EMSCRIPTEN_KEEPALIVE RuskodResult ruskod_web_detect_through_utf8(const unsigned char* data, size_t length, int depth,
                                                                 RuskodSteps* steps,
                                                                 RuskodUtf8Explanation* explanation) {
  return ruskod_detect_through_utf8_explained(data, length, depth, steps, explanation, progress, nullptr);
}

// What the worker reads the library by, as one JSON text it parses once: the limits
// (detectLimit, defaultDepth, maxDepth, utf8MaxBytes); for each record it reads (chain, candidate,
// explanation, table, steps, stepsCandidate, utf8Explanation, utf8Writer) its size and the offset
// of each field, named as in JavaScript (and for the writer the slack of its room,
// RUSKOD_UTF8_WRITER_ROOM(n) = utf8MaxBytes x (n + slack)); and the results by their names less
// RUSKOD_ (results). The worker knows the library's layout and values from this alone.
EMSCRIPTEN_KEEPALIVE const char* ruskod_web_facts() { return FACTS.text; }

}  // extern "C"
