// Wine's own timer (WM_SYSTIMER, on which Wine runs TrackMouseEvent, among
// others) ends a thread's wait for messages now and then, so under Wine a loop
// that forgot to ask for a wake wakes all the same. While this holder lives,
// the program's waits for messages (GetMessageW, MsgWaitForMultipleObjectsEx,
// reached through the executable's import table) take that message and
// dispatch it themselves, so Wine's mouse tracking goes on, and wait on: only
// the program's own wakes end them, as on Windows. One holder at a time.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>

#include "support/import_hook.hpp"

namespace kronvel::test {

class OwnWakesOnly {
 public:
  static constexpr UINT WM_SYSTIMER = 0x118;

  OwnWakesOnly() { deadlines_reached_ = 0; }
  OwnWakesOnly(const OwnWakesOnly&) = delete;
  OwnWakesOnly& operator=(const OwnWakesOnly&) = delete;
  // False unless the executable imports both waits.
  explicit operator bool() const { return get_ && wait_; }

  // Waits that ran to their deadline (MsgWaitForMultipleObjectsEx timed out).
  int deadlines_reached() const { return deadlines_reached_.load(); }
  // A thread is in a wait for messages without a deadline (GetMessageW).
  bool waiting_without_deadline() const { return waiting_without_deadline_.load() > 0; }

 private:
  using GetFn = BOOL(WINAPI*)(MSG*, HWND, UINT, UINT);
  using WaitFn = DWORD(WINAPI*)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);

  static FARPROC user32(const char* name) { return GetProcAddress(GetModuleHandleW(L"user32.dll"), name); }

  static BOOL WINAPI get_message(MSG* msg, HWND window, UINT first, UINT last) {
    static const auto real = reinterpret_cast<GetFn>(reinterpret_cast<void*>(user32("GetMessageW")));
    for (;;) {
      ++waiting_without_deadline_;
      const BOOL got = real(msg, window, first, last);
      --waiting_without_deadline_;
      if (got <= 0 || msg->message != WM_SYSTIMER) return got;
      DispatchMessageW(msg);
    }
  }

  static DWORD WINAPI wait_for_messages(DWORD count, const HANDLE* handles, DWORD ms, DWORD mask, DWORD flags) {
    static const auto real =
        reinterpret_cast<WaitFn>(reinterpret_cast<void*>(user32("MsgWaitForMultipleObjectsEx")));
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      DWORD left = INFINITE;
      if (ms != INFINITE) {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        left = rest > 0 ? static_cast<DWORD>(rest) : 0;
      }
      const DWORD woken = real(count, handles, left, mask, flags);
      if (woken == WAIT_TIMEOUT) ++deadlines_reached_;
      if (woken != WAIT_OBJECT_0 + count) return woken;
      // A sent message is the program's to take, in its own PeekMessage.
      if ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0) return woken;
      MSG msg;
      if (!PeekMessageW(&msg, nullptr, WM_SYSTIMER, WM_SYSTIMER, PM_REMOVE | PM_QS_POSTMESSAGE)) return woken;
      DispatchMessageW(&msg);
      // Whatever else waits in the queue still ends the next wait at once.
      flags |= MWMO_INPUTAVAILABLE;
    }
  }

  static inline std::atomic<int> deadlines_reached_{0};
  static inline std::atomic<int> waiting_without_deadline_{0};
  ImportHook get_{"GetMessageW", reinterpret_cast<void*>(get_message)};
  ImportHook wait_{"MsgWaitForMultipleObjectsEx", reinterpret_cast<void*>(wait_for_messages)};
};

}  // namespace kronvel::test
