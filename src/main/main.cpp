// Kronvel: one instance per logon, settings, autostart repair, then the window.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "autostart/autostart.hpp"
#include "main/app.hpp"
#include "main/config.hpp"
#include "main/icon.hpp"
#include "main/startup.hpp"

namespace {

// EnumWindows calls this for each top-level window. A window without MAIN_WINDOW_PROP is skipped
// by returning TRUE; returning FALSE stops the enumeration after the first match is restored or
// shown and brought forward.
BOOL CALLBACK activate_existing_window(HWND window, LPARAM) {
  if (GetPropW(window, kronvel::MAIN_WINDOW_PROP) == nullptr) return TRUE;
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  return FALSE;
}

bool has_autostart_argument() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // A failed split counts as no autostart argument.
  if (argv == nullptr) return false;
  bool found = false;
  for (int i = 0; i < argc; ++i) found = found || kronvel::is_autostart_argument(argv[i]);
  // CommandLineToArgvW returns the whole array as one block, so one LocalFree releases it.
  LocalFree(argv);
  return found;
}

}  // namespace

int main() {
  using namespace kronvel;

  // Single instance: the mutex lives until the process ends.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\Kronvel.SingleInstance");
  // A null mutex handle ends this process just as an existing mutex does, after bringing forward
  // any window that carries the property.
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    EnumWindows(activate_existing_window, 0);
    return 0;
  }

  Config config = load_config();

  // A moved program fixes its Run value; a missing value stays missing.
  if (auto value = read_autostart()) {
    // Only an existing Run value whose text differs from the current command, ignoring ASCII case,
    // is rewritten. If autostart_command yields nothing, the value is left as it is.
    if (auto command = autostart_command(); command && !ascii_case_equal(*value, *command))
      (void)set_autostart(true);
  }

  bool hidden = has_autostart_argument();

  toolkit::WindowOptions options;
  options.icon_rgba = make_icon_rgba(64);
  options.icon_size = 64;
  // A hidden start places the window at -32000,-32000, far outside any monitor.
  if (hidden) {
    options.has_position = true;
    options.x = -32000;
    options.y = -32000;
  }
  // config and hidden are copied into the lambda, so the app receives the values read above.
  auto result = toolkit::run(options, [config, hidden](const toolkit::ContextRef& ctx) {
    return create_app(ctx, config, hidden);
  });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
