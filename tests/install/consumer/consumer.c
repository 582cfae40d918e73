/* A program of a user of the library: finds the chain for a file, prints it
 * and writes the converted file, through the installed header and archive. */
#include <ruskod/ruskod.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: consumer input output\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) return 2;
  static unsigned char data[1 << 16];
  size_t length = fread(data, 1, sizeof data, in);
  fclose(in);

  RuskodChain chain;
  RuskodResult result = ruskod_detect_chain(data, length, RUSKOD_DEFAULT_DEPTH, &chain);
  switch (result) {
    case RUSKOD_CHAIN_FOUND:
      printf("chain: %s\n", chain.names);
      break;
    case RUSKOD_NO_RECODING_NEEDED:
      printf("no recoding needed\n");
      break;
    case RUSKOD_NO_RUSSIAN_TEXT:
      printf("no Russian text\n");
      break;
    case RUSKOD_BINARY_DATA:
      printf("binary data\n");
      break;
    case RUSKOD_UTF8_TEXT:
      printf("UTF-8 text\n");
      break;
    default:
      printf("failed: %d\n", (int)result);
      return 1;
  }
  RuskodTable table;
  if (ruskod_build_table(&chain, &table) != RUSKOD_OK) return 1;
  ruskod_convert_buffer(data, length, &table);

  FILE* out = fopen(argv[2], "wb");
  if (out == NULL || fwrite(data, 1, length, out) != length || fclose(out) != 0) return 1;
  return 0;
}
