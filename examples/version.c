/* Prints the version of the link library this program was built against and the one it loaded. */
#include <stdio.h>
#include <string.h>

#include <brevon/brevon.h>

int main(void) {
  const char *loaded = brevon_version();
  printf("built against brevon %s, loaded %s\n", BREVON_VERSION_STRING, loaded);
  return strcmp(loaded, BREVON_VERSION_STRING) == 0 ? 0 : 1;
}
