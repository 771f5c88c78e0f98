// Loads the built plug-in and finds its five functions by name, as a host does.
#ifndef PEMFIELDS_TESTS_SUPPORT_LIBRARY_H_
#define PEMFIELDS_TESTS_SUPPORT_LIBRARY_H_

#include <stdexcept>
#include <string>

#include "plugin/pemfields.h"

#if defined(PEMFIELDS_PE32)
#include "tests/plugin/pe32/loader.h"
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pemfields::testing {

// Gives the tests the plug-in's five entry points as public function-pointer members, filled one
// of three ways by build: a 32-bit DLL mapped by the test loader, the objects linked in, or a
// library loaded at run time. Callers use the members the same way in every build.
class Plugin {
 public:
#if defined(PEMFIELDS_PE32)
  // The 32-bit Windows DLL itself, mapped by the test loader and entered
  // __stdcall, as the host enters it.
  Plugin() : Plugin(pe32::Load(PEMFIELDS_LIBRARY)) {}
  // Unmaps the DLL when the wrapper is destroyed; copying is deleted, so each constructed Plugin
  // unmaps once.
  ~Plugin() { pe32::Unload(); }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  decltype(pe32::Exports::GetDetectString) GetDetectString;
  decltype(pe32::Exports::GetSupportedField) GetSupportedField;
  decltype(pe32::Exports::SetDefaultParams) SetDefaultParams;
  decltype(pe32::Exports::StopGetValue) StopGetValue;
  decltype(pe32::Exports::GetValue) GetValue;

 private:
  // Copies each export out of the table pe32::Load returns; the public constructor delegates here.
  explicit Plugin(const pe32::Exports& e)
      : GetDetectString(e.GetDetectString),
        GetSupportedField(e.GetSupportedField),
        SetDefaultParams(e.SetDefaultParams),
        StopGetValue(e.StopGetValue),
        GetValue(e.GetValue) {}
#elif defined(PEMFIELDS_LINKED)
  // The same objects linked in, where a library cannot be loaded.
  Plugin() {}
  ~Plugin() {}
  // Each pointer starts at the linked-in function, so nothing is looked up and construction cannot
  // fail.
  int32_t(PEMFIELDS_CALL* GetDetectString)(char*, int32_t) = ContentGetDetectString;
  int32_t(PEMFIELDS_CALL* GetSupportedField)(int32_t, char*, char*, int32_t) = ContentGetSupportedField;
  void(PEMFIELDS_CALL* SetDefaultParams)(void*) = ContentSetDefaultParams;
  void(PEMFIELDS_CALL* StopGetValue)(const char*) = ContentStopGetValue;
  int32_t(PEMFIELDS_CALL* GetValue)(const char*, int32_t, int32_t, void*, int32_t, int32_t) = ContentGetValue;
#else
  Plugin() {
#ifdef _WIN32
    handle_ = ::LoadLibraryA(PEMFIELDS_LIBRARY);
#else
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at the
    // first call.
    handle_ = ::dlopen(PEMFIELDS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
    // A failed load throws, so a Plugin that finishes construction holds a handle and all five
    // pointers.
    if (handle_ == nullptr) throw std::runtime_error("cannot load " PEMFIELDS_LIBRARY);
    Find(GetDetectString, "ContentGetDetectString");
    Find(GetSupportedField, "ContentGetSupportedField");
    Find(SetDefaultParams, "ContentSetDefaultParams");
    Find(StopGetValue, "ContentStopGetValue");
    Find(GetValue, "ContentGetValue");
  }
  ~Plugin() {
#ifdef _WIN32
    ::FreeLibrary(static_cast<HMODULE>(handle_));
#else
    ::dlclose(handle_);
#endif
  }
  // Deleted because each copy would release the same handle in its destructor.
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Null until Find fills them in the constructor.
  int32_t(PEMFIELDS_CALL* GetDetectString)(char*, int32_t) = nullptr;
  int32_t(PEMFIELDS_CALL* GetSupportedField)(int32_t, char*, char*, int32_t) = nullptr;
  void(PEMFIELDS_CALL* SetDefaultParams)(void*) = nullptr;
  void(PEMFIELDS_CALL* StopGetValue)(const char*) = nullptr;
  int32_t(PEMFIELDS_CALL* GetValue)(const char*, int32_t, int32_t, void*, int32_t, int32_t) = nullptr;

 private:
  // F is deduced from the member passed, so the cast target is that member's declared signature.
  template <typename F>
  void Find(F& function, const char* name) {
#ifdef _WIN32
    auto address = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
#else
    void* address = ::dlsym(handle_, name);
#endif
    if (address == nullptr) throw std::runtime_error(std::string("no export ") + name);
    // Casting a looked-up address to its function type is what every host does.
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
  }

  // Set by LoadLibraryA or dlopen and released in the destructor.
  void* handle_ = nullptr;
#endif
};

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_SUPPORT_LIBRARY_H_
