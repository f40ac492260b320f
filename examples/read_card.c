/* Reads the first bytes of the two-wire memory card in a reader's contact slot.
 *
 *   read_card [PORT [DEVICE]]
 *
 * PORT is the serial port number (COM<PORT>, default 1). DEVICE, when given, names its serial
 * device (it is put into $BREVON_COM<PORT>); else $BREVON_COM<PORT> or brevon.ini says which. */
#define _POSIX_C_SOURCE 200809L /* setenv */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <brevon/caldrenix.h>

#define TIMEOUT_MS 2000
#define FIRST_BYTES 16

int main(int argc, char **argv) {
  int port = 1;
  if (argc > 3) {
    fprintf(stderr, "usage: %s [PORT [DEVICE]]\n", argv[0]);
    return 2;
  }
  if (argc > 1) {
    char *end = NULL;
    long value = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || value < 1 || value > 31) {
      fprintf(stderr, "%s: the port is a number from 1 to 31\n", argv[0]);
      return 2;
    }
    port = (int)value;
  }
  if (argc > 2) {
    char variable[32];
    snprintf(variable, sizeof variable, "BREVON_COM%d", port);
    if (setenv(variable, argv[2], 1) != 0) {
      perror("setenv");
      return 1;
    }
  }

  int handle = ICC_OpenChannel(0, port, 19200, 0);
  if (handle < 0) {
    char device[256];
    int error = brevon_last_open_error(port, device, (int)sizeof device);
    printf("cannot open COM%d: %s (%d)\n", port, brevon_open_strerror(handle), handle);
    if (error > 0) printf("  device %s: %s\n", device, strerror(error));
    return 1;
  }

  int status = 1;
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  int length = ICC_ATR_Syncronous(handle, atr, TIMEOUT_MS);
  if (length < 0) {
    printf("answer-to-reset failed: %s (%d)\n", brevon_strerror(length), length);
    goto close;
  }
  printf("answer-to-reset:");
  for (int i = 0; i < length; ++i) printf(" %02X", atr[i]);
  printf("\n");

  /* Room for the bytes and the two zero bytes the library writes behind them. */
  uint8_t data[FIRST_BYTES + 2];
  int read = ICC_2W_ReadMainMemory(handle, 0, FIRST_BYTES, data, TIMEOUT_MS);
  if (read <= 0) {
    printf("read failed: %s (%d)\n", brevon_strerror(read), read);
    goto close;
  }
  printf("first %d bytes:", read);
  for (int i = 0; i < read && i < FIRST_BYTES; ++i) printf(" %02X", data[i]);
  printf("\n");
  status = 0;

close:
  ICC_CloseChannel(handle);
  return status;
}
