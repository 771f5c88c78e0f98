// Stand-ins for what the DLL imports: KERNEL32 entered __stdcall, msvcrt cdecl, each on the Linux call that does
// the same; the stack is realigned on entry, since Windows code keeps it aligned to 4 bytes only.
#include "tests/plugin/pe32/stand_ins.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#define WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define CRTAPI __attribute__((cdecl, force_align_arg_pointer))

namespace pemfields::pe32 {
namespace {

using BOOL = int32_t;
using DWORD = uint32_t;
using HANDLE = void*;
// The all-ones handle CreateFileA returns on failure; it has the same value as GetCurrentProcess's
// pseudo-handle, and neither is ever in the handle map.
const HANDLE kInvalid = reinterpret_cast<HANDLE>(-1);
// kInfinite and kWaitFailed share a value: one is only ever read as a timeout argument, the other
// only returned.
constexpr DWORD kInfinite = 0xffffffffu, kWaitTimeout = 0x102, kWaitFailed = 0xffffffffu;
constexpr DWORD kFileNotFound = 2, kAccessDenied = 5, kInvalidHandle = 6, kModNotFound = 126, kProcNotFound = 127;

// Ends the whole process instead of returning an error the DLL might not check; the flush makes
// the name of the missing feature reach the log before abort.
[[noreturn]] void Unsupported(const char* what) {
  std::fprintf(stderr, "PE32 loader: the DLL called %s, which the stand-ins do not support\n", what);
  std::fflush(stderr);
  std::abort();
}

// ---- Handles ----

struct Object {
  // The virtual destructor makes Object polymorphic, which the dynamic_pointer_cast in Find
  // requires.
  virtual ~Object() = default;
};
struct File : Object {
  explicit File(int descriptor) : fd(descriptor) {}
  // Runs when the last shared_ptr goes, so a File closed by CloseHandle while another thread still
  // holds it from Find keeps its descriptor until that call ends.
  ~File() override { ::close(fd); }
  int fd;
};
// Events and semaphores: Take() under the lock decides whether a wait is satisfied.
struct Waitable : Object {
  // Called with the object's own mutex held; true means a wait may end now, and the object has
  // consumed what let it through.
  virtual bool Take() = 0;
  std::mutex mutex;
  std::condition_variable changed;
};
struct Event : Waitable {
  Event(bool m, bool s) : manual(m), set(s) {}
  // An auto-reset event that is set passes one Take and clears itself, so a second Take fails; a
  // manual-reset one passes every Take until ResetEvent.
  bool Take() override {
    if (!set) return false;
    if (!manual) set = false;
    return true;
  }
  bool manual, set;
};
struct Semaphore : Waitable {
  Semaphore(int32_t c, int32_t m) : count(c), maximum(m) {}
  // With a count of 2, two Takes succeed and the third fails until ReleaseSemaphore raises the
  // count.
  bool Take() override {
    if (count == 0) return false;
    --count;
    return true;
  }
  int32_t count, maximum;
};
// Holds nothing: it exists only so that the handle DuplicateHandle hands out is one CloseHandle
// accepts.
struct Thread : Object {};

// Guards both the map and next_handle.
std::mutex handles_mutex;
std::map<uintptr_t, std::shared_ptr<Object>> handles;
// Handles start at 0x104 and rise by 4 and are never reused, so none can be null or equal the -1
// and -2 pseudo-handles.
uintptr_t next_handle = 0x100;

HANDLE Add(std::shared_ptr<Object> object) {
  std::lock_guard<std::mutex> lock(handles_mutex);
  next_handle += 4;
  handles[next_handle] = std::move(object);
  return reinterpret_cast<HANDLE>(next_handle);
}
// Returns null both for an unknown handle and for one of the wrong kind, so SetEvent on a
// semaphore's handle fails as an invalid handle; the returned copy keeps the object alive after
// the lock is dropped.
template <typename T>
std::shared_ptr<T> Find(HANDLE handle) {
  std::lock_guard<std::mutex> lock(handles_mutex);
  const auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == handles.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
}

thread_local DWORD last_error = 0;

// ---- KERNEL32 ----

namespace k32 {

DWORD WINAPI GetLastError() { return last_error; }
void WINAPI SetLastError(DWORD error) { last_error = error; }

// An unknown or already-closed handle erases nothing and fails; so do the pseudo-handles, which
// are not in the map.
BOOL WINAPI CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(handles_mutex);
  if (handles.erase(reinterpret_cast<uintptr_t>(handle)) == 1) return 1;
  last_error = kInvalidHandle;
  return 0;
}

// Only what reading a file needs: an existing file, opened for reading.
HANDLE WINAPI CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  constexpr DWORD kGenericRead = 0x80000000u, kOpenExisting = 3;
  // The comma expression sets the error and returns the invalid handle in one statement.
  if (name == nullptr) return (last_error = kFileNotFound, kInvalid);
  // Any other access mode or disposition aborts rather than failing, so a DLL that writes files is
  // noticed at once.
  if (access != kGenericRead || disposition != kOpenExisting) Unsupported("CreateFileA other than to read");
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file or path component maps to file-not-found; every other open failure is
    // reported as access denied.
    last_error = errno == ENOENT || errno == ENOTDIR ? kFileNotFound : kAccessDenied;
    return kInvalid;
  }
  ::fcntl(fd, F_SETFL, 0);
  // The fcntl call just above clears O_NONBLOCK, so later reads block as synchronous ReadFile
  // does; the File now owns the descriptor and closes it.
  return Add(std::make_shared<File>(fd));
}

