/*
 * Fills the buffer with getrandom, looping until every byte is written, because a call may return
 * fewer bytes than requested or be interrupted by a signal.
 */
#include "cards/crypto/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace caldrenix {

bool FillRandomBytes(uint8_t* out, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(out + filled, count - filled, 0);
    if (got < 0) {
      // An interrupted call is retried from the current offset, so bytes already filled are kept.
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace caldrenix
