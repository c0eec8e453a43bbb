/*
 * Turns caught signals into reports in the game log, and decides whether the process ends, shuts
 * down in order or carries on. xSysInit prepares what the handlers read (log path, UTC offset,
 * counts descriptor, loaded unwinder), then binds the signals in kHandlers to a fatal, termination
 * or trap handler. Handlers build their text in a SafeLine on the stack and send it with write(),
 * because the interrupted code may hold the locks of stdio or malloc. Fatal and trap events also
 * leave a byte in the counts file, which SignalApplyPendingCounts later adds to the "system"
 * audit. Processor and platform queries follow at the end.
 */
#include "app/signals.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/savequeue.h"
#include "core/strcopy.h"
#include "core/strformat.h"
#include "stores/health.h"

enum { SIGNAL_PATH_MAX = 512 };

// Prepared by xSysInit, before any handler is installed, and only read by the handlers.
static char gReportLogPath[SIGNAL_PATH_MAX];
static char gCountsPath[SIGNAL_PATH_MAX];
// Stays -1 until xSysInit opens the counts file; while it is negative, CountEvent records nothing.
static int gCountsFd = -1;
// Kept as a plain number because localtime_r may take locks and so must not run in a handler. A
// daylight-saving change during the run is not followed.
static long gUtcOffset;                    // seconds east of UTC when the handlers were installed
// 0 means that no thread has claimed the report. Once claimed it is never released, since the
// claiming thread ends the process.
static std::atomic<long> gFatalThread{0};  // the thread writing the fatal report
// Holds the first request only; later ones are counted in gExtraRequests, so the closing log line
// names the signal that began the stop.
static volatile sig_atomic_t gStopSignal;  // the termination request noted, or 0
static char gCpuInfoPath[SIGNAL_PATH_MAX] = "/proc/cpuinfo";

static const char kCountsFileName[] = "signalcounts.txt";
static const char kStars[] = "*****************************************************\n";

// ---- Async-signal-safe text output ----

// A line under construction: fixed storage, written with one write() per message.
struct SafeLine {
  int fd;
  size_t len;
  char buf[1024];
};

// Sends the whole buffer, going on after a partial write and retrying when a signal interrupts it.
// Any other failure drops the rest, as a handler has nowhere to report it. The length is reset in
// either case, which guarantees SafeChar a free slot after a flush.
static void SafeFlush(SafeLine* l) {
  size_t off = 0;
  while (off < l->len) {
    ssize_t n = write(l->fd, l->buf + off, l->len - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  l->len = 0;
}

// A full buffer is flushed before the character is stored, so text longer than the buffer is split
// over several writes rather than cut.
static void SafeChar(SafeLine* l, char c) {
  if (l->len == sizeof l->buf) SafeFlush(l);
  l->buf[l->len++] = c;
}

static void SafeStr(SafeLine* l, const char* s) {
  if (!s) s = "(null)";
  while (*s) SafeChar(l, *s++);
}

// Right-aligns the text by putting spaces in front; text of the full width or longer is written
// whole.
static void SafePadStr(SafeLine* l, const char* s, size_t width) {
  size_t n = strlen(s);
  for (; n < width; n++) SafeChar(l, ' ');
  SafeStr(l, s);
}

// Collects the digits from the lowest up in tmp, then sends them in reverse. The do loop gives "0"
// for zero, and minDigits adds leading zeros: 7 in base 10 with 2 digits becomes "07". A 64-bit
// value needs at most 20 decimal digits, so tmp has room for bases 10 and 16.
static void SafeUnsigned(SafeLine* l, unsigned long long v, unsigned base, bool upper,
                         int minDigits) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[32];
  int n = 0;
  do {
    tmp[n++] = digits[v % base];
    v /= base;
  } while (v);
  while (n < minDigits) tmp[n++] = '0';
  while (n) SafeChar(l, tmp[--n]);
}

static void SafeSigned(SafeLine* l, long long v) {
  if (v < 0) {
    SafeChar(l, '-');
    // Subtracting in unsigned arithmetic gives the right magnitude even for the smallest long
    // long, whose negation would overflow as a signed value.
    SafeUnsigned(l, 0ull - static_cast<unsigned long long>(v), 10, false, 1);
  } else {
    SafeUnsigned(l, static_cast<unsigned long long>(v), 10, false, 1);
  }
}

static void SafePtr(SafeLine* l, const void* p) {
  if (!p) {
    SafeStr(l, "(nil)");
    return;
  }
  SafeStr(l, "0x");
  SafeUnsigned(l, reinterpret_cast<uintptr_t>(p), 16, false, 1);
}

// The game log's prefix: the local time as asctime writes it, with ": " for its newline.
static void SafeTimePrefix(SafeLine* l) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct timespec ts;
  // Without a clock reading the line simply goes out with no time prefix.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return;
  struct tm t;
  // The offset is added before the split, so the UTC calendar fields come out as local time. For
  // example, an offset of 3600 turns 23:30 UTC into 00:30 of the next day.
  DateSplitSeconds(static_cast<long long>(ts.tv_sec) + gUtcOffset, &t);
  // The names are packed three letters each, so weekday 3 starts at offset 9 and gives "Wed".
  for (int i = 0; i < 3; i++) SafeChar(l, kDays[t.tm_wday * 3 + i]);
  SafeChar(l, ' ');
  for (int i = 0; i < 3; i++) SafeChar(l, kMonths[t.tm_mon * 3 + i]);
  SafeChar(l, ' ');
  // A one-digit day is padded with a space, not a zero, to keep the column width of asctime.
  if (t.tm_mday < 10) SafeChar(l, ' ');
  SafeUnsigned(l, static_cast<unsigned>(t.tm_mday), 10, false, 1);
  SafeChar(l, ' ');
  SafeUnsigned(l, static_cast<unsigned>(t.tm_hour), 10, false, 2);
  SafeChar(l, ':');
  SafeUnsigned(l, static_cast<unsigned>(t.tm_min), 10, false, 2);
  SafeChar(l, ':');
  SafeUnsigned(l, static_cast<unsigned>(t.tm_sec), 10, false, 2);
  SafeChar(l, ' ');
  SafeSigned(l, t.tm_year + 1900);
  SafeStr(l, ": ");
}

