// The search needs little stack: the levels of the walk live on the heap, so a search at depth 4
// runs on a thread with a stack of 64 KiB, as a caller of the C library may give it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <string>

#include "detect/sample.h"
#include "detect/search/search.h"
#include "support/russian_text.h"

namespace ruskod {
namespace {

struct Job {
  const TextSample* sample;
  SearchState state;
};

void* run_search(void* context) {
  Job& job = *static_cast<Job*>(context);
  job.state = search_recodings(job.sample->text(), 4);
  return nullptr;
}

TEST(SearchStack, DepthFourRunsOnA64KiBStack) {
  std::mt19937 random(64);
  std::string text = test::random_words(random, 3000);  // a full sample
  test::apply_chain(text, {4, 10});
  const TextSample sample = *extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());

  Job job{&sample, {}};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run_search, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);

  const SearchState on_main = search_recodings(sample.text(), 4);
  EXPECT_EQ(job.state.best, on_main.best);
  EXPECT_EQ(job.state.best_score, on_main.best_score);
}

}  // namespace
}  // namespace ruskod
