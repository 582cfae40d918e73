// The detection stage and the per-file report line.
#include "detect/detect.h"

#include <cstdio>
#include <string>

#include "detect/text_kind.h"

namespace ruskod {

std::optional<TextSample> detect_and_report(std::string_view name, const std::uint8_t* chunk, std::size_t length,
                                            const DetectOptions& options, SearchState& state,
                                            CompositeTable& composite) {
  std::optional<TextSample> sample = extract_sample(chunk);
  std::string report(name);
  if (!sample) {
    if (!options.quiet) print_trace(report + ": no Russian text found\n");
    return sample;
  }
  // No chain is tried on these: each would rewrite the file into garbage.
  if (const TextKind kind = classify_text(chunk, length); kind != TextKind::SINGLE_BYTE) {
    if (!options.quiet) {
      print_trace(report + (kind == TextKind::BINARY_DATA ? ": binary data, left unchanged\n"
                                                          : ": UTF-8 text, left unchanged\n"));
    }
    return std::nullopt;
  }
  if (options.verbose) {
    print_trace("Sample of " + std::to_string(sample->length()) + " bytes read from file " + report + "\n");
  }
  // The baseline is the untouched sample, so that it and every candidate are
  // measured on the same text: scoring the whole chunk instead would charge
  // the baseline for every run of spaces the sample has already dropped.
  find_recodings(*sample, state, options);

  report += state.best[1] == END_OF_SEQUENCE ? ": no recoding seems to be necessary"
                                             : ": the decoding sequence seems to be: ";
  for (int k = 1; state.best[k] != END_OF_SEQUENCE; ++k) {
    report += recode_name(state.best[k]);
    report += ' ';
    compose_recoding(composite, state.best[k]);
  }
  if (!options.quiet) print_trace(report + "\n");
  return sample;
}

}  // namespace ruskod
