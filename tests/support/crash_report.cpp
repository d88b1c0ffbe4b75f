// A test executable that crashes ends at once and says which test crashed,
// with what and where. Left alone, an unhandled exception under Wine starts
// its debugger, and the test waits for ctest's time-out. Linked into every
// test executable (kronvel_test) and set up before main.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kFrames = 10;
// A report that cannot finish (a lock the crashed thread holds) is cut short.
constexpr DWORD kReportBoundMs = 5000;

// Everything the report reads is made before a crash: once one has
// happened, the heap or a lock of the C runtime may be what broke.
char g_test_name[256] = "";
LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;

struct Crash {
  const EXCEPTION_POINTERS* pointers = nullptr;
  DWORD thread = 0;
  DWORD64 stack_low = 0, stack_high = 0;  // the crashed thread's stack
};
Crash g_crash;
// The report is written on a thread of its own, made beforehand: a thread
// that overflowed its stack has too little left to write it.
HANDLE g_crashed = nullptr, g_reported = nullptr;
DWORD g_reporter = 0;
LONG g_first = 0;  // the thread whose crash is reported

class Line {
 public:
  Line& operator<<(const char* text) {
    while (*text != '\0' && size_ < sizeof text_) text_[size_++] = *text++;
    return *this;
  }
  Line& hex(DWORD64 value, int width = 1) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 15];
      value >>= 4;
    } while (value != 0 || n < width);
    *this << "0x";
    while (n > 0 && size_ < sizeof text_) text_[size_++] = digits[--n];
    return *this;
  }
  // WriteFile, not stdio: the crashed thread may hold the stream's lock.
  void write() {
    *this << "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text_, size_, &written, nullptr);
  }

 private:
  char text_[600];
  unsigned size_ = 0;
};

void describe(Line& line, const EXCEPTION_RECORD& record) {
  line << "exception ";
  line.hex(record.ExceptionCode, 8);
  switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
      if (record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        line << (record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ? " (in-page error " : " (access violation ")
             << (kind == 1 ? "writing " : kind == 8 ? "executing " : "reading ");
        line.hex(record.ExceptionInformation[1], 16) << ")";
      }
      break;
    case EXCEPTION_STACK_OVERFLOW: line << " (stack overflow)"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: line << " (illegal instruction)"; break;
    case EXCEPTION_PRIV_INSTRUCTION: line << " (privileged instruction)"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: line << " (integer division by zero)"; break;
    case EXCEPTION_INT_OVERFLOW: line << " (integer overflow)"; break;
    case EXCEPTION_BREAKPOINT: line << " (breakpoint)"; break;
    case EXCEPTION_DATATYPE_MISALIGNMENT: line << " (misaligned data)"; break;
    default: break;
  }
}

// MODULE+0xOFFSET, or the bare address outside any module.
void locate(Line& line, DWORD64 pc) {
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(pc), &region, sizeof region) == sizeof region &&
      region.Type == MEM_IMAGE) {
    const auto base = static_cast<HMODULE>(region.AllocationBase);
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(base, path, MAX_PATH);
    char name[MAX_PATH * 3];
    if (n > 0 && n < MAX_PATH) {
      const wchar_t* file = path + n;
      while (file > path && file[-1] != L'\\' && file[-1] != L'/') --file;
      if (WideCharToMultiByte(CP_UTF8, 0, file, -1, name, sizeof name, nullptr, nullptr) > 0) {
        line << name << "+";
        line.hex(pc - reinterpret_cast<DWORD64>(base));
        return;
      }
    }
  }
  line.hex(pc, 16);
}

