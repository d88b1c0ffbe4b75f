// The UI Automation client interfaces that autopaste calls.
#pragma once
#include <windows.h>
#include <oleauto.h>

// Declared here because MinGW-w64's uiautomation headers do not compile as
// C++ and lack IUIAutomation; slots follow the documented vtable order, and
// slots before the last one called are placeholders that are never used.
#define KRONVEL_UIA_UNUSED(name) \
  virtual HRESULT STDMETHODCALLTYPE name##_unused() { return E_NOTIMPL; }

namespace kronvel {

// These values go straight to UI Automation: the property id to CreatePropertyCondition, the
// pattern id to GetCurrentPatternAs and the scope to FindFirst.
constexpr int UIA_AutomationIdPropertyId = 30011;
constexpr int UIA_ValuePatternId = 10002;
constexpr int TreeScope_Descendants = 4;

// {ff48dba4-60ef-4201-aa87-54103eef594e}
constexpr CLSID CLSID_CUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
constexpr IID IID_IUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {a94cd8b1-0844-4cd6-9d2d-640537ab39e9}
constexpr IID IID_IUIAutomationValuePattern = {
    0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};

// Opaque here: a condition is only created and passed back into FindFirst, so it declares no
// methods of its own.
struct IUIAutomationCondition : IUnknown {};

// Calls dispatch by slot position, so every placeholder must stay in place; adding or dropping one
// shifts each declared method after it onto another method. get_CurrentIsEnabled is the last slot
// declared.
struct IUIAutomationElement : IUnknown {
  // SetFocus is the first slot after IUnknown and is used only by the keyboard fallback.
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  KRONVEL_UIA_UNUSED(GetRuntimeId)
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition* condition,
                                              IUIAutomationElement** found) = 0;
  // A placeholder body only reserves a slot; a call on a real object goes through that object's
  // own table.
  KRONVEL_UIA_UNUSED(FindAll)
  KRONVEL_UIA_UNUSED(FindFirstBuildCache)
  KRONVEL_UIA_UNUSED(FindAllBuildCache)
  KRONVEL_UIA_UNUSED(BuildUpdatedCache)
  KRONVEL_UIA_UNUSED(GetCurrentPropertyValue)
  KRONVEL_UIA_UNUSED(GetCurrentPropertyValueEx)
  KRONVEL_UIA_UNUSED(GetCachedPropertyValue)
  KRONVEL_UIA_UNUSED(GetCachedPropertyValueEx)
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern_id, REFIID riid,
                                                        void** pattern) = 0;
  KRONVEL_UIA_UNUSED(GetCachedPatternAs)
  KRONVEL_UIA_UNUSED(GetCurrentPattern)
  KRONVEL_UIA_UNUSED(GetCachedPattern)
  KRONVEL_UIA_UNUSED(GetCachedParent)
  KRONVEL_UIA_UNUSED(GetCachedChildren)
  KRONVEL_UIA_UNUSED(get_CurrentProcessId)
  KRONVEL_UIA_UNUSED(get_CurrentControlType)
  KRONVEL_UIA_UNUSED(get_CurrentLocalizedControlType)
  KRONVEL_UIA_UNUSED(get_CurrentName)
  KRONVEL_UIA_UNUSED(get_CurrentAcceleratorKey)
  KRONVEL_UIA_UNUSED(get_CurrentAccessKey)
  KRONVEL_UIA_UNUSED(get_CurrentHasKeyboardFocus)
  KRONVEL_UIA_UNUSED(get_CurrentIsKeyboardFocusable)
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* enabled) = 0;
};

// The same slot rule holds here, with CreatePropertyCondition the last slot declared.
// ElementFromHandle takes the window as a plain pointer, and autofill_with passes its HWND.
struct IUIAutomation : IUnknown {
  KRONVEL_UIA_UNUSED(CompareElements)
  KRONVEL_UIA_UNUSED(CompareRuntimeIds)
  KRONVEL_UIA_UNUSED(GetRootElement)
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(void* hwnd,
                                                      IUIAutomationElement** element) = 0;
  KRONVEL_UIA_UNUSED(ElementFromPoint)
  KRONVEL_UIA_UNUSED(GetFocusedElement)
  KRONVEL_UIA_UNUSED(GetRootElementBuildCache)
  KRONVEL_UIA_UNUSED(ElementFromHandleBuildCache)
  KRONVEL_UIA_UNUSED(ElementFromPointBuildCache)
  KRONVEL_UIA_UNUSED(GetFocusedElementBuildCache)
  KRONVEL_UIA_UNUSED(CreateTreeWalker)
  KRONVEL_UIA_UNUSED(get_ControlViewWalker)
  KRONVEL_UIA_UNUSED(get_ContentViewWalker)
  KRONVEL_UIA_UNUSED(get_RawViewWalker)
  KRONVEL_UIA_UNUSED(get_RawViewCondition)
  KRONVEL_UIA_UNUSED(get_ControlViewCondition)
  KRONVEL_UIA_UNUSED(get_ContentViewCondition)
  KRONVEL_UIA_UNUSED(CreateCacheRequest)
  KRONVEL_UIA_UNUSED(CreateTrueCondition)
  KRONVEL_UIA_UNUSED(CreateFalseCondition)
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(
      int property_id, VARIANT value, IUIAutomationCondition** condition) = 0;
};

// The Value pattern's first two slots after IUnknown: SetValue writes the text and
// get_CurrentValue reads it back.
struct IUIAutomationValuePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
  // The returned BSTR belongs to the caller; set_and_confirm holds it in a Bstr that frees it.
  virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) = 0;
};

}  // namespace kronvel

#undef KRONVEL_UIA_UNUSED
