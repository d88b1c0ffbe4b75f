// Placeholder until autopaste lands.
#include "autofill/autofill.hpp"

namespace kronvel {
bool autofill(const std::string&, const std::string&) { return false; }
}  // namespace kronvel
