// A test that crashes fails at once, and its output says that it crashed and
// where. Each case runs this executable again with one crashing case chosen,
// as ctest would run it.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace kronvel {
namespace {

constexpr DWORD kAtOnceMs = 15000;  // ctest's would be minutes

using Call = void (*)();
int* volatile g_nowhere = nullptr;
volatile Call g_no_function = nullptr;
volatile bool g_deeper = true;
volatile char g_sink;

// Out of line, and calls not in tail position, so every frame is there.
[[gnu::noinline]] void write_through_null() { *g_nowhere = 1; }
[[gnu::noinline]] void crash_here() {
  write_through_null();
  asm volatile("" ::: "memory");
}
[[gnu::noinline]] void crash_on_another_thread() { std::thread(crash_here).join(); }
[[gnu::noinline]] void recurse() {
  volatile char frame[64];
  frame[0] = 0;
  if (g_deeper) recurse();
  g_sink = frame[0];
}
[[gnu::noinline]] void overflow_on_another_thread() { std::thread(recurse).join(); }
[[gnu::noinline]] void call_nowhere() {
  g_no_function();
  asm volatile("" ::: "memory");
}

struct CrashCase {
  const char* name;
  Call crash;
  const char* what;    // as the report says it
  Call faults_in;      // nullptr: at address 0
  Call called_from;    // the frame after it
};

const CrashCase kCases[] = {
    {"write_through_null", crash_here, "exception 0xC0000005 (access violation writing 0x0000000000000000)",
     write_through_null, crash_here},
    {"on_another_thread", crash_on_another_thread,
     "exception 0xC0000005 (access violation writing 0x0000000000000000)", write_through_null, crash_here},
    {"stack_overflow", recurse, "exception 0xC00000FD (stack overflow)", recurse, recurse},
    {"stack_overflow_on_another_thread", overflow_on_another_thread, "exception 0xC00000FD (stack overflow)",
     recurse, recurse},
    {"call_through_null", call_nowhere, "exception 0xC0000005 (access violation executing 0x0000000000000000)",
     nullptr, call_nowhere},
};

std::string case_name(const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; }
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

// The crashing cases themselves, run only as a child of the cases below.
class Crashing : public ::testing::TestWithParam<CrashCase> {};
TEST_P(Crashing, DISABLED_Crash) { GetParam().crash(); }
INSTANTIATE_TEST_SUITE_P(Cases, Crashing, ::testing::ValuesIn(kCases), case_name);

// Without the report, what the test prefix's own crash handling does.
TEST(Unreported, DISABLED_Crash) {
  SetUnhandledExceptionFilter(nullptr);
  crash_here();
}

std::wstring self_path() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n < MAX_PATH ? n : 0);
}

std::string self_name() {
  const std::wstring path = self_path();
  const std::wstring file = path.substr(path.find_last_of(L"\\/") + 1);
  return std::string(file.begin(), file.end());  // ASCII: our own target name
}

// A crash still waiting has started Wine's debugger, which would wait on
// with ctest's output pipe.
void end_with_what_it_started(const PROCESS_INFORMATION& child) {
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(all, &entry); more; more = Process32NextW(all, &entry)) {
      if (entry.th32ParentProcessID != child.dwProcessId) continue;
      if (HANDLE started = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
        TerminateProcess(started, 1);
        CloseHandle(started);
      }
    }
    CloseHandle(all);
  }
  TerminateProcess(child.hProcess, 1);
}

struct Ended {
  bool in_time = false;
  DWORD code = 0;
};

// Runs this executable with one test chosen, its output going to `output`
// (the null device when empty).
Ended run_self(const std::string& filter, const std::wstring& output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(output.empty() ? L"NUL" : output.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  std::wstring command = L"\"" + self_path() + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                         std::wstring(filter.begin(), filter.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &child) != FALSE;
  CloseHandle(out);
  if (!started) return {};
  CloseHandle(child.hThread);
  Ended ended;
  ended.in_time = WaitForSingleObject(child.hProcess, kAtOnceMs) == WAIT_OBJECT_0;
  if (ended.in_time)
    GetExitCodeProcess(child.hProcess, &ended.code);
  else
    end_with_what_it_started(child);
  CloseHandle(child.hProcess);
  return ended;
}

std::string read_all(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frames the report lists ("    at WHERE"), crash first.
std::vector<std::string> frames_of(const std::string& output) {
  std::vector<std::string> frames;
  const std::string mark = "    at ";
  for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at)) {
    at += mark.size();
    frames.push_back(output.substr(at, output.find_first_of("\r\n", at) - at));
  }
  return frames;
}

// Where a function of ours lies, as the report writes it: its first and
// last offset in this executable.
struct Extent {
  std::uint64_t begin, end;
};
Extent extent_of(Call function) {
  DWORD64 base = 0;
  PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(function), &base, nullptr);
  if (entry == nullptr) return {0, 0};
  return {entry->BeginAddress, entry->EndAddress};
}

// FRAME lies inside FUNCTION of this executable.
::testing::AssertionResult lies_in(const std::string& frame, Call function, const char* name) {
  const std::string module = self_name() + "+0x";
  if (frame.rfind(module, 0) != 0) return ::testing::AssertionFailure() << frame << " is not in " << self_name();
  const std::uint64_t offset = std::strtoull(frame.c_str() + module.size(), nullptr, 16);
  const Extent extent = extent_of(function);
  if (offset < extent.begin || offset >= extent.end)
    return ::testing::AssertionFailure() << frame << " is not in " << name << " (+0x" << std::hex << extent.begin
                                         << " to +0x" << extent.end << ")";
  return ::testing::AssertionSuccess();
}

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, EndsTheTestAtOnceSayingWhere) {
  const CrashCase& c = GetParam();
  test::TempDir dir(L"kronvel-crash-");
  const std::wstring output = (dir.path() / L"output.txt").wstring();
  const std::string test = std::string("Cases/Crashing.DISABLED_Crash/") + c.name;

  const Ended ended = run_self(test, output);
  const std::string seen = read_all(output);
  ASSERT_TRUE(ended.in_time) << "the crashed test was still running after " << kAtOnceMs / 1000
                             << " s; its output:\n" << seen;
  EXPECT_NE(ended.code, 0u);
  const std::string header = "*** " + test + " crashed: " + c.what + " on thread 0x";
  EXPECT_NE(seen.find(header), std::string::npos) << "no line\n" << header << "\nin:\n" << seen;

  const std::vector<std::string> frames = frames_of(seen);
  ASSERT_GE(frames.size(), 2u) << seen;
  if (c.faults_in == nullptr)
    EXPECT_EQ(frames[0], "0x0000000000000000");
  else
    EXPECT_TRUE(lies_in(frames[0], c.faults_in, "the function that crashed")) << seen;
  EXPECT_TRUE(lies_in(frames[1], c.called_from, "its caller")) << seen;
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashReport, ::testing::ValuesIn(kCases), case_name);

// A crash with no report in the process (Kronvel.exe, the probe) ends at
// once too: the test prefix's debugger prints what it can and ends it,
// rather than waiting for someone to answer its dialog.
TEST(CrashReport, ACrashWithoutTheReportStillEndsAtOnce) {
  const Ended ended = run_self("Unreported.DISABLED_Crash", L"");
  ASSERT_TRUE(ended.in_time) << "still running after " << kAtOnceMs / 1000
                             << " s: the Wine prefix lacks the crash settings that scripts/test makes";
  EXPECT_NE(ended.code, 0u);
}

}  // namespace
}  // namespace kronvel
