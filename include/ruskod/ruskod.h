/* ruskod: find the chain of Cyrillic code-page recodings a Russian text needs, and apply it.
 *
 * The detection is the one the ruskod command runs on each file: it looks at
 * the first RUSKOD_DETECT_LIMIT bytes of a buffer up to its first NUL, tries
 * every chain of up to `depth` recodings between CP866 (alt), KOI8-R (koi),
 * Windows-1251 (win) and ISO-8859-5 (iso), and picks the chain whose result
 * reads most like Russian text in CP866. Binary data (a NUL followed by other
 * bytes within those first bytes) and UTF-8 text are recognised first and get
 * no chain, since any recoding would damage them. Plain C, usable from C++.
 *
 * Version 1 of the interface. Within major version 1 the functions keep
 * their signatures, the results their names and values, and the records
 * RuskodChain and RuskodTable their layout, so that a program built against
 * any 1.x header runs with any 1.y library (libruskod.so.1) whose y is at
 * least x. Version 1.1 added ruskod_detect_explained with its records
 * RuskodCandidate and RuskodExplanation, whose layout is kept from 1.1 on.
 * Version 1.2 added ruskod_result_report, ruskod_written_as_utf8_note,
 * ruskod_compose_table and ruskod_set_search_threads; the writing of UTF-8 by the meaning of each
 * byte, as the command's -u does: ruskod_detect_utf8, ruskod_convert_utf8 and
 * the result RUSKOD_OUTPUT_TOO_SMALL; and the detection through UTF-8 that -u
 * runs (ruskod_detect_through_utf8 and its explained form, the steps' names
 * and ids, the records RuskodSteps, RuskodStepsCandidate and
 * RuskodUtf8Explanation, the writing of a file by such a chain,
 * RuskodUtf8Writer, and the result RUSKOD_DOES_NOT_FIT), whose records keep
 * their layout from 1.2 on.
 *
 * Threads and stacks: the functions keep no state between calls but the
 * setting of ruskod_set_search_threads, take no lock and touch nothing but
 * their arguments, so any number of threads may call them at once, each with
 * its own output records. A call takes less than 10 KiB of the caller's stack
 * at any depth (about 4.5 KiB at depths 1 to 4, 5.3 KiB from 5 on), so it
 * runs on a thread with a 64 KiB stack; ruskod_detect_chain takes what else it
 * needs from the heap (about 165 KB at the default depth, 4 KB more for each
 * further level, and on threads what they take, below) and gives it back
 * before it returns.
 *
 * The threads a call starts: a search of depth 5 or more (by
 * ruskod_detect_explained, of depth 7 or more, as it ranks the shallower ones
 * by scoring every chain in order) runs on up to one thread for each
 * processor that the process may run on, the calling thread among them. It
 * starts the others for that call alone, each with the system's default stack
 * and 4 KB of the heap for each level of the depth (the call itself some 90 KB
 * more), and joins them all before it returns, so no thread outlives a call
 * and the result is the same on any number of them; where the system gives no
 * more threads, the call goes on with the ones it has. The shallower searches,
 * the default depth among them, start none. A program that calls from threads
 * of its own, or that must start none, limits them with
 * ruskod_set_search_threads (1 for the calling thread alone).
 * No function prints anything, and no C++ exception ever leaves one: a
 * failure inside is returned as a negative RuskodResult. */
#ifndef RUSKOD_RUSKOD_H
#define RUSKOD_RUSKOD_H

#include <stddef.h>

#include <ruskod/version.h>

/* Marks the functions that the shared library exports; all else in it is hidden. */
#if defined(__GNUC__)
#define RUSKOD_API __attribute__((visibility("default")))
#else
#define RUSKOD_API
#endif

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
/* The most bytes of UTF-8 that one byte of text becomes: `length` bytes never take more
 * than RUSKOD_UTF8_MAX_BYTES x `length`. Since version 1.2. */
#define RUSKOD_UTF8_MAX_BYTES 3

/* What a call did. Every value is distinct; the negative ones are errors and
 * nothing else is. All the names and values below are stable from version 1
 * on: a later 1.x may add values but never renumbers or removes one, so a
 * switch over them wants a default. */
