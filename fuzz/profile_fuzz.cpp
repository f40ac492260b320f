// The brevon.ini reader on any file, and the link's use of it: the port and baud rate an open
// takes from the file when it is given neither.
//
// The input is the file. After reading the keys the link reads, it checks what users of a profile
// file rely on: a key written reads back as written, and a write keeps every other key as it was.
// Then the link opens a channel from the file; every serial port's device is named by
// $BREVON_COM<n> as a path that does not exist, so no device is ever touched.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/require.h"
#include "fuzz/scratch_folder.h"
#include "link/brevon.h"
#include "platform/profile_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int port = 1; port <= 64; ++port) {
    const std::string name = "BREVON_COM" + std::to_string(port);
    setenv(name.c_str(), "/nonexistent/brevon-fuzz-port", 1);
  }
  setenv("BREVON_INI", (fuzz::ScratchFolder() + "/brevon.ini").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/brevon.ini";
  fuzz::WriteWholeFile(path, data, size);

  const std::optional<std::string> baud = platform::ReadProfileString(path, "Communication", "BaudRate");
  const std::optional<std::string> device = platform::ReadProfileString(path, "Ports", "COM1");

  if (platform::WriteProfileString(path, "Communication", "SCcom", "COM7")) {
    FUZZ_REQUIRE(platform::ReadProfileString(path, "Communication", "SCcom") == "COM7");
    FUZZ_REQUIRE(platform::ReadProfileString(path, "Communication", "BaudRate") == baud);
    FUZZ_REQUIRE(platform::ReadProfileString(path, "Ports", "COM1") == device);
  }

  // The link reads "SCcom" and "BaudRate" from the file as it was (and writes their defaults
  // when they are missing).
  fuzz::WriteWholeFile(path, data, size);
  const int handle = ICC_OpenChannel(0, 0, 0, 0);
  if (handle > 0) ICC_CloseChannel(handle);
  return 0;
}