DWORD WINAPI GetFileType(HANDLE handle) {
  const auto file = Find<File>(handle);
  struct stat status {};
  if (file == nullptr || ::fstat(file->fd, &status) != 0) return (last_error = kInvalidHandle, 0);
  // A handle's type follows the fstat mode.
  if (S_ISREG(status.st_mode)) return 1;                               // FILE_TYPE_DISK
  if (S_ISCHR(status.st_mode)) return 2;                               // FILE_TYPE_CHAR
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return 3;  // FILE_TYPE_PIPE
  // Directories and block devices fall through to 0, the unknown type, without setting the last
  // error.
  return 0;
}

BOOL WINAPI GetFileSizeEx(HANDLE handle, int64_t* size) {
  const auto file = Find<File>(handle);
  struct stat status {};
  if (file == nullptr || ::fstat(file->fd, &status) != 0) return (last_error = kInvalidHandle, 0);
  *size = status.st_size;
  return 1;
}

BOOL WINAPI ReadFile(HANDLE handle, void* buffer, DWORD want, DWORD* got, void* overlapped) {
  if (overlapped != nullptr) Unsupported("ReadFile with OVERLAPPED");
  const auto file = Find<File>(handle);
  if (file == nullptr) return (last_error = kInvalidHandle, 0);
  ssize_t n;
  // An interrupted read is retried rather than reported.
  do n = ::read(file->fd, buffer, want);
  while (n < 0 && errno == EINTR);
  // Every other read error is reported as access denied.
  if (n < 0) return (last_error = kAccessDenied, 0);
  // At end of file n is 0, so the call succeeds with zero bytes read, which is how a synchronous
  // ReadFile reports the end.
  if (got != nullptr) *got = static_cast<DWORD>(n);
  return 1;
}

