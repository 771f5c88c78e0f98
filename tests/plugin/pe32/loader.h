// A loader for tests: maps a 32-bit Windows DLL into this 32-bit Linux process, resolves its imports to stand-ins
// and runs its start-up, so the shipped PE32 file itself is called as its host calls it.
#ifndef PEMFIELDS_TESTS_PLUGIN_PE32_LOADER_H_
#define PEMFIELDS_TESTS_PLUGIN_PE32_LOADER_H_

#include <cstdint>

#define PE32_STDCALL __attribute__((stdcall))

namespace pemfields::pe32 {

// The five exports, each entered as the host enters it (__stdcall). Each
// checks that the callee removed its own arguments, and attaches a thread new
// to the DLL first, as Windows does before a thread's first instruction.
struct Exports {
  int32_t(PE32_STDCALL* GetDetectString)(char*, int32_t);
  int32_t(PE32_STDCALL* GetSupportedField)(int32_t, char*, char*, int32_t);
  void(PE32_STDCALL* SetDefaultParams)(void*);
  void(PE32_STDCALL* StopGetValue)(const char*);
  int32_t(PE32_STDCALL* GetValue)(const char*, int32_t, int32_t, void*, int32_t, int32_t);
};

// LoadLibrary: the first use maps the file and runs its start-up (TLS
// callbacks, then the entry point, for DLL_PROCESS_ATTACH); later uses count.
// Throws std::runtime_error when the file cannot be loaded as a DLL.
const Exports& Load(const char* path);

// FreeLibrary: the last use runs DLL_PROCESS_DETACH and unmaps the file.
void Unload();

}  // namespace pemfields::pe32

#endif  // PEMFIELDS_TESTS_PLUGIN_PE32_LOADER_H_