// A few frames up from the crash, by the unwind data that MinGW-w64 emits
// for every function. It stops where that data or the stack runs out
// rather than guess: a frame it prints is one the unwind data vouches for.
void write_frames(const Crash& crash) {
  CONTEXT context = *crash.pointers->ContextRecord;
  auto on_stack = [&](DWORD64 at) { return at >= crash.stack_low && at + 8 <= crash.stack_high; };
  for (int frame = 0; frame < kFrames; ++frame) {
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (frame > 0 && function == nullptr) return;
    Line line;
    line << "    at ";
    locate(line, context.Rip);
    line.write();
    const DWORD64 sp = context.Rsp;
    if (!on_stack(sp)) return;
    if (function != nullptr) {
      void* handler_data = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                       &establisher, nullptr);
    } else {
      // Code without unwind data is a leaf by the x64 rules: its return
      // address is on top of the stack (a call through a bad pointer too).
      context.Rip = *reinterpret_cast<const DWORD64*>(sp);
      context.Rsp = sp + 8;
    }
    // Each caller's frame lies above its callee's, in the part of the stack
    // in use; anything else is a stack the crash has broken.
    if (context.Rip == 0 || context.Rsp <= sp) return;
  }
}

void report(const Crash& crash) {
  Line line;
  line << "*** ";
  if (g_test_name[0] != '\0')
    line << g_test_name << " crashed: ";
  else
    line << "crashed outside any test: ";
  describe(line, *crash.pointers->ExceptionRecord);
  line << " on thread ";
  line.hex(crash.thread);
  line.write();
  write_frames(crash);
}

DWORD WINAPI reporter_main(void*) {
  WaitForSingleObject(g_crashed, INFINITE);
  report(g_crash);
  SetEvent(g_reported);
  return 0;
}

// Windows ends a crashed process with the exception code; Wine passes on
// only its low byte, so a code ending in 00 would read as success there.
UINT exit_code(DWORD code) { return (code & 0xFF) != 0 ? code : code | 1; }

// Has the crash reported, then ends the process. A crash on another thread
// meanwhile waits for the first one's report; one of the reporter's own
// ends the process at once.
void end_with_report(EXCEPTION_POINTERS* pointers) {
  const DWORD self = GetCurrentThreadId();
  if (self != g_reporter) {
    if (InterlockedCompareExchange(&g_first, static_cast<LONG>(self), 0) == 0) {
      ULONG_PTR low = 0, high = 0;
      GetCurrentThreadStackLimits(&low, &high);
      g_crash = {pointers, self, low, high};
      if (g_reporter != 0)
        SetEvent(g_crashed);
      else
        report(g_crash);  // no reporter thread: the crashed one's stack has to do
    }
    if (g_reporter != 0) WaitForSingleObject(g_reported, kReportBoundMs);
  }
  TerminateProcess(GetCurrentProcess(), exit_code(pointers->ExceptionRecord->ExceptionCode));
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* pointers) {
  // The C runtime's filter first: C++ throws and signal() handlers reach it by design.
  if (g_previous != nullptr) {
    const LONG action = g_previous(pointers);
    if (action != EXCEPTION_CONTINUE_SEARCH) return action;
  }
  end_with_report(pointers);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A stack overflow is taken before any frame's handler: under Wine the
// search for one takes more stack than is left, and Wine then ends the
// thread alone, silently, so the unhandled filter never sees it. No test
// recovers from one.
LONG WINAPI on_exception(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) end_with_report(pointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Keeps the running test's name where the report can read it without a lock.
class TestName : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    name.resize(std::min(name.size(), sizeof g_test_name - 1));
    std::memcpy(g_test_name, name.c_str(), name.size() + 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { g_test_name[0] = '\0'; }
};

struct Install {
  Install() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestName);
    g_crashed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_reported = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_crashed != nullptr && g_reported != nullptr) {
      HANDLE thread = CreateThread(nullptr, 256 * 1024, reporter_main, nullptr,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, &g_reporter);
      if (thread != nullptr)
        CloseHandle(thread);
      else
        g_reporter = 0;
    }
    AddVectoredExceptionHandler(1, on_exception);
    g_previous = SetUnhandledExceptionFilter(on_unhandled);
  }
} g_install;

}  // namespace