HANDLE WINAPI CreateEventA(void*, BOOL manual, BOOL initial, const char* name) {
  if (name != nullptr) Unsupported("CreateEventA with a name");
  return Add(std::make_shared<Event>(manual != 0, initial != 0));
}
// notify_all wakes every waiter; each rechecks Take under the lock, so an auto-reset event still
// lets only one of them through.
BOOL WINAPI SetEvent(HANDLE handle) {
  const auto event = Find<Event>(handle);
  if (event == nullptr) return (last_error = kInvalidHandle, 0);
  std::lock_guard<std::mutex> lock(event->mutex);
  event->set = true;
  event->changed.notify_all();
  return 1;
}
// No notification: clearing an event can release no waiter.
BOOL WINAPI ResetEvent(HANDLE handle) {
  const auto event = Find<Event>(handle);
  if (event == nullptr) return (last_error = kInvalidHandle, 0);
  std::lock_guard<std::mutex> lock(event->mutex);
  event->set = false;
  return 1;
}
HANDLE WINAPI CreateSemaphoreA(void*, int32_t initial, int32_t maximum, const char* name) {
  if (name != nullptr) Unsupported("CreateSemaphoreA with a name");
  return Add(std::make_shared<Semaphore>(initial, maximum));
}
BOOL WINAPI ReleaseSemaphore(HANDLE handle, int32_t count, int32_t* previous) {
  const auto semaphore = Find<Semaphore>(handle);
  if (semaphore == nullptr) return (last_error = kInvalidHandle, 0);
  std::lock_guard<std::mutex> lock(semaphore->mutex);
  // The count must be positive and may not lift the semaphore past its maximum: with count 2 and
  // maximum 3, releasing 1 succeeds and releasing 2 fails.
  if (count <= 0 || count > semaphore->maximum - semaphore->count) return (last_error = 298, 0);  // too many posts
  if (previous != nullptr) *previous = semaphore->count;
  semaphore->count += count;
  semaphore->changed.notify_all();
  return 1;
}
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Only events and semaphores can be waited on; any other handle fails the wait.
  const auto object = Find<Waitable>(handle);
  if (object == nullptr) return (last_error = kInvalidHandle, kWaitFailed);
  std::unique_lock<std::mutex> lock(object->mutex);
  if (milliseconds == kInfinite) {
    object->changed.wait(lock, [&] { return object->Take(); });
    return 0;
  }
  // The predicate form rechecks Take after every wake-up and at the deadline; a timeout of 0
  // checks once. 0 is the first object's signalled result.
  return object->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return object->Take(); })
             ? 0
             : kWaitTimeout;
}
// Polls every 200 microseconds instead of waiting on a condition variable, since each object has
// its own mutex; the lowest index whose Take succeeds wins, and only one object is consumed.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* list, BOOL all, DWORD milliseconds) {
  if (all != 0) Unsupported("WaitForMultipleObjects for all");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      const auto object = Find<Waitable>(list[i]);
      // One bad handle fails the whole wait, even after earlier ones were checked.
      if (object == nullptr) return (last_error = kInvalidHandle, kWaitFailed);
      std::lock_guard<std::mutex> lock(object->mutex);
      if (object->Take()) return i;
    }
    if (milliseconds != kInfinite && std::chrono::steady_clock::now() >= until) return kWaitTimeout;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// A CRITICAL_SECTION's first word holds our mutex.
std::recursive_mutex*& Section(void* section) { return *static_cast<std::recursive_mutex**>(section); }
// Zeroes the 24-byte structure, then puts a heap mutex in its first word; recursive because the
// owning thread may enter a critical section again.
void WINAPI InitializeCriticalSection(void* section) {
  std::memset(section, 0, 24);
  Section(section) = new std::recursive_mutex;
}
// Frees the mutex and clears the word.
void WINAPI DeleteCriticalSection(void* section) {
  delete Section(section);
  Section(section) = nullptr;
}
void WINAPI EnterCriticalSection(void* section) { Section(section)->lock(); }
void WINAPI LeaveCriticalSection(void* section) { Section(section)->unlock(); }
BOOL WINAPI TryEnterCriticalSection(void* section) { return Section(section)->try_lock() ? 1 : 0; }

// Slots are handed out once and never freed; each thread has its own zeroed array, so a new thread
// reads null from every slot.
constexpr DWORD kTlsSlots = 1088;
std::atomic<DWORD> next_slot{0};
thread_local void* slots[kTlsSlots];
DWORD WINAPI TlsAlloc() {
  // The counter keeps rising past the limit; every call after the last slot is given fails.
  const DWORD slot = next_slot++;
  if (slot >= kTlsSlots) return 0xffffffffu;
  return slot;
}
void* WINAPI TlsGetValue(DWORD slot) {
  if (slot >= kTlsSlots) return (last_error = 87, nullptr);
  last_error = 0;  // as Windows does: a caller tells a stored null from a failure by it
  return slots[slot];
}
BOOL WINAPI TlsSetValue(DWORD slot, void* value) {
  if (slot >= kTlsSlots) return (last_error = 87, 0);
  slots[slot] = value;
  return 1;
}

