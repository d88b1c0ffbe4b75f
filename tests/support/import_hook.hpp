// Swaps one imported function of this test executable for another while the
// holder lives. The program's code, linked in statically, calls Windows and
// the C runtime through the executable's import table, so a test can watch a
// call or make it fail without a seam in the code under test.
#pragma once
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kronvel::test {

class ImportHook {
 public:
  ImportHook(const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
      DWORD names_rva = dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names_rva);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(name->Name), function) != 0) continue;
        auto* slot = reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
        taken_.push_back({slot, *slot});
        write(slot, reinterpret_cast<ULONG_PTR>(replacement));
      }
    }
  }
  ~ImportHook() {
    for (const Taken& t : taken_) write(t.slot, t.original);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // False when this executable does not import the function at all.
  explicit operator bool() const { return !taken_.empty(); }

 private:
  struct Taken {
    ULONG_PTR* slot;
    ULONG_PTR original;
  };
  static void write(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
  }
  std::vector<Taken> taken_;
};

// While it lives no new thread starts: the C runtime's thread start fails as
// it does when Windows is out of threads or memory, and std::thread throws
// std::system_error. Threads already running are left alone.
class NoThreadStarts {
 public:
  NoThreadStarts() : hook_("_beginthreadex", reinterpret_cast<void*>(refuse)) {}
  explicit operator bool() const { return static_cast<bool>(hook_); }

 private:
  static std::uintptr_t __cdecl refuse(void*, unsigned, unsigned(__stdcall*)(void*), void*,
                                       unsigned, unsigned*) {
    errno = EAGAIN;
    return 0;
  }
  ImportHook hook_;
};

}  // namespace kronvel::test
