// Maps a PE32 DLL as Windows' loader does: sections at their offsets, base relocations, imports bound to stand-ins,
// a thread environment block behind fs:, TLS, then the TLS callbacks and the entry point for each attach and detach.
#include "tests/plugin/pe32/loader.h"

#include <asm/ldt.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/plugin/pe32/stand_ins.h"

// Calls `function` with `count` 32-bit arguments pushed right to left, as the
// host does; `*left` receives the bytes the callee left on the stack (0 for
// __stdcall). Written in assembly so that the compiler cannot mend a callee
// that pops the wrong amount.
extern "C" uint32_t pe32_call(const void* function, const uint32_t* arguments, uint32_t count, int32_t* left);
asm(R"(
  .text
  .globl pe32_call
  .type pe32_call, @function
pe32_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %edi
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  subl %esp, %edi
  movl 20(%ebp), %ecx
  movl %edi, (%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
  .size pe32_call, .-pe32_call
)");

namespace pemfields::pe32 {
namespace {

// ---- PE32 layout (the fields read here) ----

constexpr uint32_t kProcessAttach = 1, kThreadAttach = 2, kThreadDetach = 3, kProcessDetach = 0;

template <typename T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error("PE32 loader: " + why); }

struct Section {
  uint32_t rva, size, characteristics;
};

struct Image {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t entry = 0;
  uint32_t tls_callbacks = 0;  // RVA of the zero-ended list, or 0
  uint32_t tls_start = 0, tls_end = 0, tls_zero_fill = 0;
  std::vector<Section> sections;
  Exports exports{};
  const void* targets[5] = {};
};

// ---- The thread environment block ----

// Windows code finds its thread's block at fs:0x18; the start-up code reads
// the stack base from it. Each thread gets a block of its own and a
// descriptor in the process's local descriptor table; glibc uses gs, not fs.
struct Teb {
  uint8_t bytes[0x1000];
};
std::atomic<int> next_descriptor{0};

void SetUpFs(const Image& image) {
  thread_local Teb* teb = nullptr;
  thread_local std::vector<uint8_t> tls_block;
  thread_local void* tls_array[1] = {};
  if (teb != nullptr) return;
  teb = new Teb{};
  uint8_t local = 0;
  const uint32_t stack_base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local) + 0x1000) & ~0xfffu;
  const uint32_t self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(teb));
  const uint32_t no_handler = 0xffffffffu;
  const uint32_t thread_id = static_cast<uint32_t>(::syscall(SYS_gettid));
  // The thread's copy of the DLL's implicit TLS block, slot 0 in its array.
  tls_block.assign(image.base + image.tls_start, image.base + image.tls_end);
  tls_block.resize(tls_block.size() + image.tls_zero_fill);
  tls_array[0] = tls_block.data();
  const uint32_t tls_pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tls_array));
  std::memcpy(teb->bytes + 0x00, &no_handler, 4);  // end of the exception handler chain
  std::memcpy(teb->bytes + 0x04, &stack_base, 4);
  std::memcpy(teb->bytes + 0x18, &self, 4);
  std::memcpy(teb->bytes + 0x24, &thread_id, 4);
  std::memcpy(teb->bytes + 0x2c, &tls_pointer, 4);

  user_desc descriptor{};
  descriptor.entry_number = static_cast<unsigned>(next_descriptor++);
  descriptor.base_addr = self;
  descriptor.limit = sizeof(Teb) - 1;
  descriptor.seg_32bit = 1;
  descriptor.useable = 1;
  if (::syscall(SYS_modify_ldt, 1, &descriptor, sizeof descriptor) != 0) Refuse("modify_ldt failed");
  const uint16_t selector = static_cast<uint16_t>(descriptor.entry_number << 3 | 4 | 3);  // LDT, ring 3
  asm volatile("movw %0, %%fs" : : "r"(selector));
}

// ---- Mapping ----

