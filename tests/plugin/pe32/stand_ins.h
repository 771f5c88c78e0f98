// Stand-ins for the KERNEL32 and msvcrt functions a PE32 DLL imports, built on Linux calls.
#ifndef PEMFIELDS_TESTS_PLUGIN_PE32_STAND_INS_H_
#define PEMFIELDS_TESTS_PLUGIN_PE32_STAND_INS_H_

#include <string>

namespace pemfields::pe32 {

// The address to bind an import to: its stand-in, or a stub that names the
// import and aborts when called, so a DLL that needs more says what.
const void* StandIn(const std::string& dll, const std::string& name);

}  // namespace pemfields::pe32

#endif  // PEMFIELDS_TESTS_PLUGIN_PE32_STAND_INS_H_
