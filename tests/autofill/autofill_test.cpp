/*
 * Tests autofill_with against FakeTree, a fake UI Automation tree, with hooks that log each call
 * into the tree's own log, so COM calls and waits, key presses and class-name reads interleave in
 * one order. start, kSet, kKeys and reads_that_miss build the expected logs. Other tests pin
 * lookup counts by window class, the vtable slot of every method used, the thread's COM state
 * afterwards, and that no task-allocator block is left behind.
 */
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <thread>

#include "autofill/autofill_with.hpp"
#include "autofill/fake_uia.hpp"

namespace kronvel {
namespace {

extern "C" void WINAPI SetOaNoCache();

using testing::FakeTree;
using testing::Script;
using Log = std::vector<std::string>;

// A made-up handle: the fakes only compare it, never use it as a window.
const HWND kWindow = reinterpret_cast<HWND>(0x1234);
const std::string kField = "evidenceDesc";
// Non-ASCII text, so the BSTR conversion shows in the SetValue entry.
const std::string kText = "00:12:34 — тайм-код";

// Renders an INPUT array as "keys" plus, for each event, its virtual key in hex followed by v for
// key down, ^ for key up or ? for other flags; any event that is not a keyboard event with zero
// scan code, time and extra info makes the whole result "bad".
std::string describe(const INPUT* inputs, UINT count) {
  std::string out = "keys";
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    if (in.type != INPUT_KEYBOARD || in.ki.wScan || in.ki.time || in.ki.dwExtraInfo) return "bad";
    // Space, up to four hex digits, one flag character and the terminator fit in 8.
    char key[8];
    snprintf(key, sizeof key, " %02X%s", in.ki.wVk,
             in.ki.dwFlags == 0 ? "v" : in.ki.dwFlags == KEYEVENTF_KEYUP ? "^" : "?");
    out += key;
  }
  return out;
}

// Fakes for everything outside; the log records each call in order.
AutofillHooks fake_hooks(FakeTree& tree, std::string class_name, HWND window = kWindow) {
  AutofillHooks hooks;
  hooks.create_automation = [&tree](IUIAutomation** out) { return tree.create(out); };
  hooks.foreground_window = [window] { return window; };
  // Class names are logged too, so the log shows when the class is read relative to FindFirst.
  hooks.class_name = [&tree, class_name](HWND) {
    tree.log.push_back("ClassName");
    return class_name;
  };
  hooks.sleep = [&tree](std::chrono::milliseconds ms) {
    tree.log.push_back("sleep " + std::to_string(ms.count()));
  };
  hooks.send_input = [&tree](const INPUT* inputs, UINT count) {
    tree.log.push_back(describe(inputs, count));
  };
  return hooks;
}

// Every run opens with these five calls; each further lookup adds a 200 ms wait and another
// FindFirst, so start(3) has 9 entries.
Log start(int lookups) {
  Log log = {"create", "ElementFromHandle", "Condition 30011 " + kField, "ClassName", "FindFirst"};
  for (int i = 1; i < lookups; ++i) log.insert(log.end(), {"sleep 200", "FindFirst"});
  return log;
}
Log operator+(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The Value pattern path: enabled check, pattern fetch, then SetValue with the text.
const Log kSet = {"IsEnabled", "GetPattern", "SetValue " + kText};
// Keyboard fallback: focus the field, wait 60 ms, then two key chords, each pressed and released
// in nesting order.
const Log kKeys = {"SetFocus", "sleep 60", "keys 11v 41v 41^ 11^", "keys 11v 56v 56^ 11^"};

// Each read-back that does not match is followed by a 20 ms wait.
Log reads_that_miss(int n) {
  Log log;
  for (int i = 0; i < n; ++i) log.insert(log.end(), {"Read", "sleep 20"});
  return log;
}

TEST(Autofill, LookupsFollowTheWindowClass) {
  struct Case { std::string name; int lookups; };
  const Case cases[] = {
      {"Chrome_WidgetWin_1", 3},     {"Chrome_WidgetWin", 3},
      {"Chrome_WidgetWin_0_Extra", 3}, {"MozillaWindowClass", 3},
      {"MozillaWindowClassX", 1},    {"MozillaWindowClas", 1},
      {"MozillaWindowCIass", 1},     {"Chrome_WidgetWi", 1},
      {"chrome_widgetwin_1", 1},     {"Notepad", 1},
      {"", 1},
  };
  // Per these rows, 3 lookups go to a class name starting with "Chrome_WidgetWin" or equal to
  // "MozillaWindowClass", compared case-sensitively; every other name gets 1.
  for (const Case& c : cases) EXPECT_EQ(lookup_count(c.name), c.lookups) << c.name;
}

// Calls slot `index` of the object's vtable, as a client built from
// Microsoft's own headers would.
template <class R, class... A>
R call_slot(void* object, int index, A... args) {
  using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
  // The object's first word points at its vtable; the slot is called with the object itself as the
  // first argument.
  return reinterpret_cast<Fn>((*static_cast<void***>(object))[index])(object, args...);
}

TEST(Autofill, MethodsSitInTheirDocumentedSlots) {
  FakeTree tree(Script{});
  IUIAutomation* automation = nullptr;
  tree.create(&automation);
  void *root = nullptr, *condition = nullptr, *field = nullptr, *pattern = nullptr;
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_BSTR;
  id.bstrVal = SysAllocString(L"evidenceDesc");
  BOOL enabled = FALSE;
  BSTR value = SysAllocString(L"x");
  BSTR read = nullptr;
  call_slot<HRESULT>(automation, 6, static_cast<void*>(kWindow), &root);      // ElementFromHandle
  call_slot<HRESULT>(automation, 23, 30011, id, &condition);                  // CreatePropertyCondition
  call_slot<HRESULT>(root, 5, TreeScope_Descendants, condition, &field);      // FindFirst
  call_slot<HRESULT>(field, 28, &enabled);                                    // get_CurrentIsEnabled
  call_slot<HRESULT>(field, 14, UIA_ValuePatternId, &IID_IUIAutomationValuePattern,
                     &pattern);                                               // GetCurrentPatternAs
  call_slot<HRESULT>(pattern, 3, value);                                      // SetValue
  call_slot<HRESULT>(pattern, 4, &read);                                      // get_CurrentValue
  call_slot<HRESULT>(field, 3);                                               // SetFocus
  EXPECT_EQ(tree.log, (Log{"create", "ElementFromHandle", "Condition 30011 evidenceDesc",
                           "FindFirst", "IsEnabled", "GetPattern", "SetValue x", "Read",
                           "SetFocus"}));
  EXPECT_TRUE(enabled);
  // Releases every object obtained above, so balanced() can confirm each reference was returned.
  for (void* object : {static_cast<void*>(automation), root, condition, field, pattern})
    call_slot<ULONG>(object, 2);  // Release
  EXPECT_TRUE(tree.balanced());
  VariantClear(&id);
  SysFreeString(value);
  SysFreeString(read);
}

TEST(Autofill, FollowsTheFieldThroughEveryOutcome) {
  struct Case {
    const char* what;
    std::string class_name;
    Script script;
    bool pasted;
    Log log;
  };
  // 20 reads that never equal kText, enough to exhaust the read-back retries.
  const std::vector<std::string> differ(20, "00:12:34");
  // Only browser classes get extra lookups, so Notepad with found_on = 2 gives up after one. A
  // failing enabled query counts as enabled, SetValue returning S_FALSE still goes on to read
  // back, and a failed SetValue or a missing pattern falls back to the keyboard without reading
  // back. A failed read is retried like a mismatched one.
  const Case cases[] = {
      {"set and read back at once", "Chrome_WidgetWin_1", {}, true, start(1) + kSet + Log{"Read"}},
      {"found by the second look-up in Firefox", "MozillaWindowClass", {.found_on = 2}, true,
       start(2) + kSet + Log{"Read"}},
      {"found by the third look-up, misses failing", "Chrome_WidgetWin_1",
       {.found_on = 3, .miss_hr = E_FAIL}, true, start(3) + kSet + Log{"Read"}},
      {"second look-up never comes in another window", "Notepad", {.found_on = 2}, false,
       start(1)},
      {"never found in a browser", "Chrome_WidgetWin_1", {.found_on = 0}, false, start(3)},
      {"window element not obtained", "Notepad", {.element_hr = E_FAIL}, false,
       {"create", "ElementFromHandle"}},
      {"condition not made", "Notepad", {.condition_hr = E_OUTOFMEMORY}, false,
       {"create", "ElementFromHandle", "Condition 30011 " + kField}},
      {"disabled field: nothing set, nothing typed", "Notepad", {.enabled = FALSE}, false,
       start(1) + Log{"IsEnabled"}},
      {"failing enabled test counts as enabled", "Notepad",
       {.enabled_hr = E_FAIL, .enabled = FALSE}, true, start(1) + kSet + Log{"Read"}},
      {"no Value pattern: keyboard", "Notepad", {.has_pattern = false}, true,
       start(1) + Log{"IsEnabled", "GetPattern"} + kKeys},
      {"SetValue S_FALSE still reads back", "Notepad", {.set_hr = S_FALSE}, true,
       start(1) + kSet + Log{"Read"}},
      {"SetValue fails: keyboard", "Notepad", {.set_hr = E_FAIL}, true, start(1) + kSet + kKeys},
      {"read back right on the third read", "Notepad",
       {.reads = {"00:12:34", "00:12:34"}}, true, start(1) + kSet + reads_that_miss(2) + Log{"Read"}},
      {"failed reads are retried", "Notepad", {.reads = {"", ""}, .read_hr = E_FAIL}, true,
       start(1) + kSet + reads_that_miss(2) + Log{"Read"}},
      {"20 different read-backs: keyboard", "Notepad", {.reads = differ}, true,
       start(1) + kSet + reads_that_miss(20) + kKeys},
  };
  for (const Case& c : cases) {
    FakeTree tree(c.script);
    EXPECT_EQ(autofill_with(kField, kText, fake_hooks(tree, c.class_name)), c.pasted) << c.what;
    EXPECT_EQ(tree.log, c.log) << c.what;
    // The fake sees the window from ElementFromHandle on, so only a run that stops right after
    // "create" sees none.
    EXPECT_EQ(tree.window_seen, c.log.size() > 1 ? kWindow : nullptr) << c.what;
    EXPECT_TRUE(tree.balanced()) << c.what;
  }
}

TEST(Autofill, NoWindowInFrontCreatesNothing) {
  FakeTree tree(Script{});
  // With no foreground window nothing is created, and nothing is logged.
  EXPECT_FALSE(autofill_with(kField, kText, fake_hooks(tree, "Notepad", nullptr)));
  EXPECT_TRUE(tree.log.empty());
}

TEST(Autofill, AutomationObjectThatCannotBeMadeEndsIt) {
  // S_OK with a null object must end the run as a failing HRESULT does.
  for (HRESULT hr : {REGDB_E_CLASSNOTREG, S_OK}) {  // S_OK but no object
    int calls = 0;
    // Only two hooks are replaced; the run has to end at the first create call before any other
    // system hook is used.
    AutofillHooks hooks = system_autofill_hooks();
    hooks.foreground_window = [] { return kWindow; };
    hooks.create_automation = [&](IUIAutomation** out) {
      ++calls;
      *out = nullptr;
      return hr;
    };
    EXPECT_FALSE(autofill_with(kField, kText, hooks));
    EXPECT_EQ(calls, 1);
  }
}

// Runs on a thread of its own, so the apartment state is ours to inspect.
template <class F>
void on_thread(F f) {
  // Joined at once, so the lambda's EXPECTs finish before the test goes on.
  std::thread(f).join();
}

TEST(Autofill, LeavesTheThreadsComStateAsItFoundIt) {
  // The thread starts with no COM apartment, so autofill_with must undo its own initialisation.
  on_thread([] {
    FakeTree tree(Script{});
    EXPECT_TRUE(autofill_with(kField, kText, fake_hooks(tree, "Notepad")));
    // Uninitialised again: a fresh join succeeds with S_OK, not S_FALSE.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  on_thread([] {
    // This thread joins a single-threaded apartment before autofill_with runs.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    FakeTree tree(Script{});
    EXPECT_TRUE(autofill_with(kField, kText, fake_hooks(tree, "Notepad")));
    // Its RPC_E_CHANGED_MODE must not have undone our single-threaded join.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Balances the single-threaded join made above.
    CoUninitialize();
  });
}

// Counts task-allocator blocks (BSTRs among them) that were made and not freed.
class LiveBlocks : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy) ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts: the spy lives on the test's stack and is never freed through Release.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* p) override {
    // Counts only allocations that succeeded.
    if (p) ++live, ++made;
    return p;
  }
  void* STDMETHODCALLTYPE PreFree(void* p, BOOL spied) override {
    // Only blocks made while the spy was registered count back, so older blocks freed now cannot
    // push live below zero.
    if (p && spied) --live;
    return p;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  // Reallocation passes through unchanged, leaving both counts as they were.
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T size, void** out, BOOL) override {
    *out = p;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
  void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  // Atomic because the spy may be called from threads other than the test's.
  std::atomic<int> live{0};
  std::atomic<int> made{0};
};

TEST(Autofill, FreesEveryStringItMadeOrWasHanded) {
  SetOaNoCache();  // freed BSTRs must really go back to the allocator
  struct Case { const char* what; Script script; };
  const Case cases[] = {
      {"confirmed at once", {}},
      {"20 different read-backs", {.reads = std::vector<std::string>(20, "0:12:34")}},
      {"condition not made", {.condition_hr = E_FAIL}},
  };
  // Each case registers a fresh spy, runs once and revokes it, so every count covers one run only.
  for (const Case& c : cases) {
    FakeTree tree(c.script);
    AutofillHooks hooks = fake_hooks(tree, "Notepad");
    LiveBlocks spy;
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    autofill_with(kField, kText, hooks);
    EXPECT_GT(spy.made, 0) << c.what;  // the strings do go through the spy
    EXPECT_EQ(spy.live, 0) << c.what;
    EXPECT_EQ(CoRevokeMallocSpy(), S_OK) << c.what;
  }
}

}  // namespace
}  // namespace kronvel