// A bare name is looked for in the program's own folder, as LoadLibrary
// looks there first.
std::vector<uint8_t> ReadFile(std::string path) {
  if (path.find('/') == std::string::npos) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      const std::string program(self, static_cast<size_t>(n));
      path = program.substr(0, program.rfind('/') + 1) + path;
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Inside(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size) {
  return offset <= file.size() && size <= file.size() - offset;
}

void Map(const std::vector<uint8_t>& file, Image& image, uint32_t& preferred, uint32_t (&directories)[16][2]) {
  if (!Inside(file, 0x40, 0) || file[0] != 'M' || file[1] != 'Z') Refuse("no MZ header");
  const uint32_t pe = Read<uint32_t>(&file[0x3c]);
  if (!Inside(file, pe, 24 + 96 + 128) || std::memcmp(&file[pe], "PE\0\0", 4) != 0) Refuse("no PE header");
  const uint8_t* coff = &file[pe + 4];
  if (Read<uint16_t>(coff) != 0x14c) Refuse("not an i386 image");
  if ((Read<uint16_t>(coff + 18) & 0x2000) == 0) Refuse("not a DLL");
  const uint16_t sections = Read<uint16_t>(coff + 2);
  const uint16_t optional_size = Read<uint16_t>(coff + 16);
  const uint8_t* optional = coff + 20;
  if (Read<uint16_t>(optional) != 0x10b) Refuse("not PE32");
  image.entry = Read<uint32_t>(optional + 16);
  preferred = Read<uint32_t>(optional + 28);
  image.size = Read<uint32_t>(optional + 56);
  const uint32_t headers = Read<uint32_t>(optional + 60);
  const uint32_t count = Read<uint32_t>(optional + 92);
  for (uint32_t i = 0; i < 16; ++i) {
    directories[i][0] = i < count ? Read<uint32_t>(optional + 96 + 8 * i) : 0;
    directories[i][1] = i < count ? Read<uint32_t>(optional + 100 + 8 * i) : 0;
  }
  // Anywhere but the preferred base, so that every relocation is applied.
  void* at = ::mmap(nullptr, image.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) Refuse("cannot map the image");
  image.base = static_cast<uint8_t*>(at);
  if (reinterpret_cast<uintptr_t>(at) == preferred) Refuse("mapped at the preferred base by chance");
  if (!Inside(file, 0, headers) || headers > image.size) Refuse("headers out of the file");
  std::memcpy(image.base, file.data(), headers);
  const uint8_t* table = optional + optional_size;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint8_t* s = table + 40 * i;
    const uint32_t virtual_size = Read<uint32_t>(s + 8), rva = Read<uint32_t>(s + 12);
    const uint32_t raw_size = Read<uint32_t>(s + 16), raw = Read<uint32_t>(s + 20);
    const uint32_t characteristics = Read<uint32_t>(s + 36);
    const uint32_t copy = raw_size < virtual_size ? raw_size : virtual_size;
    if (rva > image.size || virtual_size > image.size - rva || !Inside(file, raw, copy))
      Refuse("section out of bounds");
    std::memcpy(image.base + rva, &file[raw], copy);
    image.sections.push_back({rva, virtual_size, characteristics});
  }
}

void Relocate(Image& image, uint32_t preferred, uint32_t rva, uint32_t size) {
  const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.base)) - preferred;
  for (uint32_t at = rva; at + 8 <= rva + size;) {
    const uint32_t page = Read<uint32_t>(image.base + at), block = Read<uint32_t>(image.base + at + 4);
    if (block == 0) break;  // padding at the end of the directory
    if (block < 8) Refuse("bad relocation block");
    for (uint32_t entry = at + 8; entry + 2 <= at + block; entry += 2) {
      const uint16_t item = Read<uint16_t>(image.base + entry);
      if (item >> 12 == 0) continue;  // padding
      if (item >> 12 != 3) Refuse("relocation of type " + std::to_string(item >> 12));
      uint8_t* target = image.base + page + (item & 0xfff);
      const uint32_t fixed = Read<uint32_t>(target) + delta;
      std::memcpy(target, &fixed, 4);
    }
    at += block;
  }
}

