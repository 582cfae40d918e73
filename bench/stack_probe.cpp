// The stack and the heap that one call of ruskod_detect_chain takes, at each depth.
//
// The call runs on a thread whose stack this program provides, filled with a
// pattern beforehand: the bytes no longer holding the pattern afterwards are
// what the call (and the thread's own start, measured apart and taken off)
// touched. The heap is counted by replacing operator new and delete, the aligned ones too. A
// search of depth 5 or more runs on threads of its own: their levels count as heap, their stacks
// (the system's default) do not.
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "ruskod/ruskod.h"
#include "support/russian_text.h"

namespace {

std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

// Each block carries its size in front of it, so that delete can count it off.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) {
  void* block = std::malloc(size + HEADER);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = heap_in_use += size;
  for (std::size_t peak = heap_peak; now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
  }
  return static_cast<unsigned char*>(block) + HEADER;
}

void counted_release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<unsigned char*>(pointer) - HEADER;
  heap_in_use -= *static_cast<std::size_t*>(block);
  std::free(block);
}

// A block of a stricter alignment (the search's levels start a cache line) carries its size in
// a header of that alignment.
std::size_t header_of(std::align_val_t alignment) {
  return std::max(static_cast<std::size_t>(alignment), HEADER);
}

void* counted_aligned_allocation(std::size_t size, std::align_val_t alignment) {
  const std::size_t header = header_of(alignment);
  void* block = std::aligned_alloc(header, (size + 2 * header - 1) / header * header);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = heap_in_use += size;
  for (std::size_t peak = heap_peak; now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
  }
  return static_cast<unsigned char*>(block) + header;
}

void counted_aligned_release(void* pointer, std::align_val_t alignment) {
  if (pointer == nullptr) return;
  void* block = static_cast<unsigned char*>(pointer) - header_of(alignment);
  heap_in_use -= *static_cast<std::size_t*>(block);
  std::free(block);
}

constexpr std::size_t STACK_SIZE = 1 << 20;
constexpr unsigned char PATTERN = 0xA5;

struct Call {
  const std::string* text;  // none: the thread only starts and ends
  int depth;
  RuskodResult result;
};

void* run_call(void* argument) {
  Call& call = *static_cast<Call*>(argument);
  if (call.text != nullptr) {
    RuskodChain chain;
    call.result = ruskod_detect_chain(reinterpret_cast<const unsigned char*>(call.text->data()),
                                      call.text->size(), call.depth, &chain);
  }
  return nullptr;
}

// Bytes of a fresh stack that a thread running `call` touches.
std::size_t stack_touched(Call& call) {
  void* stack = mmap(nullptr, STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) std::exit(1);
  std::memset(stack, PATTERN, STACK_SIZE);
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstack(&attributes, stack, STACK_SIZE) != 0 ||
      pthread_create(&thread, &attributes, run_call, &call) != 0 || pthread_join(thread, nullptr) != 0) {
    std::exit(1);
  }
  pthread_attr_destroy(&attributes);
  // The stack grows down from the top: the lowest byte changed marks how deep it went.
  const unsigned char* bytes = static_cast<const unsigned char*>(stack);
  std::size_t untouched = 0;
  while (untouched < STACK_SIZE && bytes[untouched] == PATTERN) ++untouched;
  munmap(stack, STACK_SIZE);
  return STACK_SIZE - untouched;
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counted_aligned_allocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counted_aligned_allocation(size, alignment);
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
  counted_aligned_release(pointer, alignment);
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
  counted_aligned_release(pointer, alignment);
}
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  counted_aligned_release(pointer, alignment);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  counted_aligned_release(pointer, alignment);
}

int main(int argc, char** argv) {
  const int deepest = argc > 1 ? std::atoi(argv[1]) : 5;
  // A full sample: Russian prose of our own, read as KOI8-R would have it.
  std::mt19937 random(5);
  std::string text = ruskod::test::random_prose(random, 20000);
  ruskod::test::apply_chain(text, {1});  // alt->koi

  // A first call resolves the library's calls into the C and C++ runtimes,
  // which takes stack of its own; the calls measured come after it.
  Call warm_up{&text, 1, RUSKOD_INTERNAL_ERROR};
  run_call(&warm_up);
  Call start{nullptr, 0, RUSKOD_OK};
  const std::size_t baseline = stack_touched(start);
  std::printf("%-6s %12s %12s  %s\n", "depth", "stack bytes", "heap peak", "result");
  for (int depth = 1; depth <= deepest; ++depth) {
    Call call{&text, depth, RUSKOD_INTERNAL_ERROR};
    heap_peak = heap_in_use.load();
    const std::size_t before = heap_in_use;
    const std::size_t touched = stack_touched(call);
    std::printf("%-6d %12zu %12zu  %s\n", depth, touched - baseline, heap_peak - before,
                ruskod_result_name(call.result));
  }
  return 0;
}