typedef enum RuskodResult {
  RUSKOD_OK = 0,                  /* done */
  RUSKOD_CHAIN_FOUND = 1,         /* a chain of one or more recodings reads best */
  RUSKOD_NO_RECODING_NEEDED = 2,  /* the text reads best as it is */
  RUSKOD_NO_RUSSIAN_TEXT = 3,     /* no byte above 0x7F before the first NUL */
  RUSKOD_BINARY_DATA = 4,         /* the bytes are binary data, not text */
  RUSKOD_UTF8_TEXT = 5,           /* the text is UTF-8, none of the four code pages */
  RUSKOD_INVALID_ARGUMENT = -1,   /* a null pointer, a depth outside 1..RUSKOD_MAX_DEPTH, a bad chain */
  RUSKOD_OUT_OF_MEMORY = -2,      /* the memory for the search could not be had */
  RUSKOD_INTERNAL_ERROR = -3,     /* a fault inside the library; worth a bug report */
  RUSKOD_OUTPUT_TOO_SMALL = -4,   /* the output buffer cannot hold the result; nothing was written (1.2) */
  RUSKOD_DOES_NOT_FIT = -5        /* a part of the text does not fit the chain; nothing more is written (1.2) */
} RuskodResult;

/* A chain of recodings, applied in order. Recoding ids are 0..11:
 * 0 alt->iso, 1 alt->koi, 2 alt->win, 3 win->iso, 4 win->koi, 5 iso->koi,
 * 6 koi->iso, 7 koi->win, 8 iso->win, 9 win->alt, 10 koi->alt, 11 iso->alt;
 * ids i and 11 - i convert between the same two code pages both ways.
 * A plain record of fixed size owned by the caller; its layout is part of version 1. */
typedef struct RuskodChain {
  int length;                           /* 0..RUSKOD_MAX_DEPTH */
  int steps[RUSKOD_MAX_DEPTH];          /* the first `length` entries are used */
  char names[RUSKOD_CHAIN_NAMES_SIZE];  /* for example "win->koi koi->alt"; "" for no step */
} RuskodChain;

/* How many of the best chains ruskod_detect_explained lists. */
#define RUSKOD_EXPLAINED_CANDIDATES 8

/* One chain tried, and its score: the score of the text it gives, less the
 * charge of 20 x (steps + 1) for its length (see RuskodExplanation). A plain
 * record of fixed size; its layout is part of version 1 from 1.1 on. */
typedef struct RuskodCandidate {
  RuskodChain chain;
  int score;
} RuskodCandidate;

/* Why ruskod_detect_explained chose what it did: the scores that the command's
 * -v trace prints, as numbers. A score is the "w" of the trace: from 10000, the
 * text loses the distance of its letter frequencies from Russian's and gains
 * for one-letter words and common words, so the higher reads the more like
 * Russian in CP866. A chain
 * is chosen only when its score, less the charge for its length, is above the
 * untouched text's own score; of equal scores the first chain tried stays.
 * A plain record of fixed size owned by the caller; its layout is part of
 * version 1 from 1.1 on. Every field is 0 (and `chosen` -1) when no chain was
 * searched: for an error, and for no Russian text, binary data, UTF-8 text,
 * or any text that detection settles before a search. */
typedef struct RuskodExplanation {
  int searched;         /* 1 when the chains were searched and the scores below hold */
  int ranked;           /* 1 when every chain was scored in full, so that `candidates` are the best of all
                         * tried: searches up to depth 6; a deeper one passes over the chains that cannot win,
                         * and then lists none (count 0), giving the chosen chain's score alone */
  int sample_length;    /* characters of the sample scored, its leading and closing space included */
  int untouched_score;  /* the score of the untouched text: the one a chain has to beat */
  int chosen_score;     /* the score of the chain returned, its charge taken off; the untouched text's when
                         * the result is RUSKOD_NO_RECODING_NEEDED */
  int chosen;           /* the index in `candidates` of the chain returned, or -1 when it is not among them
                         * (and for RUSKOD_NO_RECODING_NEEDED) */
  int count;            /* the entries of `candidates` used, 0..RUSKOD_EXPLAINED_CANDIDATES */
  RuskodCandidate candidates[RUSKOD_EXPLAINED_CANDIDATES]; /* the best chains tried, best first; of equal
                                                            * scores the first tried first */
} RuskodExplanation;

/* Told during a long search how many chains have been tried (`tried`) of how
 * many there are in all (`total`), on the thread that called, every 65536
 * chains: so from depth 5 on, and never for the shallow searches that end in
 * a moment. It must return normally (no exception, no longjmp). */