static void SafeBegin(SafeLine* l, int fd) {
  l->fd = fd;
  l->len = 0;
  SafeTimePrefix(l);
}

static void SafeMessage(int fd, const char* text) {
  SafeLine l;
  SafeBegin(&l, fd);
  SafeStr(&l, text);
  SafeFlush(&l);
}

// The game log, opened afresh (open is async-signal-safe); standard error when it cannot be.
static int ReportOpen() {
  if (gReportLogPath[0]) {
    int fd = FileOpenAppend(gReportLogPath, 0);  // open, fstat and fchmod: async-signal-safe
    if (fd >= 0) return fd;
  }
  return STDERR_FILENO;
}

static void ReportClose(int fd) {
  // Standard error is only borrowed when the log cannot be opened, so it must stay open for the
  // rest of the process.
  if (fd != STDERR_FILENO) close(fd);
}

// Records an event as one byte, 'E' for a fatal signal or 'T' for a trap. The audit itself cannot
// be updated inside a handler, so SignalApplyPendingCounts tallies these bytes later.
static void CountEvent(char kind) {
  if (gCountsFd >= 0) {
    ssize_t n;
    do {
      n = write(gCountsFd, &kind, 1);
    } while (n < 0 && errno == EINTR);
  }
}

// ---- Names ----

struct SignalNameRow {
  int sig;
  const char* name;
};

// Literal numbers in the Linux x86 numbering; a signal not listed here, such as 9, is shown as
// "<unknown SIG #9>".
static const SignalNameRow kSignalNames[] = {
    {1, "SIGHUP"},   {2, "SIGINT"},   {3, "SIGQUIT"},  {4, "SIGILL"},   {5, "SIGTRAP"},
    {6, "SIGABRT"},  {7, "SIGBUS"},   {8, "SIGFPE"},   {10, "SIGUSR1"}, {11, "SIGSEGV"},
    {12, "SIGUSR2"}, {13, "SIGPIPE"}, {14, "SIGALRM"}, {15, "SIGTERM"}, {17, "SIGCHLD"},
    {20, "SIGTSTP"}, {21, "SIGTTIN"}, {22, "SIGTTOU"}, {23, "SIGURG"},  {27, "SIGPROF"},
    {29, "SIGPOLL"}, {31, "SIGSYS"},
};

int SignalName(int sig, char* buffer, int size) {
  if (!buffer) return -1;
  if (size <= 0) return 0;
  SafeLine l;
  // The line serves only as a formatting buffer here. The longest possible text, the unknown form
  // with an 11-character number, is 26 characters, so SafeChar never flushes to this invalid
  // descriptor.
  l.fd = -1;
  l.len = 0;
  const char* name = nullptr;
  for (const SignalNameRow& row : kSignalNames) {
    if (row.sig == sig) name = row.name;
  }
  if (name) {
    SafeStr(&l, name);
  } else {
    SafeStr(&l, "<unknown SIG #");
    SafeSigned(&l, sig);
    SafeChar(&l, '>');
  }
  // Cuts the name to leave room for the terminator: "SIGTERM" with size 4 copies 3 characters and
  // gives "SIG".
  size_t n = l.len < static_cast<size_t>(size) - 1 ? l.len : static_cast<size_t>(size) - 1;
  memcpy(buffer, l.buf, n);
  buffer[n] = '\0';
  return 0;
}

