// Files the link writes for a person to read (the log and the trace files). A trace holds every
// byte sent to a reader, keys and codes included, so these files are private to their owner.
#pragma once
#include <cstdio>

namespace platform {

// Opens `path` for appending: created with mode 0600 when missing, never opened through a
// symbolic link (the last path component), close-on-exec. Null when it cannot be opened.
FILE* OpenPrivateAppend(const char* path);

}  // namespace platform