typedef void (*RuskodProgress)(void* context, unsigned long long tried, unsigned long long total);

/* The conversion a whole chain stands for: entry k is the output byte for the
 * input byte 0x80 + k. Bytes below 0x80 are never changed. Its layout is part of version 1. */
typedef struct RuskodTable {
  unsigned char bytes[128];
} RuskodTable;

/* The version of the library actually loaded, for example "1.2.0"; compare
 * it with RUSKOD_VERSION_STRING, the version of the header. */
RUSKOD_API const char* ruskod_version(void);

/* A short English phrase for `result`, for example "no Russian text"; a fixed
 * phrase for a value that is none of RuskodResult's, never NULL. */
RUSKOD_API const char* ruskod_result_name(RuskodResult result);

/* The words the ruskod command's report line gives `result` after the file's
 * name and ": ", for example "no Russian text found" or "UTF-8 text, left
 * unchanged". For RUSKOD_CHAIN_FOUND they are the words before the chain,
 * "the decoding sequence seems to be: ", after which the line has each
 * recoding's name followed by one space. A result that the command never
 * reports (RUSKOD_OK, an error, a value that is none of RuskodResult's) gets
 * the phrase of ruskod_result_name. Never NULL. Since version 1.2. */
RUSKOD_API const char* ruskod_result_report(RuskodResult result);

/* The note that ends, after one space, the ruskod command's report line of a
 * text that -u writes as UTF-8: "(written as UTF-8)", as in "the decoding
 * sequence seems to be: koi->alt (written as UTF-8)". Never NULL. Since
 * version 1.2. */
RUSKOD_API const char* ruskod_written_as_utf8_note(void);

/* Finds the chain of up to `depth` recodings for the text in `data` and stores
 * it in `chain` (length 0 unless RUSKOD_CHAIN_FOUND is returned). Within the
 * first RUSKOD_DETECT_LIMIT bytes: no byte above 0x7F before the first NUL
 * gives RUSKOD_NO_RUSSIAN_TEXT (so does an empty buffer); else a NUL followed
 * by any byte other than NUL gives RUSKOD_BINARY_DATA (NULs up to the end of
 * those bytes are padding); else well-formed UTF-8 before the first NUL, with
 * at least one character of two or more bytes and only the last one possibly
 * cut off, gives RUSKOD_UTF8_TEXT. Bytes that begin with "%PDF-", or whose
 * high bytes stand beside Latin letters more often than beside each other,
 * give RUSKOD_NO_RUSSIAN_TEXT; a text that already reads as CP866 gives
 * RUSKOD_NO_RECODING_NEEDED unless one recoding clearly improves it. Only then
 * is a chain searched, and one is taken only when its text reads as Russian,
 * the shortest unless a longer one is clearly better: RUSKOD_CHAIN_FOUND or
 * RUSKOD_NO_RECODING_NEEDED, as the command decides. RUSKOD_INVALID_ARGUMENT
 * for a null `chain`, a null `data` with a `length`, or a depth out of range;
 * RUSKOD_OUT_OF_MEMORY. */
RUSKOD_API RuskodResult ruskod_detect_chain(const unsigned char* data, size_t length, int depth,
                                            RuskodChain* chain);

/* ruskod_detect_chain, telling why: returns the same result and stores the
 * same chain as ruskod_detect_chain(data, length, depth, chain) would, and
 * fills `explanation` with the scores behind it (see RuskodExplanation).
 * `progress`, unless NULL, is called with `context` as the search goes on.
 * Scoring every chain in full makes a search up to depth 6 about twice as
 * slow as ruskod_detect_chain's; deeper searches take the same time as
 * there. RUSKOD_INVALID_ARGUMENT for a null `chain` or `explanation`, a null
 * `data` with a `length`, or a depth out of range; RUSKOD_OUT_OF_MEMORY.
 * Since version 1.1. */
RUSKOD_API RuskodResult ruskod_detect_explained(const unsigned char* data, size_t length, int depth,
                                                RuskodChain* chain, RuskodExplanation* explanation,
                                                RuskodProgress progress, void* context);

/* Sets `table` to the composition of the chain's steps (the identity for an
 * empty chain) and returns RUSKOD_OK; RUSKOD_INVALID_ARGUMENT for a null
 * pointer, or a length or a step out of range. */
