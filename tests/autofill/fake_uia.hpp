// A scripted UI Automation tree: one window element, one field, its Value
// pattern. Every object counts the references it handed out and got back.
#pragma once
#include <string>
#include <vector>

#include "autofill/uia.hpp"
#include "platform/text.hpp"

namespace kronvel::testing {

// What the fake tree does; the defaults fill the field at once.
struct Script {
  // A failing value makes ElementFromHandle return it with a null element and hand out no root;
  // condition_hr does the same for CreatePropertyCondition.
  HRESULT element_hr = S_OK;
  HRESULT condition_hr = S_OK;
  // This is compared with Root's running count of FindFirst calls, which starts at 1: with 2, the
  // first call returns miss_hr and the second hands out the field.
  int found_on = 1;          // the look-up that finds the field; 0: none does
  HRESULT miss_hr = S_OK;    // what a look-up that finds nothing returns
  HRESULT enabled_hr = S_OK;
  BOOL enabled = TRUE;
  bool has_pattern = true;
  HRESULT set_hr = S_OK;
  // With {"a", "b"} the first Read yields "a", the second "b", and every later one yields the text
  // the last successful SetValue stored.
  std::vector<std::string> reads = {};  // past the end: what was set
  // On failure the listed read leaves the BSTR null; reads past the list always return S_OK.
  HRESULT read_hr = S_OK;               // for the listed reads
};

// QueryInterface refuses every interface, so the code under test must use each object through the
// pointer it was handed.
template <class I>
class Counted : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release never frees anything because the objects are FakeTree members, so over-releasing
  // drives refs below zero instead of crashing.
  ULONG STDMETHODCALLTYPE Release() override {
    ++releases;
    return --refs;
  }
  template <class Out>
  void hand_out(Out** out) {
    ++handed;
    ++refs;
    *out = this;
  }
  // Every reference handed out came back once, and nothing more.
  bool balanced() const { return refs == 0 && releases == handed; }

  // An AddRef by the code under test plus its matching Release leaves refs at zero but releases
  // above handed, so balanced() also fails when extra references are taken.
  int handed = 0;
  int refs = 0;
  int releases = 0;
};

class FakeTree {
 public:
  explicit FakeTree(Script script) : script_(std::move(script)) {
    automation_.tree = root_.tree = field_.tree = pattern_.tree = this;
  }
  // Copying is deleted because every fake keeps a back-pointer to this tree, set in the
  // constructor.
  FakeTree(const FakeTree&) = delete;
  FakeTree& operator=(const FakeTree&) = delete;

  // The caller owns the returned reference and must release it like every other handed-out object.
  HRESULT create(IUIAutomation** out) {
    log.push_back("create");
    automation_.hand_out(out);
    return S_OK;
  }

  bool balanced() const {
    return automation_.balanced() && root_.balanced() && condition_.balanced() &&
           field_.balanced() && pattern_.balanced();
  }

  // One entry per fake call, in call order, with a "wrong arguments" variant when FindFirst or
  // GetCurrentPatternAs receives arguments other than the expected ones.
  std::vector<std::string> log;
  // Recorded before element_hr is checked, so it is set even when ElementFromHandle fails.
  HWND window_seen = nullptr;

 private:
  struct Automation : Counted<IUIAutomation> {
    FakeTree* tree = nullptr;
    HRESULT STDMETHODCALLTYPE ElementFromHandle(void* hwnd, IUIAutomationElement** out) override {
      tree->log.push_back("ElementFromHandle");
      tree->window_seen = static_cast<HWND>(hwnd);
      *out = nullptr;
      if (FAILED(tree->script_.element_hr)) return tree->script_.element_hr;
      tree->root_.hand_out(out);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property, VARIANT value,
                                                      IUIAutomationCondition** out) override {
      // Only a BSTR value is logged, narrowed with its full SysStringLen length; any other variant
      // type logs "?".
      std::string id = value.vt == VT_BSTR
                           ? narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)))
                           : "?";
      tree->log.push_back("Condition " + std::to_string(property) + " " + id);
      *out = nullptr;
      if (FAILED(tree->script_.condition_hr)) return tree->script_.condition_hr;
      tree->condition_.hand_out(out);
      return S_OK;
    }
  };

  struct Root : Counted<IUIAutomationElement> {
    FakeTree* tree = nullptr;
    int lookups = 0;
    HRESULT STDMETHODCALLTYPE SetFocus() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition* condition,
                                        IUIAutomationElement** out) override {
      // The condition is checked by identity: it must be the very object CreatePropertyCondition
      // handed out.
      bool right = scope == TreeScope_Descendants && condition == &tree->condition_;
      tree->log.push_back(right ? "FindFirst" : "FindFirst with wrong arguments");
      *out = nullptr;
      // Every call counts, including calls with wrong arguments, so those calls shift which
      // look-up finds the field.
      if (++lookups != tree->script_.found_on) return tree->script_.miss_hr;
      tree->field_.hand_out(out);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int, REFIID, void**) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL*) override { return E_NOTIMPL; }
  };

  struct Field : Counted<IUIAutomationElement> {
    FakeTree* tree = nullptr;
    HRESULT STDMETHODCALLTYPE SetFocus() override {
      tree->log.push_back("SetFocus");
      return E_FAIL;  // ignored
    }
    HRESULT STDMETHODCALLTYPE FindFirst(int, IUIAutomationCondition*,
                                        IUIAutomationElement**) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int id, REFIID riid, void** out) override {
      bool right = id == UIA_ValuePatternId && IsEqualIID(riid, IID_IUIAutomationValuePattern);
      tree->log.push_back(right ? "GetPattern" : "GetPattern with wrong arguments");
      *out = nullptr;
      if (!tree->script_.has_pattern) return S_OK;  // success without a pattern
      // Storing through a typed pointer puts the interface pointer, not a Pattern pointer, into
      // the void* slot.
      IUIAutomationValuePattern* p = nullptr;
      tree->pattern_.hand_out(&p);
      *out = p;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* enabled) override {
      tree->log.push_back("IsEnabled");
      *enabled = tree->script_.enabled;
      return tree->script_.enabled_hr;
    }
  };

  struct Pattern : Counted<IUIAutomationValuePattern> {
    FakeTree* tree = nullptr;
    std::wstring value;
    size_t reads = 0;
    HRESULT STDMETHODCALLTYPE SetValue(BSTR v) override {
      std::wstring w(v, SysStringLen(v));
      tree->log.push_back("SetValue " + narrow(w));
      // A failing SetValue leaves the stored text as it was, so later reads show the last
      // successful value.
      if (SUCCEEDED(tree->script_.set_hr)) value = w;
      return tree->script_.set_hr;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* out) override {
      tree->log.push_back("Read");
      const Script& s = tree->script_;
      // Failing reads also advance the index.
      size_t i = reads++;
      if (i < s.reads.size()) {
        *out = FAILED(s.read_hr) ? nullptr : SysAllocString(widen(s.reads[i]).c_str());
        return s.read_hr;
      }
      *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
      return S_OK;
    }
  };

  Script script_;
  Automation automation_;
  Root root_;
  Counted<IUIAutomationCondition> condition_;
  Field field_;
  Pattern pattern_;
};

}  // namespace kronvel::testing
