/* ruskod: find the chain of Cyrillic code-page recodings a Russian text needs, and apply it.
 *
 * The detection is the one the ruskod command runs on each file: it looks at
 * the first RUSKOD_DETECT_LIMIT bytes of a buffer up to its first NUL, tries
 * every chain of up to `depth` recodings between CP866 (alt), KOI8-R (koi),
 * Windows-1251 (win) and ISO-8859-5 (iso), and picks the chain whose result
 * reads most like Russian text in CP866. Binary data (a NUL followed by other
 * bytes within those first bytes) and UTF-8 text are recognised first and get
 * no chain, since any recoding would damage them. The functions keep no state of
 * their own between calls and print nothing. Plain C, usable from C++; link
 * with the C++ runtime (the CMake target ruskod::ruskod and
 * `pkg-config --libs ruskod` do that). */
#ifndef RUSKOD_RUSKOD_H
#define RUSKOD_RUSKOD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The depth the command uses unless told otherwise: 144 candidate chains. */
#define RUSKOD_DEFAULT_DEPTH 2
/* The deepest search allowed; depth n tries 12 x 11^(n-1) chains of length n. */
#define RUSKOD_MAX_DEPTH 10
/* Bytes at the start of a buffer that detection looks at, as the command does for a file. */
#define RUSKOD_DETECT_LIMIT 25000
/* Room for the names of the longest chain, one space apart, and the closing NUL. */
#define RUSKOD_CHAIN_NAMES_SIZE 90

/* Every result has a value of its own; the negative ones are failures. */
typedef enum RuskodResult {
  RUSKOD_OK = 0,                  /* ruskod_build_table made the table */
  RUSKOD_CHAIN_FOUND = 1,         /* a chain of one or more recodings reads best */
  RUSKOD_NO_RECODING_NEEDED = 2,  /* the text reads best as it is */
  RUSKOD_NO_RUSSIAN_TEXT = 3,     /* no byte above 0x7F before the first NUL */
  RUSKOD_BINARY_DATA = 4,         /* a NUL is followed by a byte other than NUL: no text, no chain */
  RUSKOD_UTF8_TEXT = 5,           /* well-formed UTF-8 before the first NUL: no chain */
  RUSKOD_INVALID_ARGUMENT = -1,   /* a null pointer, a depth outside 1..RUSKOD_MAX_DEPTH, a bad chain */
  RUSKOD_OUT_OF_MEMORY = -2,      /* memory ran out during the search */
  RUSKOD_INTERNAL_ERROR = -3      /* any other failure inside the library */
} RuskodResult;

/* A chain of recodings, applied in order. Recoding ids are 0..11:
 * 0 alt->iso, 1 alt->koi, 2 alt->win, 3 win->iso, 4 win->koi, 5 iso->koi,
 * 6 koi->iso, 7 koi->win, 8 iso->win, 9 win->alt, 10 koi->alt, 11 iso->alt;
 * ids i and 11 - i convert between the same two code pages both ways. */
typedef struct RuskodChain {
  int length;                           /* 0..RUSKOD_MAX_DEPTH */
  int steps[RUSKOD_MAX_DEPTH];          /* the first `length` entries are used */
  char names[RUSKOD_CHAIN_NAMES_SIZE];  /* for example "win->koi koi->alt"; "" for no step */
} RuskodChain;

/* The conversion a whole chain stands for: entry k is the output byte for the
 * input byte 0x80 + k. Bytes below 0x80 are never changed. */
typedef struct RuskodTable {
  unsigned char bytes[128];
} RuskodTable;

/* Finds the chain of up to `depth` recodings for the text in `data` and stores
 * it in `chain` (length 0 unless RUSKOD_CHAIN_FOUND is returned). Within the
 * first RUSKOD_DETECT_LIMIT bytes: no byte above 0x7F before the first NUL
 * gives RUSKOD_NO_RUSSIAN_TEXT; else a NUL followed by any byte other than NUL
 * gives RUSKOD_BINARY_DATA (NULs up to the end of those bytes are padding);
 * else well-formed UTF-8 before the first NUL, with at least one character of
 * two or more bytes and only the last one possibly cut off, gives
 * RUSKOD_UTF8_TEXT. Only then is a chain searched. */
RuskodResult ruskod_detect_chain(const unsigned char* data, size_t length, int depth, RuskodChain* chain);

/* Sets `table` to the composition of the chain's steps (the identity for an
 * empty chain) and returns RUSKOD_OK; RUSKOD_INVALID_ARGUMENT for a length or
 * a step out of range. */
RuskodResult ruskod_build_table(const RuskodChain* chain, RuskodTable* table);

/* Converts all `length` bytes of `data` in place with `table`; NUL bytes do not stop it. */
void ruskod_convert_buffer(unsigned char* data, size_t length, const RuskodTable* table);

/* The name of recoding `id`, for example "koi->alt"; NULL for an id outside 0..11. */
const char* ruskod_recoding_name(int id);

/* The id of the recoding called `name`, or -1 when there is none. */
int ruskod_recoding_id(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* RUSKOD_RUSKOD_H */
