// The search needs little stack: the levels of the walk live on the heap, so a search at depth 4
// runs on a thread with a stack of 64 KiB, as a caller of the C library may give it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "detect/sample.h"
#include "detect/search/search.h"
#include "support/russian_text.h"
#include "support/sample_search.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

TEST(SearchStack, DepthFourRunsOnA64KiBStack) {
  std::mt19937 random(64);
  std::string text = test::random_words(random, 3000);  // a full sample
  test::apply_chain(text, {4, 10});
  const TextSample sample =
      *test::extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());

  SearchState on_small_stack;
  test::run_on_stack(64 * 1024, [&] { on_small_stack = test::search_sample(sample.text(), 4); });

  const SearchState on_main = test::search_sample(sample.text(), 4);
  EXPECT_EQ(on_small_stack.best, on_main.best);
  EXPECT_EQ(on_small_stack.best_score, on_main.best_score);
}

}  // namespace
}  // namespace ruskod
