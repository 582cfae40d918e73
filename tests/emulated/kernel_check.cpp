// The vector kernels on a processor this machine may not have: a kernel of its own, booted by
// GRUB in an emulated x86-64 (run_under_bochs.sh), that checks the product's vector_recode.cpp,
// included whole, against a lookup a byte on the cases of tests/recode/recode_test.cpp (every
// byte value at every place of a 64-byte load, the tables of the twelve recodings, random ones
// and ones that send high bytes to low ones, each length up to 100 and longer ones at each start
// within a load, the bytes around the buffer untouched), and writes what it found to the
// emulator's debug port 0xE9.
#include "recode/recode_tables.h"
#include "recode/vector_recode.cpp"

// The compiler's calls of the C library, which a kernel of its own does not have.
extern "C" void* memcpy(void* d, const void* s, std::size_t n) {
  auto* a = static_cast<unsigned char*>(d);
  auto* b = static_cast<const unsigned char*>(s);
  for (std::size_t i = 0; i < n; ++i) a[i] = b[i];
  return d;
}
extern "C" void* memset(void* d, int c, std::size_t n) {
  auto* a = static_cast<unsigned char*>(d);
  for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<unsigned char>(c);
  return d;
}
extern "C" int memcmp(const void* x, const void* y, std::size_t n) {
  auto* a = static_cast<const unsigned char*>(x);
  auto* b = static_cast<const unsigned char*>(y);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}
namespace {
void out(char c) { asm volatile("outb %0, %1" : : "a"(c), "Nd"(static_cast<unsigned short>(0xE9))); }
void print(const char* s) {
  while (*s) out(*s++);
}
void print_number(unsigned long n) {
  char buf[24];
  int k = 0;
  do {
    buf[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (k) out(buf[--k]);
}
std::uint32_t state = 1251;
std::uint32_t next() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

using ruskod::CompositeTable;
constexpr std::size_t TEXT = 256 * 20;
std::uint8_t text[TEXT], expected[TEXT], data[TEXT];
CompositeTable tables[20];
int table_count = 0;

void by_byte(std::uint8_t* d, std::size_t n, const CompositeTable& t) {
  for (std::size_t i = 0; i < n; ++i)
    if (d[i] >= 0x80) d[i] = t.bytes[d[i] - 0x80];
}

unsigned long checks = 0, failures = 0;
template <typename Kernel>
void check(Kernel kernel, const CompositeTable& t, std::size_t length, std::size_t start) {
  memcpy(expected, text, TEXT);
  memcpy(data, text, TEXT);
  by_byte(expected + start, length, t);
  kernel(data + start, length, t);
  ++checks;
  if (memcmp(data, expected, TEXT) != 0) {
    if (failures < 5) {
      print("  mismatch at length ");
      print_number(length);
      print(" start ");
      print_number(start);
      print("\n");
    }
    ++failures;
  }
}

template <typename Kernel>
void run(const char* name, Kernel kernel) {
  checks = failures = 0;
  static const std::size_t lengths[] = {0,   1,   2,   31,  32,  33,  63,  64,  65,
                                        100, 127, 128, 255, 256, 257, 319, 4099};
  for (int t = 0; t < table_count; ++t) {
    for (std::size_t length : lengths)
      for (std::size_t start = 0; start < 64; ++start) check(kernel, tables[t], length, start);
    for (std::size_t length = 0; length <= 100; ++length) check(kernel, tables[t], length, 7);
  }
  print(name);
  print(": ");
  print_number(checks);
  print(" checks, ");
  print_number(failures);
  print(" failures\n");
}
}  // namespace

extern "C" void kmain() {
  __builtin_cpu_init();
  print("ruskod kernels under emulation: avx2 ");
  print_number(ruskod::avx2_recoding_available());
  print(", avx512f+bw+vl+vbmi ");
  print_number(ruskod::vbmi_recoding_available());
  print("\n");
  for (int b = 0; b < 256; ++b) text[b] = static_cast<std::uint8_t>(b);
  for (int n = 1; n < 20; ++n) {
    std::uint8_t* s = text + 256 * n;
    for (int b = 0; b < 256; ++b) s[b] = static_cast<std::uint8_t>(b);
    for (int b = 255; b > 0; --b) {
      int j = static_cast<int>(next() % (b + 1));
      std::uint8_t x = s[b];
      s[b] = s[j];
      s[j] = x;
    }
  }
  for (int id = 0; id < 12; ++id) {
    for (int k = 0; k < 128; ++k) tables[table_count].bytes[k] = ruskod::RECODE_TABLES[id][k];
    ++table_count;
  }
  for (int n = 0; n < 4; ++n, ++table_count)
    for (int k = 0; k < 128; ++k) tables[table_count].bytes[k] = static_cast<std::uint8_t>(next());
  for (int k = 0; k < 128; ++k) tables[table_count].bytes[k] = static_cast<std::uint8_t>(127 - k);
  ++table_count;
  for (int k = 0; k < 128; ++k) tables[table_count].bytes[k] = static_cast<std::uint8_t>(0x80 + k);
  ++table_count;
  if (ruskod::avx2_recoding_available()) run("AVX2", ruskod::recode_avx2);
  if (ruskod::vbmi_recoding_available()) run("VBMI", ruskod::recode_vbmi);
  print("done\n");
  // Bochs powers off on "Shutdown" written to port 0x8900.
  for (const char* s = "Shutdown"; *s; ++s)
    asm volatile("outb %0, %1" : : "a"(*s), "Nd"(static_cast<unsigned short>(0x8900)));
}
