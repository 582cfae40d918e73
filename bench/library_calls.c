/* The C library's cost per call on a batch of texts, for bench/python_calls.py
 * to set beside the Python module's: reads the texts (each a 4-byte
 * little-endian length and its bytes) and times ruskod_detect_chain alone,
 * and the detection, table and conversion of a copy that ruskod.restore does.
 * Usage: ruskod_library_calls TEXTS ROUNDS [THREADS]; prints "detect NS" and
 * "restore NS", the best round's nanoseconds per text, and with THREADS, the
 * best wall time in ns of "restore" over all the texts on that many threads,
 * each taking every THREADS-th text. */
#include <pthread.h>
#include <ruskod/ruskod.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The texts, one after another, each after its length. */
static unsigned char* all;
static size_t size;
static size_t longest;
static int threads = 1;

static size_t length_at(size_t at) {
  return all[at] | (size_t)all[at + 1] << 8 | (size_t)all[at + 2] << 16 | (size_t)all[at + 3] << 24;
}

/* Detects each text from the `first`-th on, every `threads`-th, and with `restore` converts a copy. */
static int run(size_t first, int restore, unsigned char* copy) {
  size_t index = 0;
  for (size_t at = 0; at < size; at += 4 + length_at(at), ++index) {
    if (index % (size_t)threads != first) continue;
    size_t length = length_at(at);
    const unsigned char* text = all + at + 4;
    RuskodChain chain;
    if (ruskod_detect_chain(text, length, RUSKOD_DEFAULT_DEPTH, &chain) < 0) return 1;
    if (restore) {
      RuskodTable table;
      memcpy(copy, text, length);
      if (chain.length > 0 &&
          (ruskod_build_table(&chain, &table) != RUSKOD_OK || ruskod_convert_buffer(copy, length, &table) != RUSKOD_OK)) {
        return 1;
      }
    }
  }
  return 0;
}

static void* run_share(void* first) {
  unsigned char* copy = malloc(longest + 1);
  if (copy == NULL || run((size_t)first, 1, copy) != 0) abort();
  free(copy);
  return NULL;
}

static double now(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec * 1e9 + (double)time.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s TEXTS ROUNDS [THREADS]\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  size_t capacity = 1 << 20, got;
  all = malloc(capacity);
  while (all != NULL && (got = fread(all + size, 1, capacity - size, in)) > 0) {
    size += got;
    if (size == capacity) all = realloc(all, capacity *= 2);
  }
  fclose(in);
  if (all == NULL) return 1;
  size_t count = 0;
  for (size_t at = 0; at + 4 <= size; at += 4 + length_at(at), ++count) {
    if (length_at(at) > longest) longest = length_at(at);
  }
  unsigned char* copy = malloc(longest + 1);
  if (copy == NULL || count == 0) return 1;

  const int rounds = atoi(argv[2]);
  double best[2] = {1e300, 1e300};
  for (int round = 0; round < rounds; ++round) {
    for (int restore = 0; restore < 2; ++restore) {
      double start = now();
      if (run(0, restore, copy) != 0) return 1;
      double per_text = (now() - start) / (double)count;
      if (per_text < best[restore]) best[restore] = per_text;
    }
  }
  printf("detect %.0f\nrestore %.0f\n", best[0], best[1]);

  if (argc == 4) {
    threads = atoi(argv[3]);
    pthread_t workers[64];
    if (threads < 1 || threads > 64) return 2;
    double wall = 1e300;
    for (int round = 0; round < rounds; ++round) {
      double start = now();
      for (int k = 0; k < threads; ++k) pthread_create(&workers[k], NULL, run_share, (void*)(size_t)k);
      for (int k = 0; k < threads; ++k) pthread_join(workers[k], NULL);
      if (now() - start < wall) wall = now() - start;
    }
    printf("restore_threads %.0f\n", wall);
  }
  free(copy);
  free(all);
  return 0;
}