RUSKOD_API RuskodResult ruskod_build_table(const RuskodChain* chain, RuskodTable* table);

/* Sets `table` to the composition of the `count` recodings `steps`, applied
 * in order, of any number (the identity for none), and returns RUSKOD_OK;
 * RUSKOD_INVALID_ARGUMENT for a null `table`, a null `steps` with a `count`,
 * or a step outside 0..11. Since version 1.2. */
RUSKOD_API RuskodResult ruskod_compose_table(const int* steps, size_t count, RuskodTable* table);

/* Converts all `length` bytes of `data` in place with `table` (NUL bytes do
 * not stop it) and returns RUSKOD_OK; RUSKOD_INVALID_ARGUMENT for a null
 * `table`, or a null `data` with a `length`. */
RUSKOD_API RuskodResult ruskod_convert_buffer(unsigned char* data, size_t length, const RuskodTable* table);

/* ruskod_detect_chain, and whether the command's -u writes the text as UTF-8:
 * returns the same result and stores the same chain as
 * ruskod_detect_chain(data, length, depth, chain) would, and sets `*utf8` to 1
 * for RUSKOD_CHAIN_FOUND, and for RUSKOD_NO_RECODING_NEEDED when the text
 * reads as CP866 (its runs of bytes above 0x7F are words of Russian letters,
 * at most one in seventeen spoilt by a box-drawing sign or a capital after a
 * small letter); to 0 for every other text, which -u leaves as it is (also on
 * an error). RUSKOD_INVALID_ARGUMENT as ruskod_detect_chain, and for a null
 * `utf8`. Since version 1.2. */
RUSKOD_API RuskodResult ruskod_detect_utf8(const unsigned char* data, size_t length, int depth,
                                           RuskodChain* chain, int* utf8);

/* Converts all `length` bytes of `data` into UTF-8 by the meaning of each
 * byte along `chain`, as the command's -u writes a file with that chain: each
 * step X->Y turns a byte into the byte of the same character in Y where Y has
 * it (else into the fixed table's byte), a last step X->alt is not applied
 * but its input read as page X, and the result of any other chain, the empty
 * one included, is read as CP866. The four pages are read by their standard
 * tables (Windows-1251's undefined byte 98 as U+0098). NUL bytes do not stop
 * it, and each byte converts on its own, into 1 to RUSKOD_UTF8_MAX_BYTES
 * bytes, so a text converts block by block wherever it is cut. Stores the
 * length of the UTF-8 in `*needed`; when `out_size` is at least that, writes
 * it to `out` and returns RUSKOD_OK, and otherwise writes nothing to `out` and
 * returns RUSKOD_OUTPUT_TOO_SMALL (so a NULL `out` with `out_size` 0 asks for
 * the length alone; RUSKOD_UTF8_MAX_BYTES x `length` is always enough).
 * RUSKOD_INVALID_ARGUMENT, with `*needed` 0, for a null `chain` or `needed`,
 * a bad chain (see ruskod_build_table), a null `data` with a `length`, or a
 * null `out` with an `out_size`. Since version 1.2. */
RUSKOD_API RuskodResult ruskod_convert_utf8(const RuskodChain* chain, const unsigned char* data, size_t length,
                                            unsigned char* out, size_t out_size, size_t* needed);
/* Sets the most threads that one search may run on, the calling thread
 * included, for every call that starts after it, on any thread: 0 (the
 * setting until told otherwise) for one per processor that the process may
 * run on, 1 for the calling thread alone, n for at most n. Returns the
 * setting before, so that it can be put back; RUSKOD_INVALID_ARGUMENT, and
 * nothing changed, for a negative `threads`. Since version 1.2. */
RUSKOD_API int ruskod_set_search_threads(int threads);

/* Detection through UTF-8, as the command's -u runs it (since version 1.2).
 *
 * Most garbled Russian went through UTF-8 on its way: UTF-8 read as
 * Windows-1251 and saved again, Windows-1251 read as Windows-1252 and saved
 * as UTF-8, and so on. The chains searched here hold, besides the twelve
 * recodings, five UTF-8 steps: a text in UTF-8 decoded and each character
 * written in one page (steps 12 utf8->alt, 13 utf8->koi, 14 utf8->win,
 * 15 utf8->iso, 16 utf8->lat, lat being Windows-1252 as browsers read it);
 * a UTF-8 step applies only where every character has a byte in its page.
 * The text a UTF-8 text is, and the text of each state of a chain, is read
 * as UTF-8 when it is UTF-8 and takes the UTF-8 steps alone (a table is
 * never applied to UTF-8); the twelve recodings apply to the other states.
 * `depth` counts the recodings, as for ruskod_detect_chain; up to
 * RUSKOD_MAX_UTF8_STEPS UTF-8 steps may come on top. docs/library.md gives
 * the rules of the search and of the choice in full. */
