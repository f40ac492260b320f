/*
 * Opens files for appending with owner-only permissions, refusing a symbolic link as the final
 * path component.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

FILE* OpenPrivateAppend(const char* path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "a");
  if (!file) ::close(fd);
  return file;
}

}  // namespace platform
