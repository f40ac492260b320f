// The log file and the channel trace: ICC_PutMsg, ICC_ShowMsg, ICC_TraceWin and what the link
// writes to a trace window (one trace file per port).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/link/link_fixture.h"

namespace linktest {
namespace {

constexpr int kTracePort = 40;  // a channel without serial port: it only carries a trace

// Reads the whole file into a string; a missing file gives an empty string, which the tests use to
// show that no trace was written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on newlines; a last line without a newline still counts, and a trailing newline adds no
// empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

class TraceTest : public LinkTest {
 protected:
  // Reads the trace file of any port in the fixture's folder, using the same name pattern as
  // TraceText.
  std::string PortTrace(int port) const {
    return ReadFile(folder_ + "/brevon-trace-COM" + std::to_string(port) + ".txt");
  }
  // Opens port 40 with baud 0 and flags 0, so there is no serial line, only a trace; the handle is
  // added to handles_ only when it is positive.
  int OpenTraceOnly(int address) {
    int h = ICC_OpenChannel(address, kTracePort, 0, 0);
    EXPECT_GT(h, 0);
    if (h > 0) handles_.push_back(h);
    return h;
  }
};

// Written each time a window opens and compared verbatim below.
const char* const kBanner =
    "=============================================================\n"
    "========  B R E V O N   D U A L   I N T E R F A C E  ========\n"
    "====                   Version 2.1                       ====\n"
    "=============================================================\n"
    "=============================================================\n";

TEST_F(TraceTest, PutMsgAppendsToTheLogWithOrWithoutAChannel) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // ICC_PutMsg writes logBREVON.txt in the current folder, so the test runs inside the fixture's
  // folder and changes back at the end.
  ASSERT_EQ(chdir(folder_.c_str()), 0) << "the log is written in the current folder";
  // As in LookupFailures, 0x10000 | 9 addresses COM9, where no channel is open; handle 0 below
  // finds no channel either.
  EXPECT_EQ(ICC_PutMsg(0x10000 | 9, "sem canal\n"), 0) << "no channel: the file's close result";
  EXPECT_EQ(ICC_PutMsg(0, "nem canal 0 "), 0);
  int h = OpenTraceOnly(0);
  EXPECT_EQ(ICC_PutMsg(h, "canal sem janela\n"), 0) << "nothing traced without a window";
  ICC_TraceWin(h, 1);
  // 16 is the length of "canal com janela", the value returned by the trace write once a window
  // exists.
  EXPECT_EQ(ICC_PutMsg(h, "canal com janela"), 16) << "the trace write's result";
  EXPECT_EQ(ICC_PutMsg(h, nullptr), 0);
  // The log receives every text, including the one sent while the channel had no window.
  EXPECT_EQ(ReadFile(folder_ + "/logBREVON.txt"), "sem canal\nnem canal 0 canal sem janela\ncanal com janela")
      << "appended as given, no line ends added";
  // In the trace the text stands on its own line: it follows the title's newline and the window
  // ends it with another.
  EXPECT_NE(PortTrace(kTracePort).find("\ncanal com janela\n"), std::string::npos);
  EXPECT_EQ(PortTrace(kTracePort).find("canal sem janela"), std::string::npos);
  ASSERT_EQ(chdir(cwd), 0);
}

// The link hands a window pieces of at most 139 characters; the window joins a text's pieces back
// into its one line.
TEST_F(TraceTest, LongTextsStayOneLine) {
  int h = OpenTraceOnly(0);
  ICC_TraceWin(h, 1);
  std::vector<std::string> texts;
  // The lengths sit around multiples of the 139-character piece size: 138/139/140 around one
  // piece, 278/279 around two, and 1000 needs eight pieces.
  for (size_t length : {1u, 138u, 139u, 140u, 278u, 279u, 300u, 1000u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    texts.push_back(text);
    ICC_PutMsg(h, text.c_str());
  }
  std::vector<std::string> lines = Lines(PortTrace(kTracePort));
  ASSERT_GE(lines.size(), texts.size());
  // Compares only the last lines, skipping the banner and title written when the window opened.
  std::vector<std::string> tail(lines.end() - static_cast<long>(texts.size()), lines.end());
  EXPECT_EQ(tail, texts);
}

TEST_F(TraceTest, TraceWinTwiceKeepsOneWindowAndRelabelsIt) {
  int h = OpenTraceOnly(0);
  EXPECT_EQ(ICC_TraceWin(h, 1), 0);
  EXPECT_EQ(ICC_TraceWin(h, 1), 0);
  // The title ends with the handle and the reader address; a second ICC_TraceWin appends
  // ";hnd=<handle>/<address>" for the reader that asked.
  const std::string title = "TRACE COM40  hnd=" + std::to_string(h) + ":0";
  const std::string second = title + ";hnd=" + std::to_string(h) + "/0";
  EXPECT_EQ(PortTrace(kTracePort), kBanner + title + "\n" + kBanner + second + "\n")
      << "the banner again, then the stored title with the new reader";
  // With no channel, ICC_TraceWin still returns 0.
  EXPECT_EQ(ICC_TraceWin(0x10000 | 41, 1), 0) << "no channel";
}

// Readers 0 and 1 share port 40's single window, so a level-0 request closes it only when it comes
// from the last reader left.
TEST_F(TraceTest, LevelZeroClosesOnlyTheLastReadersWindow) {
  int first = OpenTraceOnly(0);
  int second = OpenTraceOnly(1);
  ICC_TraceWin(first, 1);
  ICC_TraceWin(second, 1);
  EXPECT_NE(PortTrace(kTracePort).find(";hnd=" + std::to_string(second) + "/1\n"), std::string::npos);
  // The first reader is still open, so this level-0 request must leave the window in place.
  ICC_TraceWin(second, 0);
  ICC_PutMsg(first, "ainda aberta");
  EXPECT_NE(PortTrace(kTracePort).find("ainda aberta\n"), std::string::npos) << "two readers: level 0 changes nothing";
  // After this close, the first reader is the only one, so its level 0 closes the window.
  ICC_CloseChannel(second);
  ICC_TraceWin(first, 0);
  ICC_PutMsg(first, "fechada");
  EXPECT_EQ(PortTrace(kTracePort).find("fechada"), std::string::npos) << "the last reader closes the window";
  ICC_TraceWin(first, 1);
  ICC_PutMsg(first, "de novo");
  EXPECT_NE(PortTrace(kTracePort).find("de novo\n"), std::string::npos) << "and can open a new one";
}

TEST_F(TraceTest, ShowMsgSetsTheLevelWithoutOpeningAWindow) {
  int h = OpenTraceOnly(0);
  // On a live channel the result is nonzero; with no channel it is 0.
  EXPECT_NE(ICC_ShowMsg(h, 1), 0);
  EXPECT_EQ(ICC_ShowMsg(0x10000 | 41, 1), 0) << "no channel";
  ICC_PutMsg(h, "sem janela");
  // No window was ever opened, so no trace file exists and ReadFile gives an empty string.
  EXPECT_EQ(PortTrace(kTracePort), "") << "ICC_ShowMsg creates no window";
  ICC_TraceWin(h, 1);
  ICC_ShowMsg(h, 0);
  ICC_PutMsg(h, "silenciada");
  ICC_ShowMsg(h, 0x101);  // the low byte counts: 1
  ICC_PutMsg(h, "de volta");
  const std::string trace = PortTrace(kTracePort);
  EXPECT_EQ(trace.find("silenciada"), std::string::npos) << "level 0 silences the window";
  EXPECT_NE(trace.find("de volta\n"), std::string::npos) << "without closing it";
}

// Protocol steps show only with level bit 2; the written bytes at any level. Packet mode has no
// steps.
TEST_F(TraceTest, ProtocolStepsOnlyAtLevelsWithBitTwo) {
  struct Case {
    int flags;
    int level;
    bool steps;
  } cases[] = {
      {0, 1, false},
      {0, 5, false},
      {BREVON_FLAG_DLE, 1, false},
      {BREVON_FLAG_DLE, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flags ? "DLE" : "packet") + " mode, level " + std::to_string(c.level));
    // Deletes the trace file so that each case reads only the lines it produced.
    std::remove((folder_ + "/brevon-trace-COM" + std::to_string(kPort) + ".txt").c_str());
    int h = ICC_OpenChannel(0, kPort, 19200, c.flags);
    ASSERT_GT(h, 0);
    ICC_TraceWin(h, 1);
    // Level 5 has bit 2 set (4 + 1) and level 1 does not; only DLE mode at level 5 should show the
    // step tags.
    ICC_ShowMsg(h, c.level);
    Bytes answer;
    // Two bytes with a zero count byte fit a DLE frame; packet mode takes the same bytes.
    EXPECT_GE(Send(h, {0x04, 0x00}, &answer), 0);
    ICC_CloseChannel(h);
    const std::string trace = TraceText();
    // The written-bytes dump appears in every case, whatever the mode and level.
    EXPECT_NE(trace.find(" =>  "), std::string::npos) << "the written bytes\n" << trace;
    for (const char* step : {"<STX_SENT>", "<DLE_REC>", "DLE_REC<1>", "STX_REC<1>", "DLE_SENT<1>", "DLE_SENT<2>"})
      EXPECT_EQ(trace.find(step) != std::string::npos, c.steps) << step << "\n" << trace;
  }
}

// Written bytes: "<tag> => " then " XX" per byte; a line that reaches 80 characters is written and
// the next starts with three spaces.
TEST_F(TraceTest, WrittenBytesAreDumpedInEightyCharacterLines) {
  int h = Open(0, 0);
  ICC_TraceWin(h, 1);
  Bytes payload = {0x7E, 0x30, 0x04};
  // Fifty bytes go out: 7E 30 04 followed by 47 bytes of 5A.
  payload.resize(0x32, 0x5A);  // the line test: 50 bytes out, a few back
  Bytes answer;
  ASSERT_EQ(Send(h, payload, &answer), 0);
  std::vector<std::string> dump;
  for (const std::string& line : Lines(TraceText()))
    if (line.rfind(" => ", 0) == 0 || line.rfind("   ", 0) == 0) dump.push_back(line);
  // The link writes 55 bytes for this request, five more than the payload, split into lines of 26
  // + 26 + 3 bytes.
  ASSERT_EQ(dump.size(), 3u) << TraceText();  // 55 bytes: 26 + 26 + 3
  EXPECT_EQ(dump[0].substr(0, 18), " =>  80 00 7F 00 3");
  // 4 + 26 x 3 and 3 + 26 x 3 characters: each line ends with the byte that reached 80.
  const size_t sizes[] = {82, 81, 12};
  for (size_t i = 0; i < dump.size(); ++i) {
    EXPECT_EQ(dump[i].size(), sizes[i]) << dump[i];
    if (i > 0) {
      // Four spaces: the three continuation spaces plus the space that precedes each byte.
      EXPECT_EQ(dump[i].substr(0, 4), "    ") << "continued with three spaces";
    }
  }
  EXPECT_EQ(dump[2], "    5A 5A 5A");
}

// Opting in with $BREVON_TRACE_DETAIL when the window opens: every line starts with the time of
// day, and packet-mode answers are dumped as they arrive. Without it, neither appears.
TEST_F(TraceTest, DetailAddsTimestampsAndReceivedFramesOnlyWhenAskedFor) {
  for (bool detail : {false, true}) {
    SCOPED_TRACE(detail);
    // The variable is unset right after ICC_TraceWin, so detail mode depends only on its value
    // when the window opens.
    if (detail) setenv("BREVON_TRACE_DETAIL", "1", 1);
    int h = Open(0, 0);
    ICC_TraceWin(h, 1);
    unsetenv("BREVON_TRACE_DETAIL");
    Bytes answer;
    ASSERT_EQ(Send(h, {0x04}, &answer), 0);
    ICC_CloseChannel(h);
    handles_.clear();
    const std::string trace = TraceText();
    // Deletes the trace file so the second round reads only its own lines.
    std::filesystem::remove(folder_ + "/brevon-trace-COM" + std::to_string(kPort) + ".txt");
    // `stamped` must hold on every line, so it starts true; `received` needs a single "<= " line,
    // so it starts false.
    bool stamped = true, received = false;
    for (const std::string& line : Lines(trace)) {
      // Checks the shape "hh:mm:ss.mmm " by the separator positions only, not by the digits.
      const bool hasTime = line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ';
      stamped = stamped && hasTime;
      received = received || line.find("<= ") != std::string::npos;
    }
    EXPECT_EQ(stamped, detail) << trace;
    EXPECT_EQ(received, detail) << trace;
  }
}

// Texts from several threads land whole, each on its own line.
TEST_F(TraceTest, ConcurrentWritersNeverInterleave) {
  int h = OpenTraceOnly(0);
  ICC_TraceWin(h, 1);
  constexpr int kThreads = 4, kTexts = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([h, t] {
      // Each thread writes 300 copies of its own letter; 300 characters take three pieces (139 +
      // 139 + 22), which must not interleave with another thread's pieces.
      const std::string text(300, static_cast<char>('A' + t));
      for (int i = 0; i < kTexts; ++i) ICC_PutMsg(h, text.c_str());
    });
  }
  for (std::thread& w : writers) w.join();
  int whole = 0;
  for (const std::string& line : Lines(PortTrace(kTracePort))) {
    // Lines of another length that contain '=' are the banner and title lines.
    if (line.size() != 300 && line.find('=') != std::string::npos) continue;  // banner and title
    ASSERT_EQ(line.size(), 300u) << line;
    // A whole line is one thread's letter repeated 300 times.
    EXPECT_EQ(std::count(line.begin(), line.end(), line[0]), 300) << line;
    ++whole;
  }
  // 4 threads times 50 texts gives 200 whole lines.
  EXPECT_EQ(whole, kThreads * kTexts);
}

}  // namespace
}  // namespace linktest
