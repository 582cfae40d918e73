/* A program using libruskod: finds the chain for a Russian text file and writes the text in CP866. */
#include <ruskod/ruskod.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s input output\n", argv[0]);
    return 2;
  }
  /* The library loaded must have the interface of the header compiled against. */
  if (atoi(ruskod_version()) != RUSKOD_VERSION_MAJOR) {
    fprintf(stderr, "libruskod %s loaded, %s expected\n", ruskod_version(), RUSKOD_VERSION_STRING);
    return 1;
  }

  static unsigned char text[1 << 20]; /* the first MiB of the file */
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  size_t length = fread(text, 1, sizeof text, in);
  fclose(in);

  RuskodChain chain;
  RuskodResult result = ruskod_detect_chain(text, length, RUSKOD_DEFAULT_DEPTH, &chain);
  if (result < 0) {
    fprintf(stderr, "%s: %s\n", argv[1], ruskod_result_name(result));
    return 1;
  }
  if (result == RUSKOD_CHAIN_FOUND) {
    printf("%s: %s: %s\n", argv[1], ruskod_result_name(result), chain.names); /* e.g. "koi->alt" */
  } else {
    printf("%s: %s\n", argv[1], ruskod_result_name(result)); /* e.g. "no recoding needed" */
  }

  /* The chain as one table of 128 bytes; an empty chain gives the identity. */
  RuskodTable table;
  if (ruskod_build_table(&chain, &table) != RUSKOD_OK ||
      ruskod_convert_buffer(text, length, &table) != RUSKOD_OK) {
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL || fwrite(text, 1, length, out) != length || fclose(out) != 0) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
