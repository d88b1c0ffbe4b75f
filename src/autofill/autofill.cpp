// Autopaste: UI Automation Value pattern first, Ctrl+A / Ctrl+V as fallback.
#include "autofill/autofill.hpp"

#include <objbase.h>

#include <thread>
#include <utility>

#include "autofill/autofill_with.hpp"
#include "platform/text.hpp"

namespace kronvel {
namespace {

using std::chrono::milliseconds;

// Browser windows get 3 look-ups with 200 ms between them, so up to 400 ms of waiting for the
// field; other windows get one look-up.
constexpr int kBrowserLookups = 3;
constexpr milliseconds kLookupPause{200};
// After SetValue the field is read back up to 20 times, sleeping 20 ms after each miss, so about
// 400 ms pass before the keyboard path.
constexpr int kReadBacks = 20;
constexpr milliseconds kReadBackPause{20};
constexpr milliseconds kFocusPause{60};

// Owns one COM reference; released once, when the holder goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  // put exposes the raw slot for an out-parameter without releasing what it holds, so a reused
  // holder must be reset first.
  T** put() { return &p_; }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  explicit Bstr(std::string_view utf8) {
    std::wstring w = widen(utf8);
    b_ = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  }
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // SysFreeString accepts null, so an empty or released holder frees nothing.
  ~Bstr() { SysFreeString(b_); }
  BSTR get() const { return b_; }
  BSTR* put() { return &b_; }
  std::string utf8() const { return narrow(std::wstring_view(b_, SysStringLen(b_))); }
  // Hands the string to a VARIANT, which frees it with VariantClear.
  BSTR release() { return std::exchange(b_, nullptr); }

 private:
  BSTR b_ = nullptr;
};

// Joined to the multithreaded apartment for the call; undone only if joined.
class ComApartment {
 public:
  // S_FALSE (already joined) also counts as success and is balanced by the destructor. A failure,
  // such as a thread already in another apartment, is not undone.
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

// True when the field reported the exact text back.
bool set_and_confirm(IUIAutomationValuePattern* pattern, const std::string& text,
                     const AutofillHooks& hooks) {
  {
    // The BSTR is freed at the end of this block, before the read-back loop starts.
    Bstr value(text);
    if (FAILED(pattern->SetValue(value.get()))) return false;
  }
  for (int i = 0; i < kReadBacks; ++i) {
    Bstr current;
    // Success needs an exact UTF-8 match, so a field that reformats the text never confirms and
    // the keyboard fallback runs.
    if (SUCCEEDED(pattern->get_CurrentValue(current.put())) && current.utf8() == text)
      return true;
    hooks.sleep(kReadBackPause);
  }
  return false;
}

}  // namespace

int lookup_count(std::string_view class_name) {
  // Chrome_WidgetWin is matched as a prefix, MozillaWindowClass only exactly.
  if (class_name.starts_with("Chrome_WidgetWin") || class_name == "MozillaWindowClass")
    return kBrowserLookups;
  return 1;
}

std::array<INPUT, 4> ctrl_chord(WORD key) {
  std::array<INPUT, 4> inputs{};
  const WORD keys[4] = {VK_CONTROL, key, key, VK_CONTROL};
  const DWORD flags[4] = {0, 0, KEYEVENTF_KEYUP, KEYEVENTF_KEYUP};
  for (int i = 0; i < 4; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i];
    inputs[i].ki.dwFlags = flags[i];
  }
  return inputs;
}

AutofillHooks system_autofill_hooks() {
  AutofillHooks hooks;
  hooks.create_automation = [](IUIAutomation** automation) {
    return CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IUIAutomation, reinterpret_cast<void**>(automation));
  };
  hooks.foreground_window = [] { return GetForegroundWindow(); };
  hooks.class_name = [](HWND window) {
    wchar_t name[64];
    int n = GetClassNameW(window, name, 64);
    // A failed GetClassNameW returns 0, which gives an empty name and so a single look-up.
    return narrow(std::wstring_view(name, n > 0 ? n : 0));
  };
  hooks.sleep = [](milliseconds pause) { std::this_thread::sleep_for(pause); };
  hooks.send_input = [](const INPUT* inputs, UINT count) {
    SendInput(count, const_cast<INPUT*>(inputs), sizeof(INPUT));
  };
  return hooks;
}

bool autofill_with(const std::string& field_id, const std::string& text,
                   const AutofillHooks& hooks) {
  // Declared before every COM holder, so all of them are released before the apartment is left.
  ComApartment apartment;

  HWND window = hooks.foreground_window();
  if (!window) return false;

  ComRef<IUIAutomation> automation;
  if (FAILED(hooks.create_automation(automation.put())) || !automation) return false;

  ComRef<IUIAutomationElement> root;
  if (FAILED(automation->ElementFromHandle(window, root.put())) || !root) return false;

  ComRef<IUIAutomationCondition> condition;
  {
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_BSTR;
    // release hands the BSTR to the VARIANT, so VariantClear below is its only free.
    id.bstrVal = Bstr(field_id).release();
    HRESULT hr = automation->CreatePropertyCondition(UIA_AutomationIdPropertyId, id,
                                                     condition.put());
    VariantClear(&id);
    if (FAILED(hr) || !condition) return false;
  }

  const int lookups = lookup_count(hooks.class_name(window));
  ComRef<IUIAutomationElement> field;
  for (int i = 0; i < lookups; ++i) {
    if (i > 0) hooks.sleep(kLookupPause);
    if (SUCCEEDED(root->FindFirst(TreeScope_Descendants, condition.get(), field.put())) &&
        field)
      break;
    field.reset();  // a failed call may still have handed something out
  }
  if (!field) return false;

  BOOL enabled = TRUE;
  // Only a successful read saying disabled stops here; if the query fails, enabled stays TRUE and
  // the paste is tried.
  if (SUCCEEDED(field->get_CurrentIsEnabled(&enabled)) && !enabled) return false;

  {
    ComRef<IUIAutomationValuePattern> pattern;
    if (SUCCEEDED(field->GetCurrentPatternAs(UIA_ValuePatternId, IID_IUIAutomationValuePattern,
                                             reinterpret_cast<void**>(pattern.put()))) &&
        pattern && set_and_confirm(pattern.get(), text, hooks))
      return true;
  }

  // Reached when the field has no Value pattern or the value did not confirm. Focus is set and
  // given 60 ms before the two chords, whose results are not checked.
  field->SetFocus();
  hooks.sleep(kFocusPause);
  for (WORD key : {WORD{0x41}, WORD{0x56}}) {
    std::array<INPUT, 4> chord = ctrl_chord(key);
    hooks.send_input(chord.data(), static_cast<UINT>(chord.size()));
  }
  // True here means the input was sent, not that the field holds the text.
  return true;
}

bool autofill(const std::string& field_id, const std::string& text) {
  return autofill_with(field_id, text, system_autofill_hooks());
}

}  // namespace kronvel