void BindImports(Image& image, uint32_t rva) {
  for (uint32_t at = rva;; at += 20) {
    const uint32_t names = Read<uint32_t>(image.base + at), dll = Read<uint32_t>(image.base + at + 12);
    const uint32_t slots = Read<uint32_t>(image.base + at + 16);
    if (dll == 0) break;
    const std::string dll_name = reinterpret_cast<const char*>(image.base + dll);
    for (uint32_t i = 0;; ++i) {
      const uint32_t entry = Read<uint32_t>(image.base + (names != 0 ? names : slots) + 4 * i);
      if (entry == 0) break;
      if ((entry & 0x80000000u) != 0) Refuse(dll_name + " imported by ordinal");
      const char* name = reinterpret_cast<const char*>(image.base + entry + 2);
      const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(StandIn(dll_name, name)));
      std::memcpy(image.base + slots + 4 * i, &address, 4);
    }
  }
}

void FindExports(Image& image, uint32_t rva, uint32_t size) {
  static const char* const kNames[5] = {"ContentGetDetectString", "ContentGetSupportedField", "ContentSetDefaultParams",
                                        "ContentStopGetValue", "ContentGetValue"};
  const uint8_t* directory = image.base + rva;
  const uint32_t functions = Read<uint32_t>(directory + 20), named = Read<uint32_t>(directory + 24);
  const uint32_t addresses = Read<uint32_t>(directory + 28), names = Read<uint32_t>(directory + 32);
  const uint32_t ordinals = Read<uint32_t>(directory + 36);
  for (int k = 0; k < 5; ++k) {
    for (uint32_t i = 0; i < named; ++i) {
      if (std::strcmp(reinterpret_cast<const char*>(image.base + Read<uint32_t>(image.base + names + 4 * i)),
                      kNames[k]) != 0)
        continue;
      const uint16_t ordinal = Read<uint16_t>(image.base + ordinals + 2 * i);
      if (ordinal >= functions) Refuse(std::string(kNames[k]) + "'s ordinal is out of the table");
      const uint32_t target = Read<uint32_t>(image.base + addresses + 4 * ordinal);
      if (target >= rva && target < rva + size) Refuse(std::string(kNames[k]) + " is forwarded");
      // Windows would hand out the address whatever it is; the host would
      // then jump there. Say so instead of crashing on it.
      bool code = false;
      for (const Section& s : image.sections)
        code = code || ((s.characteristics & 0x20000000) != 0 && target >= s.rva && target < s.rva + s.size);
      if (!code) Refuse(std::string(kNames[k]) + "'s export entry (RVA " + std::to_string(target) + ") is no code");
      image.targets[k] = image.base + target;
    }
    if (image.targets[k] == nullptr) Refuse(std::string("no export ") + kNames[k]);
  }
}

void Protect(const Image& image) {
  ::mprotect(image.base, image.sections.empty() ? image.size : image.sections.front().rva, PROT_READ);
  for (const Section& s : image.sections) {
    const int protection = ((s.characteristics & 0x40000000) ? PROT_READ : 0) |
                           ((s.characteristics & 0x80000000) ? PROT_WRITE : 0) |
                           ((s.characteristics & 0x20000000) ? PROT_EXEC : 0);
    const uint32_t length = (s.size + 0xfffu) & ~0xfffu;
    if (::mprotect(image.base + s.rva, length, protection) != 0) Refuse("mprotect failed");
  }
}

// ---- Start-up and shut-down ----

std::mutex mutex;
Image* loaded = nullptr;
int uses = 0;
std::atomic<uint32_t> generation{0};  // changes with each load, so a thread attaches to each anew

uint32_t CallStdcall(const void* function, std::initializer_list<uint32_t> arguments) {
  int32_t left = 0;
  const uint32_t result = pe32_call(function, arguments.begin(), static_cast<uint32_t>(arguments.size()), &left);
  if (left != 0) {
    std::fprintf(stderr, "PE32 loader: a __stdcall callee left %d bytes on the stack\n", left);
    std::abort();
  }
  return result;
}

// Windows' order for every notification: the TLS callbacks, then the entry point.
bool Notify(const Image& image, uint32_t reason) {
  SetUpFs(image);
  const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.base));
  if (image.tls_callbacks != 0) {
    for (const uint8_t* at = image.base + image.tls_callbacks; Read<uint32_t>(at) != 0; at += 4)
      CallStdcall(reinterpret_cast<const void*>(Read<uint32_t>(at)), {handle, reason, 0});
  }
  if (image.entry == 0) return true;
  return CallStdcall(image.base + image.entry, {handle, reason, 0}) != 0;
}