// ---- The report ----

struct RegisterRow {
  const char* name;
  int index;
};

#if defined(__x86_64__)
static const RegisterRow kRegisters[] = {
    {"R8", REG_R8},         {"R9", REG_R9},   {"R10", REG_R10},       {"R11", REG_R11},
    {"R12", REG_R12},       {"R13", REG_R13}, {"R14", REG_R14},       {"R15", REG_R15},
    {"RDI", REG_RDI},       {"RSI", REG_RSI}, {"RBP", REG_RBP},       {"RBX", REG_RBX},
    {"RDX", REG_RDX},       {"RAX", REG_RAX}, {"RCX", REG_RCX},       {"RSP", REG_RSP},
    {"RIP", REG_RIP},       {"EFL", REG_EFL}, {"CSGSFS", REG_CSGSFS}, {"ERR", REG_ERR},
    {"TRAPNO", REG_TRAPNO},
};
#define ZQ_REG_PC REG_RIP
#define ZQ_REG_OLDMASK REG_OLDMASK
#define ZQ_REG_CR2 REG_CR2
#elif defined(__i386__)
static const RegisterRow kRegisters[] = {
    {"GS", REG_GS},   {"FS", REG_FS},   {"ES", REG_ES},         {"DS", REG_DS},   {"EDI", REG_EDI},
    {"ESI", REG_ESI}, {"EBP", REG_EBP}, {"ESP", REG_ESP},       {"EBX", REG_EBX}, {"EDX", REG_EDX},
    {"ECX", REG_ECX}, {"EAX", REG_EAX}, {"TRAPNO", REG_TRAPNO}, {"ERR", REG_ERR}, {"EIP", REG_EIP},
    {"CS", REG_CS},   {"EFL", REG_EFL}, {"UESP", REG_UESP},     {"SS", REG_SS},
};
#define ZQ_REG_PC REG_EIP
#endif

// Gives each report line its own buffer and time prefix and sends it at once, so the lines already
// written survive if a later one faults.
static void DumpLine(int fd, void (*fill)(SafeLine*, const void*), const void* arg) {
  SafeLine l;
  SafeBegin(&l, fd);
  fill(&l, arg);
  SafeFlush(&l);
}

// The argument bundle for the Fill functions. info may be null and is then shown as zeros, but uc
// must be set: DumpTo returns before building this when there is no context.
struct DumpArgs {
  int sig;
  const siginfo_t* info;
  const ucontext_t* uc;
};

struct CodeName {
  int code;
  const char* name;
};