#define RUSKOD_STEP_COUNT 17
#define RUSKOD_MAX_UTF8_STEPS 3
#define RUSKOD_MAX_STEPS (RUSKOD_MAX_DEPTH + RUSKOD_MAX_UTF8_STEPS)
/* Room for the names of the longest chain of steps, one space apart, and the closing NUL. */
#define RUSKOD_STEP_NAMES_SIZE 120

/* A chain of steps, applied in order: ids 0..11 the recodings (as in
 * RuskodChain), 12..16 the UTF-8 steps. A plain record of fixed size owned by
 * the caller; its layout is part of version 1 from 1.2 on. */
typedef struct RuskodSteps {
  int length;                         /* 0..RUSKOD_MAX_STEPS */
  int steps[RUSKOD_MAX_STEPS];        /* the first `length` entries are used */
  int leaves_utf8;                    /* 1 when the chain leaves UTF-8 text (written as it is), 0 when it
                                       * leaves bytes read as CP866 (written as UTF-8 by meaning) */
  int written;                        /* 1 when -u writes the text as UTF-8: a chain was found, or none
                                       * and the single-byte text reads as CP866 (the empty chain then
                                       * writes it as CP866); 0 when -u leaves it as it is */
  char names[RUSKOD_STEP_NAMES_SIZE]; /* for example "utf8->lat win->alt"; "" for no step */
} RuskodSteps;

/* Finds the chain of steps for the text in `data` through UTF-8 and stores
 * it in `steps` (length 0 unless RUSKOD_CHAIN_FOUND is returned). As
 * ruskod_detect_chain, within the first RUSKOD_DETECT_LIMIT bytes: no byte
 * above 0x7F gives RUSKOD_NO_RUSSIAN_TEXT, a NUL followed by other bytes
 * RUSKOD_BINARY_DATA, a PDF or Latin single-byte text RUSKOD_NO_RUSSIAN_TEXT.
 * UTF-8 text is searched only when at least one in eight of its characters
 * above ASCII is a letter, and gives RUSKOD_UTF8_TEXT unless a chain is
 * taken; a single-byte text gives RUSKOD_NO_RECODING_NEEDED unless one is.
 * RUSKOD_INVALID_ARGUMENT for a null `steps`, a null `data` with a `length`,
 * or a depth outside 1..RUSKOD_MAX_DEPTH; RUSKOD_OUT_OF_MEMORY. */
RUSKOD_API RuskodResult ruskod_detect_through_utf8(const unsigned char* data, size_t length, int depth,
                                                   RuskodSteps* steps);

/* One class of chains through UTF-8, those of as many recodings and as many
 * UTF-8 steps as `steps` has, by the chain of it that the search kept, and its
 * score less 20 x (steps + 1). A plain record of fixed size; its layout is
 * part of version 1 from 1.2 on. */
typedef struct RuskodStepsCandidate {
  RuskodSteps steps; /* `written` is 1, as -u would write the text by any chain */
  int score;
} RuskodStepsCandidate;

/* Why ruskod_detect_through_utf8_explained chose what it did: the untouched
 * text's score and the kept chains of the classes with the best scores (see
 * docs/library.md, "Through UTF-8"). Every field is 0 (and `chosen` -1) when
 * the text was not searched. A plain record of fixed size owned by the caller;
 * its layout is part of version 1 from 1.2 on. */
typedef struct RuskodUtf8Explanation {
  int searched;        /* 1 when the chains were searched and the fields below hold */
  int sample_length;   /* characters of the untouched text's sample (a UTF-8 text's written in CP866) */
  int untouched_score; /* the untouched text's score, the one to beat */
  int chosen_score;    /* the chain returned's score, the untouched text's for no chain */
  int chosen;          /* the index in `candidates` of the chain returned, or -1 (also for no chain) */
  int count;           /* the entries of `candidates` used, 0..RUSKOD_EXPLAINED_CANDIDATES */
  RuskodStepsCandidate candidates[RUSKOD_EXPLAINED_CANDIDATES]; /* best score first; of equal ones the
                                                                 * shorter chain, then the first visited */
} RuskodUtf8Explanation;

