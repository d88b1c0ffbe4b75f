// Placeholder until the toast window lands.
#include "toast/toast.hpp"

namespace kronvel {
void show_toast(ToastKind, std::string, std::string) {}
}  // namespace kronvel
