#include "app/signals.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/savequeue.h"
#include "tests/support/testenv.h"

namespace {

// Whether the signal waits, undelivered, for the process (two standard signals of one number
// sent before the first is delivered count once).
bool SignalPending(pid_t pid, int sig) {
  std::istringstream status(testenv::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  uint64_t pending = 0;
  while (std::getline(status, line)) {
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
      pending |= std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return (pending >> (sig - 1)) & 1;
}

// Runs body in a child process with the handlers installed; returns the child's wait status.
// SIGALRM is one of the fatal signals, so a handler that hangs is ended by the alarm (and its
// report then lacks the closing lines).
int RunChild(void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    xSysInit();
    alarm(20);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string CountsFile() { return testenv::InstallRoot() + "/zquser/signalcounts.txt"; }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::TruncateGameLog();
    unlink(CountsFile().c_str());
  }
};

void TouchBadAddress() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

TEST_F(SignalTest, SegmentationFaultWritesTheReportAndExits255) {
  int status = RunChild(TouchBadAddress);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find(" Received FATAL signal SIGSEGV (11)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("si_signo: 11    si_code: SEGV_MAPERR   si_errno: 0\n"), std::string::npos);
  EXPECT_NE(log.find("si_addr:   0x10\n"), std::string::npos);
  EXPECT_NE(log.find("General Registers:\n"), std::string::npos);
#if defined(__x86_64__)
  EXPECT_EQ(Count(log, ": \t"), 23u);  // 21 general registers, OLDMASK and CR2
  EXPECT_NE(log.find("\t    RIP: 0x"), std::string::npos);
  EXPECT_NE(log.find("\t    CR2: 0x10\n"), std::string::npos);
#endif
  size_t trace = log.find("############ STACK TRACE ############\n");
  size_t end = log.find("########## END STACK TRACE ##########\n");
  ASSERT_NE(trace, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(trace, end);
  EXPECT_GT(Count(log.substr(trace, end - trace), "\n"), 2u);  // at least the faulting frame
  EXPECT_NE(log.find("Program exiting...\n"), std::string::npos);
  EXPECT_EQ(Count(log, std::string(53, '*') + "\n"), 3u);
  // Every message carries the game log's time prefix ("Mon Dec 14 05:16:12 2026: ").
  std::istringstream lines(log);
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 26 || line.compare(24, std::string::npos, ": Program exiting...") != 0)
      continue;
    char day[4], month[4];
    int mday, hour, minute, second, year;
    found = sscanf(line.c_str(), "%3s %3s %d %d:%d:%d %d: ", day, month, &mday, &hour, &minute,
                   &second, &year) == 7 &&
            line[2] != ' ' && line[19] == ' ';
  }
  EXPECT_TRUE(found);
  // The event waits in the counts file for the next start.
  EXPECT_EQ(testenv::ReadFile(CountsFile()), "E");
}

void FaultInsideTheLog() {
  // The fault happens while the game log's lock is held: the report must not wait for it.
  volatile uintptr_t address = 16;
  GameLog("%s", reinterpret_cast<const char*>(address));
}

TEST_F(SignalTest, FaultWhileTheLogIsLockedStillReports) {
  int status = RunChild(FaultInsideTheLog);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find(" Received FATAL signal SIGSEGV (11)"), std::string::npos);
  EXPECT_NE(log.find("Program exiting..."), std::string::npos);
  EXPECT_EQ(log.find("SIGALRM"), std::string::npos);
}

// Termination requests are noted (for the frame loop to stop through the shutdown) and logged,
// not reported as faults.
TEST_F(SignalTest, TerminationRequestIsNotedNotAFault) {
  struct Case {
    int sig;
    const char* banner;
  } cases[] = {{SIGTERM, " Received termination request SIGTERM (15)\n"},
               {SIGINT, " Received termination request SIGINT (2)\n"},
               {SIGHUP, " Received termination request SIGHUP (1)\n"}};
  for (const Case& c : cases) {
    testenv::TruncateGameLog();
    static int sig;
    sig = c.sig;
    int status = RunChild([] {
      raise(sig);
      if (SignalStopRequested() != sig) _exit(3);
      raise(sig);  // noted while stopping, and ignored
      if (SignalStopRequested() != sig) _exit(4);
      _exit(5);
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.sig;
    EXPECT_EQ(WEXITSTATUS(status), 5) << c.sig;
    std::string log = testenv::ReadGameLog();
    EXPECT_NE(log.find(c.banner), std::string::npos) << log;
    EXPECT_NE(log.find(") while stopping: ignored\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" Received FATAL signal "), std::string::npos) << log;
  }
}

// The save a stopping child has queued is slow (each step of the file's save takes 30 ms).
std::string StopSavePath() { return testenv::InstallRoot() + "/zquser/stopsave.bin"; }
std::string StopSaveText() { return std::string(1 << 16, 'q'); }
void SlowSaveStep(int, const char*) { usleep(30000); }

int gReadyFd = -1;  // the child writes a byte here once its handlers are in and its save is queued

void QueueSlowSave() {
  FileSetSaveStepHook(SlowSaveStep);
  static std::string text = StopSaveText();
  static std::string path = StopSavePath();
  SaveRequest r;
  memset(&r, 0, sizeof r);
  r.category = "USER_DIR";
  r.paths[0] = path.c_str();
  r.pathCount = 1;
  r.payload = text.data();
  r.payloadLength = static_cast<int>(text.size());
  if (SaveQueue_Submit(&r) != 0) _exit(2);
  if (write(gReadyFd, "r", 1) != 1) _exit(2);
}

void WaitForStopRequest() {
  while (!SignalStopRequested()) usleep(100);
}

// A shell's timed stop sends its request twice (to the program, then to its process group); a
// request that comes while the program stops must not cut the queued saves short. A third one
// ends a stop that hangs, still after the saves.
TEST_F(SignalTest, RepeatedTerminationRequestsLeaveTheQueuedSaveWhole) {
  struct Case {
    int requests;
    void (*body)();
  } cases[] = {
      {2,
       [] {
         QueueSlowSave();
         WaitForStopRequest();
         SaveQueue_Shutdown(0);
         SignalLogStopped(SignalStopRequested(), SIGNAL_FATAL_EXIT);
         _exit(SIGNAL_FATAL_EXIT);
       }},
      {3,
       [] {
         QueueSlowSave();
         WaitForStopRequest();
         for (;;) pause();  // the shutdown hangs
       }},
  };
  for (const Case& c : cases) {
    testenv::TruncateGameLog();
    unlink(StopSavePath().c_str());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    gReadyFd = ready[1];
    pid_t pid = fork();
    if (pid == 0) {
      xSysInit();
      alarm(20);
      c.body();
      _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(10000);  // the save is under way
    for (int i = 0; i < c.requests; i++) {
      kill(pid, SIGTERM);
      usleep(1000);
      // A loaded machine may not have run the child yet: each request is delivered before the
      // next is sent, so none of them merges with the one before.
      for (int k = 0; k < 2000 && SignalPending(pid, SIGTERM); k++) usleep(1000);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.requests << " signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), SIGNAL_FATAL_EXIT) << c.requests;
    EXPECT_EQ(testenv::ReadFile(StopSavePath()), StopSaveText()) << c.requests;
    std::string log = testenv::ReadGameLog();
    EXPECT_EQ(log.find(" Received FATAL signal "), std::string::npos) << log;
    const std::string last = "Program stopped by SIGTERM (15), exit status 255\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
  }
}

TEST(Signals, CodesAreDecodedForTheSignalThatCame) {
  EXPECT_STREQ("SEGV_ACCERR", SignalCodeName(SIGSEGV, SEGV_ACCERR));
  EXPECT_STREQ("BUS_ADRERR", SignalCodeName(SIGBUS, BUS_ADRERR));
  EXPECT_STREQ("FPE_INTDIV", SignalCodeName(SIGFPE, FPE_INTDIV));
  EXPECT_STREQ("ILL_ILLOPC", SignalCodeName(SIGILL, ILL_ILLOPC));
  EXPECT_STREQ("SI_USER", SignalCodeName(SIGTERM, SI_USER));
  EXPECT_STREQ("SI_TKILL", SignalCodeName(SIGSEGV, SI_TKILL));
  EXPECT_EQ(nullptr, SignalCodeName(SIGTERM, 2));
}

// Two threads fault at once: the second waits for the first one's report, which is written
// whole.
void FaultOnTwoThreads() {
  static std::atomic<int> go{0};
  std::thread other([] {
    while (!go.load()) {
    }
    // Signalled while the main thread's report is being written.
    std::string path = testenv::GameLogPath();
    for (;;) {
      FILE* f = fopen(path.c_str(), "r");
      char buf[4096];
      size_t n = f ? fread(buf, 1, sizeof buf - 1, f) : 0;
      if (f) fclose(f);
      buf[n] = 0;
      if (strstr(buf, "FATAL")) break;
    }
    raise(SIGBUS);
  });
  other.detach();
  go = 1;
  TouchBadAddress();
}

TEST_F(SignalTest, SecondThreadFaultingDuringTheReportWaitsForIt) {
  for (int round = 0; round < 5; round++) {
    testenv::TruncateGameLog();
    int status = RunChild(FaultOnTwoThreads);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    std::string log = testenv::ReadGameLog();
    EXPECT_EQ(Count(log, " Received FATAL signal "), 1u) << log;
    EXPECT_NE(log.find("########## END STACK TRACE ##########\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Program exiting...\n"), std::string::npos) << log;
  }
}

TEST_F(SignalTest, JobControlSignalIsReportedAndTheProgramGoesOn) {
  int status = RunChild([] {
    raise(SIGTSTP);
    raise(SIGTTOU);
    _exit(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find(" Received potentially NON-FATAL signal SIGTSTP (20)"), std::string::npos);
  EXPECT_NE(log.find(" Received potentially NON-FATAL signal SIGTTOU (22)"), std::string::npos);
  EXPECT_EQ(Count(log, "Program attempting to continue...\n"), 2u);
  EXPECT_EQ(testenv::ReadFile(CountsFile()), "TT");
}

TEST_F(SignalTest, ClosedPipeIsAWriteErrorNotAnEnd) {
  int status = RunChild([] {
    int fds[2];
    if (pipe(fds) != 0) _exit(1);
    close(fds[0]);
    ssize_t n = write(fds[1], "x", 1);
    _exit(n < 0 && errno == EPIPE ? 9 : 2);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(testenv::ReadGameLog().find("SIGPIPE"), std::string::npos);
}

TEST_F(SignalTest, PendingCountsWaitForTheAudit) {
  testenv::WriteFile(CountsFile(), "ETE");
  // No "system" audit is defined yet: the counts are kept for a later start.
  EXPECT_EQ(SignalApplyPendingCounts(), -1);
  EXPECT_EQ(testenv::ReadFile(CountsFile()), "ETE");
  unlink(CountsFile().c_str());
  EXPECT_EQ(SignalApplyPendingCounts(), 0);
}

TEST(Signals, Names) {
  struct {
    int sig;
    const char* name;
  } cases[] = {{1, "SIGHUP"},
               {11, "SIGSEGV"},
               {13, "SIGPIPE"},
               {29, "SIGPOLL"},
               {31, "SIGSYS"},
               {9, "<unknown SIG #9>"},
               {99, "<unknown SIG #99>"},
               {-4, "<unknown SIG #-4>"}};
  for (auto& c : cases) {
    char buf[32];
    EXPECT_EQ(SignalName(c.sig, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, c.name);
  }
  char small[5];
  SignalName(11, small, sizeof small);
  EXPECT_STREQ(small, "SIGS");
  EXPECT_EQ(SignalName(11, nullptr, 8), -1);
}

TEST(Signals, SystemInformation) {
  testenv::TempDir dir;
  struct {
    std::string text;
    float mhz;
  } cases[] = {
      {"processor\t: 0\nvendor_id\t: Some\ncpu MHz\t\t: 2400.125\ncache size : 1 KB\n", 2400.125f},
      {"processor\t: 0\nflags : none\n", 0.0f},
      {std::string(300, 'x') + "\ncpu MHz : 99\n", 0.0f},  // only the first 255 bytes are read
  };
  for (auto& c : cases) {
    testenv::WriteFile(dir / "cpuinfo", c.text);
    SysSetCpuInfoPath((dir / "cpuinfo").c_str());
    EXPECT_FLOAT_EQ(xSysGetCpuMHz(), c.mhz);
  }
  SysSetCpuInfoPath((dir / "missing").c_str());
  EXPECT_EQ(xSysGetCpuMHz(), 0.0f);
  SysSetCpuInfoPath(nullptr);

  char text[16];
  int numeric = 5;
  for (int kind : {1, 2}) {
    EXPECT_EQ(SysGetPlatformInfo(kind, text, sizeof text, &numeric), 0);
    EXPECT_STREQ(text, "0.1");
    EXPECT_EQ(numeric, 0);
  }
  EXPECT_EQ(SysGetPlatformInfo(3, text, sizeof text, &numeric), 0);
  EXPECT_STREQ(text, "0");
  EXPECT_EQ(SysGetPlatformInfo(3, nullptr, 0, &numeric), -1);
  strcpy(text, "keep");
  EXPECT_EQ(SysGetPlatformInfo(4, text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(SysGetPlatformInfo(9, text, sizeof text, &numeric), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(xSysGetPlatformId(), 0);
}

}  // namespace