/* ruskod_detect_through_utf8, telling why: returns the same result and stores
 * the same `steps` as ruskod_detect_through_utf8(data, length, depth, steps)
 * would, and fills `explanation`. `progress`, unless NULL, is called with
 * `context` as the search of the recodings from a single-byte text goes on,
 * as for ruskod_detect_explained. RUSKOD_INVALID_ARGUMENT for a null `steps`
 * or `explanation`, a null `data` with a `length`, or a depth out of range;
 * RUSKOD_OUT_OF_MEMORY. */
RUSKOD_API RuskodResult ruskod_detect_through_utf8_explained(const unsigned char* data, size_t length, int depth,
                                                             RuskodSteps* steps, RuskodUtf8Explanation* explanation,
                                                             RuskodProgress progress, void* context);

/* The name of step `id`, for example "utf8->win" or "koi->alt"; NULL for an
 * id outside 0..RUSKOD_STEP_COUNT - 1. */
RUSKOD_API const char* ruskod_step_name(int id);

/* The id of the step called `name`, or -1 when there is none (or `name` is NULL). */
RUSKOD_API int ruskod_step_id(const char* name);

/* The writing of a whole file by a chain of steps into UTF-8, block after
 * block, as -u writes it: the recodings before the chain's last UTF-8 step
 * by the fixed tables, byte for byte; each UTF-8 step carrying a sequence
 * that a block's end cuts into the next block; then, for a chain that leaves
 * UTF-8, the text as it is (checked to be UTF-8 to the end), and otherwise
 * the recodings after the last UTF-8 step by meaning, as ruskod's -u writes
 * a single-byte text. A caller-owned record of fixed size whose contents are
 * the library's own; its size is part of version 1 from 1.2 on. */
#define RUSKOD_UTF8_WRITER_WORDS 256
typedef struct RuskodUtf8Writer {
  unsigned long long opaque[RUSKOD_UTF8_WRITER_WORDS];
} RuskodUtf8Writer;

/* The room that the UTF-8 of a block of `length` bytes may need. */
#define RUSKOD_UTF8_WRITER_ROOM(length) (3 * ((size_t)(length) + 16))

/* Sets `writer` up for writing a file, from its first byte, by `steps` (as
 * ruskod_detect_through_utf8 stored them, `leaves_utf8` included) and
 * returns RUSKOD_OK; RUSKOD_INVALID_ARGUMENT for a null pointer, or a length
 * or a step out of range. */
RUSKOD_API RuskodResult ruskod_utf8_writer_start(RuskodUtf8Writer* writer, const RuskodSteps* steps);

/* Writes the next `length` bytes of the file, `last` nonzero for its last
 * block, as UTF-8 into `out` and stores their length in `*written`; `out_size`
 * must be at least RUSKOD_UTF8_WRITER_ROOM(length). Returns RUSKOD_OK; or
 * RUSKOD_DOES_NOT_FIT when a part of the file does not fit the chain (it is
 * not UTF-8 where a UTF-8 step reads it, holds a character the step's page
 * lacks, or ends inside a sequence), with `*offset` the offset in the file of
 * the first byte of the character that does not fit, `*written` 0 and the
 * writer of no further use; RUSKOD_OUTPUT_TOO_SMALL, with nothing written or
 * read, for a smaller `out_size`; RUSKOD_INVALID_ARGUMENT for a null `writer`,
 * `written` or `offset`, a writer that was not started or has failed, a null
 * `data` with a `length` or a null `out`; RUSKOD_OUT_OF_MEMORY. */
RUSKOD_API RuskodResult ruskod_utf8_writer_write(RuskodUtf8Writer* writer, const unsigned char* data,
                                                 size_t length, int last, unsigned char* out, size_t out_size,
                                                 size_t* written, unsigned long long* offset);

/* The name of recoding `id`, for example "koi->alt"; NULL for an id outside 0..11. */
RUSKOD_API const char* ruskod_recoding_name(int id);

/* The id of the recoding called `name`, or -1 when there is none (or `name` is NULL). */
RUSKOD_API int ruskod_recoding_id(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* RUSKOD_RUSKOD_H */