// Pseudo-handles, as Windows returns them; they are never added to the map.
HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(-1); }
HANDLE WINAPI GetCurrentThread() { return reinterpret_cast<HANDLE>(-2); }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
BOOL WINAPI DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  // Only the current thread's pseudo-handle may be duplicated; the copy is a fresh empty Thread
  // handle.
  if (source != GetCurrentThread()) Unsupported("DuplicateHandle of other than the current thread");
  *target = Add(std::make_shared<Thread>());
  return 1;
}
int32_t WINAPI GetThreadPriority(HANDLE) { return 0; }  // THREAD_PRIORITY_NORMAL

void WINAPI GetSystemTimeAsFileTime(uint32_t* file_time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // 100-nanosecond ticks since 1601.
  const uint64_t ticks =
      (static_cast<uint64_t>(now.tv_sec) + 11644473600u) * 10000000u + static_cast<uint64_t>(now.tv_nsec) / 100u;
  // Unix seconds are shifted to the 1601 epoch; the low word is stored first, as FILETIME holds
  // it.
  file_time[0] = static_cast<uint32_t>(ticks);
  file_time[1] = static_cast<uint32_t>(ticks >> 32);
}
uint64_t WINAPI GetTickCount64() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds of the monotonic clock, which only moves forward, as a tick count must.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
void WINAPI Sleep(DWORD milliseconds) {
  // A zero sleep yields the processor, as Sleep(0) gives up the rest of the time slice.
  if (milliseconds == 0) {
    ::sched_yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

// No other module is present: lookups fail as they would for a missing one.
HANDLE WINAPI GetModuleHandleA(const char*) { return (last_error = kModNotFound, nullptr); }
// Each module lookup fails with module-not-found and each procedure lookup with
// procedure-not-found, so the DLL takes its fallback path.
HANDLE WINAPI GetModuleHandleW(const uint16_t*) { return (last_error = kModNotFound, nullptr); }
HANDLE WINAPI LoadLibraryA(const char*) { return (last_error = kModNotFound, nullptr); }
HANDLE WINAPI LoadLibraryW(const uint16_t*) { return (last_error = kModNotFound, nullptr); }
void* WINAPI GetProcAddress(HANDLE, const char*) { return (last_error = kProcNotFound, nullptr); }
BOOL WINAPI FreeLibrary(HANDLE) { return 1; }

// The handler is returned as the registration token and never called.
void* WINAPI AddVectoredExceptionHandler(DWORD, void* handler) { return handler; }
DWORD WINAPI RemoveVectoredExceptionHandler(void*) { return 1; }
BOOL WINAPI IsDebuggerPresent() { return 0; }
void WINAPI OutputDebugStringA(const char* text) { std::fprintf(stderr, "OutputDebugString: %s\n", text); }

}  // namespace k32

// ---- msvcrt ----

namespace crt {

// Imported as data: the DLL reads this int through its address; 1 means single-byte characters.
int mb_cur_max = 1;
uint8_t iob[3][32];  // msvcrt's FILE is 32 bytes; the DLL only passes their addresses back
// Errno hands each thread the address of its own int.
thread_local int error_number = 0;
std::recursive_mutex locks[64];

// Maps the three _iob entries' addresses to this process's standard streams; any other stream
// aborts.
std::FILE* Stream(void* file) {
  if (file == iob[0]) return stdin;
  if (file == iob[1]) return stdout;
  if (file == iob[2]) return stderr;
  Unsupported("a stdio function on a stream of its own");
}

CRTAPI int* Errno() { return &error_number; }
// Calls each non-null function pointer in [begin, end) in order.
CRTAPI void Initterm(void (**begin)(), void (**end)()) {
  for (; begin < end; ++begin) {
    if (*begin != nullptr) (*begin)();
  }
}
// Flushes every stream, then ends at once with status 255, skipping the exit handlers that exit
// would run.
CRTAPI void AmsgExit(int code) {
  std::fprintf(stderr, "PE32 DLL: runtime error %d\n", code);
  std::fflush(nullptr);
  ::_exit(255);
}
// The process ends here, as ExitProcess ends it: no report of the host's follows.
CRTAPI void Exit(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}
CRTAPI void Abort() { std::abort(); }
// Any lock number maps to one of 64 recursive mutexes; numbers 64 apart share one.
CRTAPI void Lock(int which) { locks[which & 63].lock(); }
CRTAPI void Unlock(int which) { locks[which & 63].unlock(); }

// All allocation goes to this process's heap, so memory from any of these may be passed to Free.
CRTAPI void* Malloc(size_t n) { return std::malloc(n); }
CRTAPI void* Calloc(size_t n, size_t size) { return std::calloc(n, size); }
CRTAPI void* Realloc(void* p, size_t n) { return std::realloc(p, n); }
CRTAPI void Free(void* p) { std::free(p); }

CRTAPI void* Memcpy(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }
CRTAPI void* Memmove(void* d, const void* s, size_t n) { return std::memmove(d, s, n); }
CRTAPI void* Memset(void* d, int c, size_t n) { return std::memset(d, c, n); }
CRTAPI int Memcmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
CRTAPI const void* Memchr(const void* s, int c, size_t n) { return std::memchr(s, c, n); }
CRTAPI size_t Strlen(const char* s) { return std::strlen(s); }

// The DLL's va_list is handed on to vfprintf unchanged.
CRTAPI int Vfprintf(void* file, const char* format, va_list arguments) {
  return std::vfprintf(Stream(file), format, arguments);
}
CRTAPI int Fprintf(void* file, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vfprintf(Stream(file), format, arguments);
  va_end(arguments);
  return n;
}
CRTAPI int Fputc(int c, void* file) { return std::fputc(c, Stream(file)); }
CRTAPI int Fputs(const char* s, void* file) { return std::fputs(s, Stream(file)); }
CRTAPI size_t Fwrite(const void* p, size_t size, size_t n, void* file) { return std::fwrite(p, size, n, Stream(file)); }

}  // namespace crt

// Address is a function for most entries and a variable for the data imports.
struct Binding {
  const char* dll;
  const char* name;
  const void* address;
};

template <typename F>
const void* Address(F* function) {
  return reinterpret_cast<const void*>(function);
}

// The library name is lower case because StandIn lowers the requested one; the stringized name
// must equal the import's exact spelling.
#define KERNEL32(name) \
  { "kernel32.dll", #name, Address(&k32::name) }
#define MSVCRT(name, function) \
  { "msvcrt.dll", name, Address(&crt::function) }
// Searched in order by StandIn; the data entries give variable addresses, which BindImports writes
// into the import slots like function addresses.
const Binding kBindings[] = {
    KERNEL32(AddVectoredExceptionHandler),
    KERNEL32(CloseHandle),
    KERNEL32(CreateEventA),
    KERNEL32(CreateFileA),
    KERNEL32(CreateSemaphoreA),
    KERNEL32(DeleteCriticalSection),
    KERNEL32(DuplicateHandle),
    KERNEL32(EnterCriticalSection),
    KERNEL32(FreeLibrary),
    KERNEL32(GetCurrentProcess),
    KERNEL32(GetCurrentProcessId),
    KERNEL32(GetCurrentThread),
    KERNEL32(GetCurrentThreadId),
    KERNEL32(GetFileSizeEx),
    KERNEL32(GetFileType),
    KERNEL32(GetLastError),
    KERNEL32(GetModuleHandleA),
    KERNEL32(GetModuleHandleW),
    KERNEL32(GetProcAddress),
    KERNEL32(GetSystemTimeAsFileTime),
    KERNEL32(GetThreadPriority),
    KERNEL32(GetTickCount64),
    KERNEL32(InitializeCriticalSection),
    KERNEL32(IsDebuggerPresent),
    KERNEL32(LeaveCriticalSection),
    KERNEL32(LoadLibraryA),
    KERNEL32(LoadLibraryW),
    KERNEL32(OutputDebugStringA),
    KERNEL32(ReadFile),
    KERNEL32(ReleaseSemaphore),
    KERNEL32(RemoveVectoredExceptionHandler),
    KERNEL32(ResetEvent),
    KERNEL32(SetEvent),
    KERNEL32(SetLastError),
    KERNEL32(Sleep),
    KERNEL32(TlsAlloc),
    KERNEL32(TlsGetValue),
    KERNEL32(TlsSetValue),
    KERNEL32(TryEnterCriticalSection),
    KERNEL32(WaitForMultipleObjects),
    KERNEL32(WaitForSingleObject),
    {"msvcrt.dll", "__mb_cur_max", &crt::mb_cur_max},
    {"msvcrt.dll", "_iob", crt::iob},
    MSVCRT("_amsg_exit", AmsgExit),
    MSVCRT("_errno", Errno),
    MSVCRT("_initterm", Initterm),
    MSVCRT("_lock", Lock),
    MSVCRT("_unlock", Unlock),
    MSVCRT("abort", Abort),
    MSVCRT("calloc", Calloc),
    MSVCRT("exit", Exit),
    MSVCRT("fprintf", Fprintf),
    MSVCRT("fputc", Fputc),
    MSVCRT("fputs", Fputs),
    MSVCRT("free", Free),
    MSVCRT("fwrite", Fwrite),
    MSVCRT("malloc", Malloc),
    MSVCRT("memchr", Memchr),
    MSVCRT("memcmp", Memcmp),
    MSVCRT("memcpy", Memcpy),
    MSVCRT("memmove", Memmove),
    MSVCRT("memset", Memset),
    MSVCRT("realloc", Realloc),
    MSVCRT("strlen", Strlen),
    MSVCRT("vfprintf", Vfprintf),
};

// Reached from a stub: the import it stands for was called.
extern "C" __attribute__((cdecl, force_align_arg_pointer, noreturn)) void pe32_unbound(const char* name) {
  // Aborts with the label of the import that was called; never returns.
  Unsupported(name);
}

// Twelve bytes per import without a stand-in: push its name, call pe32_unbound.
const void* Stub(const std::string& label) {
  // All of this state is shared by every caller and guarded by the mutex.
  static std::mutex mutex;
  // A deque never moves its elements on push_back, so each name's address, baked into a stub,
  // stays valid.
  static std::deque<std::string> names;
  static uint8_t* page = nullptr;
  // Starting full makes the first call map a page; each page takes 341 stubs, and its last 4 bytes
  // stay unused.
  static size_t used = 4096;
  std::lock_guard<std::mutex> lock(mutex);
  if (used + 12 > 4096) {
    // Writable and executable, since stubs are written into a page after it is mapped; pages are
    // never unmapped.
    void* fresh = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) std::abort();
    page = static_cast<uint8_t*>(fresh);
    used = 0;
  }
  names.push_back(label);
  const uint32_t name = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names.back().c_str()));
  const uint32_t target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&pe32_unbound));
  uint8_t* code = page + used;
  // The pushed name becomes pe32_unbound's first argument, because the call then pushes the return
  // address above it, as cdecl expects.
  code[0] = 0x68;  // push imm32
  std::memcpy(code + 1, &name, 4);
  code[5] = 0xb8;  // mov eax, imm32
  std::memcpy(code + 6, &target, 4);
  code[10] = 0xff;  // call eax
  code[11] = 0xd0;
  used += 12;
  return code;
}

}  // namespace

// Binding happens at load time, but a missing import fails only when the DLL calls it.
const void* StandIn(const std::string& dll, const std::string& name) {
  std::string lower = dll;
  // Only ASCII letters are lowered, so "KERNEL32.dll" matches the table, while the import name
  // must match case for case.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const Binding& binding : kBindings) {
    if (lower == binding.dll && name == binding.name) return binding.address;
  }
  // An import with no entry, such as HeapAlloc, gets a stub labelled with the library name as the
  // DLL wrote it, e.g. "KERNEL32.dll!HeapAlloc".
  return Stub(dll + "!" + name);
}

}  // namespace pemfields::pe32