// Takes the number and the printed text from the same constant, so the two cannot drift apart.
#define ZQ_CODE(c) \
  { c, #c }
static const CodeName kAnyCodes[] = {
    ZQ_CODE(SI_USER),  ZQ_CODE(SI_KERNEL),  ZQ_CODE(SI_QUEUE), ZQ_CODE(SI_TIMER),
    ZQ_CODE(SI_MESGQ), ZQ_CODE(SI_ASYNCIO), ZQ_CODE(SI_SIGIO), ZQ_CODE(SI_TKILL),
};
static const CodeName kSegvCodes[] = {ZQ_CODE(SEGV_MAPERR), ZQ_CODE(SEGV_ACCERR),
                                      ZQ_CODE(SEGV_BNDERR), ZQ_CODE(SEGV_PKUERR)};
static const CodeName kBusCodes[] = {ZQ_CODE(BUS_ADRALN), ZQ_CODE(BUS_ADRERR), ZQ_CODE(BUS_OBJERR),
                                     ZQ_CODE(BUS_MCEERR_AR), ZQ_CODE(BUS_MCEERR_AO)};
static const CodeName kIllCodes[] = {ZQ_CODE(ILL_ILLOPC), ZQ_CODE(ILL_ILLOPN), ZQ_CODE(ILL_ILLADR),
                                     ZQ_CODE(ILL_ILLTRP), ZQ_CODE(ILL_PRVOPC), ZQ_CODE(ILL_PRVREG),
                                     ZQ_CODE(ILL_COPROC), ZQ_CODE(ILL_BADSTK)};
static const CodeName kFpeCodes[] = {ZQ_CODE(FPE_INTDIV), ZQ_CODE(FPE_INTOVF), ZQ_CODE(FPE_FLTDIV),
                                     ZQ_CODE(FPE_FLTOVF), ZQ_CODE(FPE_FLTUND), ZQ_CODE(FPE_FLTRES),
                                     ZQ_CODE(FPE_FLTINV), ZQ_CODE(FPE_FLTSUB)};
static const CodeName kTrapCodes[] = {ZQ_CODE(TRAP_BRKPT), ZQ_CODE(TRAP_TRACE)};
static const CodeName kChildCodes[] = {ZQ_CODE(CLD_EXITED),  ZQ_CODE(CLD_KILLED),
                                       ZQ_CODE(CLD_DUMPED),  ZQ_CODE(CLD_TRAPPED),
                                       ZQ_CODE(CLD_STOPPED), ZQ_CODE(CLD_CONTINUED)};
static const CodeName kPollCodes[] = {ZQ_CODE(POLL_IN),  ZQ_CODE(POLL_OUT), ZQ_CODE(POLL_MSG),
                                      ZQ_CODE(POLL_ERR), ZQ_CODE(POLL_PRI), ZQ_CODE(POLL_HUP)};
static const CodeName kSysCodes[] = {{1, "SYS_SECCOMP"}};
#undef ZQ_CODE

static const char* FindCode(const CodeName* table, size_t count, int code) {
  for (size_t i = 0; i < count; i++) {
    if (table[i].code == code) return table[i].name;
  }
  return nullptr;
}

#define ZQ_FIND(table, code) FindCode(table, sizeof table / sizeof table[0], code)
// The same number means different things for different signals: code 1 is SEGV_MAPERR for SIGSEGV
// but FPE_INTDIV for SIGFPE, hence one table per signal. A null result makes FillSigInfo print the
// bare number.
const char* SignalCodeName(int sig, int code) {
  // Codes up to 0 come from a sender (kill, raise, a timer...); positive ones belong to the signal.
  if (code <= 0) return ZQ_FIND(kAnyCodes, code);
  switch (sig) {
    case SIGSEGV: return ZQ_FIND(kSegvCodes, code);
    case SIGBUS: return ZQ_FIND(kBusCodes, code);
    case SIGILL: return ZQ_FIND(kIllCodes, code);
    case SIGFPE: return ZQ_FIND(kFpeCodes, code);
    case SIGTRAP: return ZQ_FIND(kTrapCodes, code);
    case SIGCHLD: return ZQ_FIND(kChildCodes, code);
    case SIGPOLL: return ZQ_FIND(kPollCodes, code);
    case SIGSYS: return ZQ_FIND(kSysCodes, code);
    // SI_KERNEL is a positive code, so the test for sender codes above does not catch it.
    default: return code == SI_KERNEL ? "SI_KERNEL" : nullptr;
  }
}
#undef ZQ_FIND

static void FillSigInfo(SafeLine* l, const void* p) {
  const DumpArgs* a = static_cast<const DumpArgs*>(p);
  SafeStr(l, "si_signo: ");
  SafeSigned(l, a->info ? a->info->si_signo : a->sig);
  SafeStr(l, "    si_code: ");
  const char* code = a->info ? SignalCodeName(a->sig, a->info->si_code) : nullptr;
  if (code) {
    SafeStr(l, code);
  } else {
    SafeSigned(l, a->info ? a->info->si_code : 0);
  }
  SafeStr(l, "   si_errno: ");
  SafeSigned(l, a->info ? a->info->si_errno : 0);
  SafeChar(l, '\n');
}

// siginfo_t overlays many of its fields in a union, so which of these values means anything
// depends on the signal and its code. All are printed as they stand and the reader has to choose.
static void FillSigSource(SafeLine* l, const void* p) {
  const DumpArgs* a = static_cast<const DumpArgs*>(p);
  SafeStr(l, "si_pid:   ");
  SafeSigned(l, a->info ? a->info->si_pid : 0);
  SafeStr(l, "    si_uid:  ");
  SafeSigned(l, a->info ? static_cast<long long>(a->info->si_uid) : 0);
  SafeStr(l, "   si_addr:   ");
  SafePtr(l, a->info ? a->info->si_addr : nullptr);
  SafeChar(l, '\n');
}

static void FillSigStatus(SafeLine* l, const void* p) {
  const DumpArgs* a = static_cast<const DumpArgs*>(p);
  SafeStr(l, "si_status: ");
  SafeSigned(l, a->info ? a->info->si_status : 0);
  SafeStr(l, "   si_band: ");
  SafeSigned(l, a->info ? a->info->si_band : 0);
  SafeChar(l, '\n');
}

static void FillContext(SafeLine* l, const void* p) {
  const DumpArgs* a = static_cast<const DumpArgs*>(p);
  SafeStr(l, "uc_flags: 0x");
  SafeUnsigned(l, a->uc->uc_flags, 16, false, 1);
  SafeStr(l, "   ss_sp: ");
  SafePtr(l, a->uc->uc_stack.ss_sp);
  SafeStr(l, "   ss_size: ");
  SafeUnsigned(l, a->uc->uc_stack.ss_size, 10, false, 1);
  SafeStr(l, "   ss_flags: 0x");
  SafeUnsigned(l, static_cast<unsigned>(a->uc->uc_stack.ss_flags), 16, true, 1);
  SafeChar(l, '\n');
}

static void WriteRegister(int fd, const char* name, unsigned long long value) {
  SafeLine l;
  SafeBegin(&l, fd);
  SafeChar(&l, '\t');
  // Width 7 fits the longest names, "OLDMASK" and "TRAPNO" with a space, so the colons line up.
  SafePadStr(&l, name, 7);
  SafeStr(&l, ": 0x");
  SafeUnsigned(&l, value, 16, false, 1);
  SafeChar(&l, '\n');
  SafeFlush(&l);
}

static void DumpTo(int fd, int sig, siginfo_t* info, void* context) {
  if (!context || sig == SIGINT) {
    SafeMessage(fd, "No context provided.\n");
    return;
  }
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  DumpArgs args = {sig, info, uc};
  DumpLine(fd, FillSigInfo, &args);
  DumpLine(fd, FillSigSource, &args);
  DumpLine(fd, FillSigStatus, &args);
  DumpLine(fd, FillContext, &args);

  SafeMessage(fd, "General Registers:\n");
  void* pc = nullptr;
#if defined(__x86_64__) || defined(__i386__)
  const greg_t* regs = uc->uc_mcontext.gregs;
  for (const RegisterRow& row : kRegisters) {
    // The step through unsigned long matters on 32-bit x86, where registers are signed 32-bit
    // values. It stops sign extension, so 0x80000000 is not printed as 0xffffffff80000000.
    WriteRegister(fd, row.name,
                  static_cast<unsigned long long>(static_cast<unsigned long>(regs[row.index])));
  }
#if defined(__x86_64__)
  WriteRegister(fd, "OLDMASK", static_cast<unsigned long>(regs[ZQ_REG_OLDMASK]));
  WriteRegister(fd, "CR2", static_cast<unsigned long>(regs[ZQ_REG_CR2]));
#else
  WriteRegister(fd, "OLDMASK", uc->uc_mcontext.oldmask);
  WriteRegister(fd, "CR2", uc->uc_mcontext.cr2);
#endif
  // The program counter saved at the signal marks where the useful part of the trace begins.
  pc = reinterpret_cast<void*>(regs[ZQ_REG_PC]);
#else
  SafeMessage(fd, "\t(registers are not reported on this processor)\n");
#endif

  SafeMessage(fd, "############ STACK TRACE ############\n");
  void* trace[63];
  int count = backtrace(trace, 63);
  // The trace starts inside the handler. When the unwinder has found its way through the signal
  // frame, start at the faulting instruction; otherwise show that instruction in place of the
  // second entry (the signal frame).
  int first = -1;
  // Entry 0 lies in this function, so the search starts at 1. It is skipped when pc is null, as
  // after a call through a null pointer or on a processor without register support.
  for (int i = 1; pc && i < count; i++) {
    if (trace[i] == pc) {
      first = i;
      break;
    }
  }
  if (first < 0 && count > 1) {
    first = 1;
    if (pc) trace[1] = pc;
  }
  // This variant writes straight to the descriptor, where backtrace_symbols would allocate memory.
  // With 12 entries and first at 4, the last 8 are printed; with first still -1 nothing is.
  if (first > 0) backtrace_symbols_fd(trace + first, count - first, fd);
  SafeMessage(fd, "########## END STACK TRACE ##########\n");
}

// Writes the report alone: it neither counts the event nor ends the process.
void SignalDump(int sig, siginfo_t* info, void* context) {
  int fd = ReportOpen();
  DumpTo(fd, sig, info, context);
  ReportClose(fd);
}

static void WriteBanner(int fd, const char* text, int sig) {
  char name[32];
  SignalName(sig, name, sizeof name);
  SafeMessage(fd, kStars);
  SafeLine l;
  SafeBegin(&l, fd);
  SafeStr(&l, text);
  SafeStr(&l, name);
  SafeStr(&l, " (");
  SafeSigned(&l, sig);
  SafeStr(&l, ")\n");
  SafeFlush(&l);
  SafeMessage(fd, kStars);
}

// The kernel's thread id is never 0 for a running thread, which leaves 0 free to mean "no writer"
// in gFatalThread.
static long CurrentThread() { return static_cast<long>(syscall(SYS_gettid)); }

void SignalFatalHandler(int sig, siginfo_t* info, void* context) {
  const long self = CurrentThread();
  long writer = 0;
  // Claims the report atomically, so that one thread alone writes it. On failure the exchange
  // stores the current owner in writer, which tells a nested fault from a fault in another thread.
  if (!gFatalThread.compare_exchange_strong(writer, self)) {
    // A fault while this thread writes the report ends the process at once; another thread
    // waits for the report to be written (its writer ends the process), at most half a minute.
    if (writer == self) _exit(SIGNAL_FATAL_EXIT);
    // 30000 sleeps of one millisecond give the half minute; normally the writer's _exit ends this
    // thread long before.
    for (int i = 0; i < 30000; i++) {
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
    _exit(SIGNAL_FATAL_EXIT);
  }
  int saved = errno;
  // Counted before the report is written, so the event is kept even if writing the report faults.
  CountEvent('E');
  int fd = ReportOpen();
  WriteBanner(fd, " Received FATAL signal ", sig);
  DumpTo(fd, sig, info, context);
  SafeMessage(fd, "Program exiting...\n");
  SafeMessage(fd, kStars);
  errno = saved;
  // _exit skips the atexit functions, static destructors and stdio flushing, which could hang or
  // fault again in a damaged process.
  _exit(SIGNAL_FATAL_EXIT);
}

// Requests that came while the program was already stopping. The timed stop of a shell sends
// one to the program and another to its process group, so a second one is only noted; a third
// ends the process as soon as the queued saves are written (at most half a minute).
static volatile sig_atomic_t gExtraRequests;

// Runs inside the handler. The first extra request makes the count 1 and is only logged; from 2 on
// it waits for the save queue to drain, and then does not return.
static void NoteRequestWhileStopping(int sig) {
  char name[32];
  SignalName(sig, name, sizeof name);
  const int extra = ++gExtraRequests;
  int fd = ReportOpen();
  SafeLine l;
  SafeBegin(&l, fd);
  SafeStr(&l, "Termination request ");
  SafeStr(&l, name);
  SafeStr(&l, " (");
  SafeSigned(&l, sig);
  SafeStr(&l, extra < 2 ? ") while stopping: ignored\n"
                        : ") while stopping again: the program ends once the queued saves are "
                          "written\n");
  SafeFlush(&l);
  ReportClose(fd);
  if (extra < 2) return;
  for (int i = 0; i < 30000 && SaveQueue_PendingUnlocked() > 0; i++) {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  // Names the request that began the stop, not the latest one: after SIGTERM and two SIGINTs the
  // line says SIGTERM.
  SignalLogStopped(gStopSignal, SIGNAL_FATAL_EXIT);
  _exit(SIGNAL_FATAL_EXIT);
}

void SignalTermHandler(int sig, siginfo_t*, void*) {
  // The handler may interrupt code between a failed call and its look at errno, so the value has
  // to be put back before returning.
  int saved = errno;
  if (gStopSignal != 0) {
    NoteRequestWhileStopping(sig);
    errno = saved;
    return;
  }
  // Set before the report is written, so a different termination signal arriving during the
  // logging already counts as a repeat.
  gStopSignal = sig;
  int fd = ReportOpen();
  WriteBanner(fd, " Received termination request ", sig);
  SafeMessage(fd, "Program stopping: queued saves are written, threads are joined...\n");
  ReportClose(fd);
  errno = saved;
}

int SignalStopRequested() { return gStopSignal; }
// Both values go back to 0 together; otherwise the next stop would begin with old extra requests
// and could end the process too early.
void SignalClearStopRequest() {
  gStopSignal = 0;
  gExtraRequests = 0;
}

void SignalLogStopped(int sig, int status) {
  char name[32];
  SignalName(sig, name, sizeof name);
  int fd = ReportOpen();
  SafeLine l;
  SafeBegin(&l, fd);
  SafeStr(&l, "Program stopped by ");
  SafeStr(&l, name);
  SafeStr(&l, " (");
  SafeSigned(&l, sig);
  SafeStr(&l, "), exit status ");
  SafeSigned(&l, status);
  SafeChar(&l, '\n');
  SafeFlush(&l);
  ReportClose(fd);
}

// Returns to the interrupted code, so SIGTSTP, SIGTTIN and SIGTTOU no longer suspend the process
// as they do by default. It does not claim gFatalThread, so a later fault can still write its own
// report.
void SignalTrapHandler(int sig, siginfo_t* info, void* context) {
  int saved = errno;
  CountEvent('T');
  int fd = ReportOpen();
  WriteBanner(fd, " Received potentially NON-FATAL signal ", sig);
  DumpTo(fd, sig, info, context);
  SafeMessage(fd, "Program attempting to continue...\n");
  SafeMessage(fd, kStars);
  ReportClose(fd);
  errno = saved;
}

// ---- Installation ----

enum HandlerKind { HANDLER_FATAL, HANDLER_TERM, HANDLER_TRAP };

struct HandlerRow {
  int sig;
  HandlerKind kind;
  const char* failure;
};

// The one list of handled signals: xSysInit installs every row, SignalInstallStopHandlers only the
// HANDLER_TERM ones. The failure texts are logged by xSysInit.
static const HandlerRow kHandlers[] = {
    {SIGHUP, HANDLER_TERM, "xSysInit(): cannot install SIGHUP handler\n"},
    {SIGINT, HANDLER_TERM, "xSysInit(): cannot install SIGINT handler\n"},
    {SIGQUIT, HANDLER_FATAL, "xSysInit(): cannot install SIGQUIT handler\n"},
    {SIGILL, HANDLER_FATAL, "xSysInit(): cannot install SIGILL handler\n"},
    {SIGABRT, HANDLER_FATAL, "xSysInit(): cannot install SIGABRT handler\n"},
    {SIGFPE, HANDLER_FATAL, "xSysInit(): cannot install SIGFPE handler\n"},
    {SIGSEGV, HANDLER_FATAL, "xSysInit(): cannot install SIGSEGV handler\n"},
    {SIGALRM, HANDLER_FATAL, "xSysInit(): cannot install SIGALRM handler\n"},
    {SIGTERM, HANDLER_TERM, "xSysInit(): cannot install SIGTERM handler\n"},
    {SIGBUS, HANDLER_FATAL, "xSysInit(): cannot install SIGBUS handler\n"},
    {SIGPOLL, HANDLER_FATAL, "xSysInit(): cannot install SIGPOLL handler\n"},
    {SIGSYS, HANDLER_FATAL, "xSysInit(): cannot install SIGSYS handler\n"},
    {SIGTSTP, HANDLER_TRAP, "xSysInit(): cannot install SIGTSTP handler\n"},
    {SIGTTIN, HANDLER_TRAP, "xSysInit(): cannot install SIGTTIN handler\n"},
    {SIGTTOU, HANDLER_TRAP, "xSysInit(): cannot install SIGTTOU handler\n"},
    {SIGTRAP, HANDLER_TRAP, "xSysInit(): cannot install SIGTRAP handler\n"},
};

// Both paths are emptied first, so a failed lookup leaves reports going to standard error and
// counting switched off. The counts file sits beside the log: "/data/log/game.log" has a folder
// length of 9 and gives "/data/log/signalcounts.txt".
static void PrepareReportPaths() {
  char logPath[FILEACCESS_PATH_MAX];
  gReportLogPath[0] = '\0';
  gCountsPath[0] = '\0';
  if (FileAccess_GetFolder("GAMELOG_FILE", logPath, sizeof logPath) != 0) return;
  snprintf(gReportLogPath, sizeof gReportLogPath, "%s", logPath);
  const char* slash = strrchr(logPath, '/');
  int folderLen = slash ? static_cast<int>(slash - logPath) : 0;
  snprintf(gCountsPath, sizeof gCountsPath, "%.*s/%s", folderLen, logPath, kCountsFileName);
}

int SignalApplyPendingCounts() {
  // Looks the paths up on demand, so this also works when called before xSysInit.
  if (!gCountsPath[0]) PrepareReportPaths();
  if (!gCountsPath[0]) return 0;
  int fd = open(gCountsPath, O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened is treated as having nothing pending, not as an error.
  if (fd < 0) return 0;
  uint32_t exceptions = 0, traps = 0;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; i++) {
      // Each byte is one event and other bytes are skipped: "EET" adds 2 exceptions and 1 trap,
      // and the function returns 3.
      if (buf[i] == 'E') exceptions++;
      if (buf[i] == 'T') traps++;
    }
  }
  close(fd);
  if (exceptions + traps == 0) return 0;
  SystemAudit* audit = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  // Returns before the file is cleared, so the events stay pending for a later call.
  if (!audit) return -1;
  audit->exceptions += exceptions;
  audit->traps += traps;
  if (Aud_Save("system") != 0) {
    GameLog("SignalApplyPendingCounts(): saving the \"system\" audit failed\n");
    return -1;
  }
  // Counted: start the record afresh (the handlers append through their own descriptor).
  if (truncate(gCountsPath, 0) != 0) {
    GameLog("SignalApplyPendingCounts(): cannot clear %s\n", gCountsPath);
  }
  return static_cast<int>(exceptions + traps);
}

// The order matters: everything the fatal and trap handlers read is set up before they are
// installed. A signal that cannot be hooked is logged and the rest are still tried, and the result
// is 0 regardless.
int xSysInit() {
  PrepareReportPaths();
  SignalApplyPendingCounts();
  // A second call keeps the descriptor already open instead of leaking it.
  if (gCountsFd < 0 && gCountsPath[0]) {
    gCountsFd = FileOpenAppend(gCountsPath, 0);
    if (gCountsFd < 0) GameLog("xSysInit(): cannot open %s\n", gCountsPath);
  }
  time_t now = TimeNowSec();
  struct tm lt;
  gUtcOffset = localtime_r(&now, &lt) ? lt.tm_gmtoff : 0;
  // The first backtrace loads its unwinder; do it here rather than inside a handler.
  void* warm[2];
  backtrace(warm, 2);

  for (const HandlerRow& row : kHandlers) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    // With an empty mask only the signal being handled is blocked, so a different one can
    // interrupt a running handler. The owner check in SignalFatalHandler relies on this to notice
    // a fault during its own report.
    sigemptyset(&sa.sa_mask);
    // SA_SIGINFO passes the fault details and context to the handler. SA_RESTART resumes many
    // interrupted system calls, so a noted request does not surface as EINTR failures all over the
    // program.
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sa.sa_sigaction = row.kind == HANDLER_FATAL  ? SignalFatalHandler
                      : row.kind == HANDLER_TERM ? SignalTermHandler
                                                 : SignalTrapHandler;
    if (sigaction(row.sig, &sa, nullptr) != 0) GameLog("%s", row.failure);
  }
  // A closed pipe or socket is reported by the failed write; it must not end the game.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0) GameLog("xSysInit(): cannot ignore SIGPIPE\n");
  return 0;
}

// Failures are not logged, only returned as -1 after every row has been tried. A request caught
// before the paths and offset are prepared is reported on standard error with its time in UTC.
int SignalInstallStopHandlers() {
  int result = 0;
  for (const HandlerRow& row : kHandlers) {
    if (row.kind != HANDLER_TERM) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sa.sa_sigaction = SignalTermHandler;
    if (sigaction(row.sig, &sa, nullptr) != 0) result = -1;
  }
  return result;
}

int xSysEarlyInit() { return 0; }
int xSysReset() { return 0; }
// The handlers are left installed, so a fault late in the shutdown is still reported.
int xSysShutdown() { return 0; }

// ---- System information ----

void SysSetCpuInfoPath(const char* path) {
  snprintf(gCpuInfoPath, sizeof gCpuInfoPath, "%s", path ? path : "/proc/cpuinfo");
}

// Looks only at the first 255 bytes, which leaves one for the terminator, and at the first line
// containing "MHz". For example, "cpu MHz : 2400.000" gives 2400; a line without a readable number
// gives 0 and the search stops there.
float xSysGetCpuMHz() {
  FILE* f = fopen(gCpuInfoPath, "r");
  if (!f) return 0.0f;
  char buf[256];
  size_t n = fread(buf, 1, 255, f);
  fclose(f);
  buf[n] = '\0';
  for (char* line = buf; line && *line;) {
    char* next = strchr(line, '\n');
    // Cuts the line in place so that the searches below stay within it; without a further newline,
    // next is null and ends the loop.
    if (next) *next++ = '\0';
    if (strstr(line, "MHz")) {
      const char* colon = strchr(line, ':');
      float mhz;
      if (colon && sscanf(colon + 1, "%f", &mhz) == 1) return mhz;
      return 0.0f;
    }
    line = next;
  }
  return 0.0f;
}

int xSysGetPlatformId() { return 0; }

// numeric is cleared first, so it is defined even on failure. Kind 3 is the only one that insists
// on a text buffer, returning -1 without it; kind 4 leaves the text untouched, while unknown kinds
// empty it and still return 0.
int SysGetPlatformInfo(int kind, char* text, int size, int* numeric) {
  if (numeric) *numeric = 0;
  switch (kind) {
    case 1:
    case 2:
      if (text && size > 0) StrCopyN(text, "0.1", size);
      break;
    case 3: {
      if (!text) return -1;
      int id = xSysGetPlatformId();
      if (size > 0) StrFormat(text, size, "%x", id);
      if (numeric) *numeric = id;
      break;
    }
    case 4: break;
    default:
      if (text && size > 0) text[0] = '\0';
      break;
  }
  return 0;
}