// A thread's first call into the DLL stands for its creation: Windows would
// have sent DLL_THREAD_ATTACH before it ran; its end sends DLL_THREAD_DETACH.
struct ThreadAttachment {
  uint32_t attached = 0;  // the generation this thread is attached to, 0 for none
  ~ThreadAttachment() {
    std::lock_guard<std::mutex> lock(mutex);
    if (attached != 0 && loaded != nullptr && attached == generation) Notify(*loaded, kThreadDetach);
  }
};
thread_local ThreadAttachment attachment;

void Enter() {
  if (attachment.attached == generation) return;
  // Windows serialises notifications under its loader lock.
  std::lock_guard<std::mutex> lock(mutex);
  attachment.attached = generation;
  Notify(*loaded, kThreadAttach);
}

const void* Target(int k) { return loaded->targets[k]; }
uint32_t Word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

int32_t PE32_STDCALL GetDetectString(char* dest, int32_t maxlen) {
  Enter();
  return static_cast<int32_t>(CallStdcall(Target(0), {Word(dest), Word(maxlen)}));
}
int32_t PE32_STDCALL GetSupportedField(int32_t index, char* name, char* units, int32_t maxlen) {
  Enter();
  return static_cast<int32_t>(CallStdcall(Target(1), {Word(index), Word(name), Word(units), Word(maxlen)}));
}
void PE32_STDCALL SetDefaultParams(void* params) {
  Enter();
  CallStdcall(Target(2), {Word(params)});
}
void PE32_STDCALL StopGetValue(const char* file) {
  Enter();
  CallStdcall(Target(3), {Word(file)});
}
int32_t PE32_STDCALL GetValue(const char* file, int32_t index, int32_t unit, void* value, int32_t maxlen,
                              int32_t flags) {
  Enter();
  return static_cast<int32_t>(
      CallStdcall(Target(4), {Word(file), Word(index), Word(unit), Word(value), Word(maxlen), Word(flags)}));
}

const Exports kExports = {GetDetectString, GetSupportedField, SetDefaultParams, StopGetValue, GetValue};

}  // namespace

const Exports& Load(const char* path) {
  std::lock_guard<std::mutex> lock(mutex);
  if (uses++ > 0) return kExports;
  auto image = std::make_unique<Image>();
  try {
    const std::vector<uint8_t> file = ReadFile(path);
    uint32_t preferred = 0, directories[16][2];
    Map(file, *image, preferred, directories);
    if (directories[5][1] == 0) Refuse("no relocations: the image cannot move");
    Relocate(*image, preferred, directories[5][0], directories[5][1]);
    if (directories[1][1] != 0) BindImports(*image, directories[1][0]);
    if (directories[0][1] == 0) Refuse("no export table");
    FindExports(*image, directories[0][0], directories[0][1]);
    if (directories[9][1] != 0) {
      // The TLS directory holds addresses, already relocated; this process has
      // one TLS module, so the DLL's index is 0.
      const uint8_t* tls = image->base + directories[9][0];
      const uint32_t base = Word(image->base);
      image->tls_start = Read<uint32_t>(tls) - base;
      image->tls_end = Read<uint32_t>(tls + 4) - base;
      const uint32_t index = Read<uint32_t>(tls + 8) - base, callbacks = Read<uint32_t>(tls + 12);
      image->tls_zero_fill = Read<uint32_t>(tls + 16);
      std::memset(image->base + index, 0, 4);
      image->tls_callbacks = callbacks != 0 ? callbacks - base : 0;
    }
    Protect(*image);
  } catch (...) {
    uses = 0;
    throw;
  }
  loaded = image.release();
  ++generation;
  attachment.attached = generation;  // the loading thread gets the process notification instead
  if (!Notify(*loaded, kProcessAttach)) {
    uses = 0;
    Refuse("the entry point refused DLL_PROCESS_ATTACH");
  }
  return kExports;
}

void Unload() {
  std::lock_guard<std::mutex> lock(mutex);
  if (uses == 0 || --uses > 0) return;
  Notify(*loaded, kProcessDetach);
  ::munmap(loaded->base, loaded->size);
  delete loaded;
  loaded = nullptr;
  ++generation;
}

}  // namespace pemfields::pe32
