/*
 * Tests the profile-file helpers: reading and writing keys in sections of a text file, choosing
 * the file's location from the environment, and opening private files for appending. Each test
 * gets a fresh temporary folder, and the profile path sits one missing subfolder deep, so the
 * first write must create that folder.
 */
#include "platform/profile_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/private_file.h"

namespace platform {
namespace {

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/profile-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    path_ = folder_ + "/sub/brevon.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Contents() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string folder_, path_;
};

TEST_F(ProfileFileTest, MissingFileReadsAsMissingKeys) {
  // A missing file reads as a missing key rather than an error.
  EXPECT_FALSE(ReadProfileString(path_, "Communication", "SCcom").has_value());
}

// Sections and keys match regardless of case. The fourth write replaces SCcom in place and keeps
// the first spelling of both the section and the key. A new key goes at the end of its section,
// and a key is not found in another section.
TEST_F(ProfileFileTest, WriteCreatesFolderAndKeepsOtherLines) {
  ASSERT_TRUE(WriteProfileString(path_, "Communication", "SCcom", "COM1"));
  ASSERT_TRUE(WriteProfileString(path_, "Ports", "COM1", "/dev/pts/9"));
  ASSERT_TRUE(WriteProfileString(path_, "communication", "BaudRate", "19200"));
  ASSERT_TRUE(WriteProfileString(path_, "COMMUNICATION", "sccom", "COM3"));
  EXPECT_EQ(Contents(), "[Communication]\nSCcom=COM3\nBaudRate=19200\n[Ports]\nCOM1=/dev/pts/9\n");
  EXPECT_EQ(ReadProfileString(path_, "Ports", "com1"), "/dev/pts/9");
  EXPECT_EQ(ReadProfileString(path_, "communication", "BAUDRATE"), "19200");
  EXPECT_FALSE(ReadProfileString(path_, "Ports", "BaudRate").has_value());
}

// Order of precedence: the INI variable as the full path, then XDG_CONFIG_HOME plus the file name,
// then the .config folder under HOME.
TEST_F(ProfileFileTest, PathFollowsTheEnvironment) {
  setenv("BREVON_INI", "/x/y.ini", 1);
  EXPECT_EQ(ProfilePath(), "/x/y.ini");
  unsetenv("BREVON_INI");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(ProfilePath(), "/cfg/brevon.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(ProfilePath(), "/home/u/.config/brevon.ini");
}

// Lines starting with ';' and blank lines are skipped while searching for keys.
TEST_F(ProfileFileTest, CommentLinesOfTheDocumentedExampleAreSkipped) {
  std::filesystem::create_directories(folder_ + "/sub");
  std::ofstream(path_) << "[Communication]\n"
                          "; the port used when a caller passes port 0\n"
                          "SCcom=COM1\n"
                          "; the baud rate used when a caller passes 0\n"
                          "BaudRate=19200\n"
                          "\n"
                          "[Ports]\n"
                          "COM1=/dev/ttyUSB0\n";
  EXPECT_EQ(ReadProfileString(path_, "Communication", "SCcom"), "COM1");
  EXPECT_EQ(ReadProfileString(path_, "communication", "baudrate"), "19200");
  EXPECT_EQ(ReadProfileString(path_, "Ports", "COM1"), "/dev/ttyUSB0");
}

// The created file's permission bits must be exactly 0600. Opening a symbolic link returns
// nullptr, and the link's target is not created.
TEST_F(ProfileFileTest, PrivateFilesAreTheOwnersAndNeverFollowALink) {
  const std::string log = folder_ + "/log.txt";
  FILE* file = OpenPrivateAppend(log.c_str());
  ASSERT_NE(file, nullptr);
  std::fputs("line\n", file);
  std::fclose(file);
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a trace holds keys in clear";

  const std::string target = folder_ + "/elsewhere.txt";
  const std::string link = folder_ + "/link.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(OpenPrivateAppend(link.c_str()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing written through the link";
}

}  // namespace
}  // namespace platform
