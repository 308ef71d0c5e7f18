// The fault layer (see fault_layer.h), preloaded into a program under test. It stands in front
// of the C library's file calls; each one that touches the folder under test is counted, and the
// call whose number was chosen crashes the process as a power cut would or fails.
//
// The data a power cut keeps is modelled per file: when a file in the folder is opened for
// writing, its content at that moment is taken as what the disk holds; every fsync or fdatasync
// takes it again. At a crash each such file is written back to that content through a handle of
// its own (so a file renamed or unlinked meanwhile is reached as well) before the process ends.
// Names are not modelled: a rename done before the crash stays done, also when the renamed file
// was never synced, which is how a rename of unsynced data shows up as a loss.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "faults/fault_layer.h"

namespace {

// Fault uses the value as an index into its table of names, so the order here and there must
// match.
enum class TKind { None, Crash, Eio, Enospc };

struct TSettings {
  std::string Folder;  // canonical, without a trailing "/"
  // The number of the call to hit, counted from 1. With 0 none is hit, because gCalls is raised
  // before it is compared.
  long At = 0;
  TKind Kind = TKind::None;
  int CountHandle = -1;
  int TraceHandle = -1;
};

using TFileKey = std::pair<dev_t, ino_t>;

// What the disk holds of one file written through the layer.
struct TSyncedFile {
  std::string Bytes;
  int Handle = -1;  // read-write, on the file itself whatever its name is now
};

// Recursive because one thread takes it several times over: OpenWatched holds it while it calls
// Fault and Watch, which lock it too. The static initializer makes it usable for file calls that
// come before this library's constructors have run.
pthread_mutex_t gGate = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class TLock {
 public:
  TLock() { pthread_mutex_lock(&gGate); }
  ~TLock() { pthread_mutex_unlock(&gGate); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;
};

template <typename T>
T Next(const char* name) {
  // RTLD_NEXT finds the definition that follows this library in the search order, normally the C
  // library's. Calling the function by its plain name would lead back into the wrapper below.
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

// Takes the pointer type from the header's declaration; the static keeps the lookup to one per
// place of use.
#define VLM_REAL(name) static const auto real = Next<decltype(&::name)>(#name)

using TOpenAt = int (*)(int, const char*, int, ...);
using TOpen = int (*)(const char*, int, ...);

// The layer does its own file work through this and the other Real functions, so that it is
// neither counted nor made to fail.
int RealOpenAt(int folder, const char* path, int flags, mode_t mode) {
  static const auto real = Next<TOpenAt>("openat");
  return real(folder, path, flags, mode);
}

ssize_t RealRead(int handle, void* buffer, size_t size) {
  VLM_REAL(read);
  return real(handle, buffer, size);
}

ssize_t RealPwrite(int handle, const void* buffer, size_t size, off_t offset) {
  VLM_REAL(pwrite);
  return real(handle, buffer, size, offset);
}

int RealClose(int handle) {
  VLM_REAL(close);
  return real(handle);
}

int RealFtruncate(int handle, off_t size) {
  VLM_REAL(ftruncate);
  return real(handle, size);
}

int RealFsync(int handle) {
  VLM_REAL(fsync);
  return real(handle);
}

// Allocated once and never freed, so the map still serves calls that come during exit, after
// static objects are destroyed.
std::map<int, bool>& Watched() {  // handle -> whether it was opened for writing
  static auto* watched = new std::map<int, bool>;
  return *watched;
}

// Keyed by device and inode, so all names and handles of a file share one entry and a rename needs
// no update. The handle kept in an entry stays open, which also keeps the inode number of an
// unlinked file from going to a new one.
std::map<TFileKey, TSyncedFile>& Synced() {
  static auto* synced = new std::map<TFileKey, TSyncedFile>;
  return *synced;
}

// Changed only under gGate; one number runs through the watched calls of all threads.
long gCalls = 0;

// An unset or unknown kind gives None: calls are then counted and traced, but none is hit.
TKind KindOf(const char* text) {
  if (text == nullptr) return TKind::None;
  const std::string kind = text;
  if (kind == "crash") return TKind::Crash;
  if (kind == "eio") return TKind::Eio;
  if (kind == "enospc") return TKind::Enospc;
  return TKind::None;
}

int OpenSideFile(const char* variable, int extraFlags) {
  const char* path = getenv(variable);
  if (path == nullptr || *path == '\0') return -1;
  // O_CLOEXEC keeps these files from the programs that this process starts.
  return RealOpenAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, 0644);
}

TSettings ReadSettings() {
  TSettings settings;
  const char* folder = getenv(kFaultFolderVariable);
  if (folder != nullptr && *folder != '\0') {
    char canonical[PATH_MAX];
    // A folder that cannot be resolved leaves Folder empty, which turns all watching off, so it
    // must exist when the settings are first read.
    if (realpath(folder, canonical) != nullptr) settings.Folder = canonical;
  }
  const char* at = getenv(kFaultAtVariable);
  settings.At = at != nullptr ? strtol(at, nullptr, 10) : 0;
  settings.Kind = KindOf(getenv(kFaultKindVariable));
  // The count file is emptied at the start, while the trace is continued behind what it already
  // holds.
  settings.CountHandle = OpenSideFile(kFaultCountVariable, O_TRUNC);
  settings.TraceHandle = OpenSideFile(kFaultTraceVariable, O_APPEND);
  return settings;
}

// Read at first use and kept, since a file call may come before the constructor below has run.
const TSettings& Settings() {
  static const TSettings settings = ReadSettings();
  return settings;
}

// The programs that this one starts run without the layer.
__attribute__((constructor)) void TakeOutOfEnvironment() {
  // Must come before the loop: the settings are read only once, and afterwards the variables are
  // gone.
  Settings();
  for (const char* name : {"LD_PRELOAD", kFaultFolderVariable, kFaultAtVariable, kFaultKindVariable,
                           kFaultCountVariable, kFaultTraceVariable})
    unsetenv(name);
}

bool InFolder(const std::string& path) {
  const std::string& folder = Settings().Folder;
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  // The prefix must end at a path boundary: for the folder /t/a, both /t/a and /t/a/x are inside,
  // but /t/ab is not.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// The path as seen from the root, without resolving links: enough for the paths that programs
// under test build from the folder they are given.
std::string FullPath(int folder, const char* path) {
  // An empty result lies in no folder, so a call with a null path goes on to the real function
  // uncounted.
  if (path == nullptr) return {};
  if (path[0] == '/') return path;
  char base[PATH_MAX];
  if (folder == AT_FDCWD) {
    if (getcwd(base, sizeof base) == nullptr) return {};
  } else {
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    // readlink writes no closing zero, so one byte is kept free for it.
    const ssize_t size = readlink(link.c_str(), base, sizeof base - 1);
    if (size < 0) return {};
    base[size] = '\0';
  }
  std::string full = base;
  // Leading "./" parts are dropped so that they do not show in the trace: "././x" in /t/a gives
  // /t/a/x.
  std::string rest = path;
  while (rest.starts_with("./")) rest.erase(0, 2);
  if (rest == ".") return full;
  return full + "/" + rest;
}

bool Watching(int folder, const char* path) {
  return !Settings().Folder.empty() && InFolder(FullPath(folder, path));
}

// Only handles entered by Watch count; calls on others pass straight through to the real
// functions.
bool WatchingHandle(int handle) {
  if (Settings().Folder.empty()) return false;
  TLock lock;
  return Watched().contains(handle);
}

// Reads from the handle's present position and appends. After a failure, bytes may hold the part
// read until then.
bool ReadHandle(int handle, std::string& bytes) {
  char block[65536];
  for (;;) {
    const ssize_t got = RealRead(handle, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(block, static_cast<size_t>(got));
  }
}

// The whole file through a fresh handle; false when it cannot be read (or is missing).
bool ReadFile(int folder, const char* path, std::string& bytes) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check for a
  // regular file then turns the pipe away before it is read.
  const int handle = RealOpenAt(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (handle < 0) return false;
  struct stat info {};
  const bool ok = fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && ReadHandle(handle, bytes);
  RealClose(handle);
  return ok;
}

void WriteDecimal(int handle, long value) {
  char text[32];
  // The fixed width makes each number cover the one before it at offset 0: 7 is written as 19
  // blanks, the digit and a line break, always 21 bytes for values of up to 20 characters.
  const int size = snprintf(text, sizeof text, "%20ld\n", value);
  RealPwrite(handle, text, static_cast<size_t>(size), 0);
}

void CutBackAndEnd() {
  for (auto& [key, file] : Synced()) {
    if (file.Handle < 0) continue;
    size_t done = 0;
    // pwrite may take fewer bytes than asked, so the rest is sent again. When it fails, this file
    // is given up and the next steps still run.
    while (done < file.Bytes.size()) {
      const ssize_t put = RealPwrite(file.Handle, file.Bytes.data() + done,
                                     file.Bytes.size() - done, static_cast<off_t>(done));
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    // Cuts off what was added since the last sync: with "abc" synced and "xycdef" in the file, the
    // loop gives "abcdef" and this line "abc".
    RealFtruncate(file.Handle, static_cast<off_t>(file.Bytes.size()));
    RealFsync(file.Handle);
  }
  // _exit runs no exit handlers and flushes no stdio buffers, so data still held in the process is
  // lost as well.
  _exit(kFaultCrashStatus);
}

// Counts one call; true when it is the one that fails (errno is then set). A crash does not
// return.
bool Fault(const char* call, const std::string& what) {
  TLock lock;
  const TSettings& settings = Settings();
  ++gCalls;
  // Written at each call and before the fault, so the file holds the right number also after a
  // crash. A run without a kind thus tells how many calls there are to choose from.
  if (settings.CountHandle >= 0) WriteDecimal(settings.CountHandle, gCalls);
  if (settings.TraceHandle >= 0)
    dprintf(settings.TraceHandle, "%ld %s %s\n", gCalls, call, what.c_str());
  if (gCalls != settings.At || settings.Kind == TKind::None) return false;
  const char* kinds[] = {"", "crash", "EIO", "ENOSPC"};
  dprintf(2, "vlm-fault: call %ld (%s %s): %s\n", gCalls, call, what.c_str(),
          kinds[static_cast<int>(settings.Kind)]);
  if (settings.Kind == TKind::Crash) CutBackAndEnd();
  errno = settings.Kind == TKind::Eio ? EIO : ENOSPC;
  return true;
}

// The name the kernel has for the handle now, which follows a rename; without one, the number
// serves, such as "#5".
std::string HandleName(int handle) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
  if (size < 0) return "#" + std::to_string(handle);
  return std::string(target, static_cast<size_t>(size));
}

// The order of the two tests matters: a handle that is not watched must not reach Fault, which
// would count it.
bool FaultOnHandle(const char* call, int handle) {
  return WatchingHandle(handle) && Fault(call, HandleName(handle));
}

bool Writes(int flags) {
  // The access mode is a value within a mask and not a single bit, so it is compared after
  // masking. Creating and truncating count as writing because they change the folder or the file
  // even through a read-only handle.
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

// Starts watching a handle just opened; a file opened for writing keeps the content it had
// before the open (empty for a new one) as its synced content, unless it is watched already.
void Watch(int handle, bool writing, const std::string& before) {
  TLock lock;
  Watched()[handle] = writing;
  struct stat info {};
  if (!writing || fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return;
  const TFileKey key{info.st_dev, info.st_ino};
  // A later open must not take the content again, as that may include writes that were never
  // synced.
  if (Synced().contains(key)) return;
  TSyncedFile& file = Synced()[key];
  file.Bytes = before;
  // The way through /proc reaches the very file just opened, whatever happens to its name. The new
  // handle is readable and writable even when the program's is not, and outlives the program's
  // close. Should this open fail, Handle stays -1 and the file is left out of syncing and cutting
  // back.
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  file.Handle = RealOpenAt(AT_FDCWD, self.c_str(), O_RDWR | O_CLOEXEC, 0);
}

void Unwatch(int handle) {
  TLock lock;
  Watched().erase(handle);
}

void TakeSynced(int handle) {
  TLock lock;
  struct stat info {};
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return;
  const auto found = Synced().find({info.st_dev, info.st_ino});
  if (found == Synced().end() || found->second.Handle < 0) return;
  std::string bytes;
  // Opening the file afresh leaves the read and write position of the program's handle alone and
  // works also when that handle is write-only.
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  // The content is replaced only after a complete read; otherwise the older synced content stays.
  if (ReadFile(AT_FDCWD, self.c_str(), bytes)) found->second.Bytes = std::move(bytes);
}

int OpenWatched(int folder, const char* path, int flags, mode_t mode, const char* call) {
  if (!Watching(folder, path)) return RealOpenAt(folder, path, flags, mode);
  TLock lock;
  std::string before;
  // Must be read before the real open, since O_TRUNC would already have emptied the file. A
  // missing file leaves the text empty, which fits a new one.
  if (Writes(flags)) ReadFile(folder, path, before);
  // Comes before the real open, so an open made to fail neither creates nor truncates anything.
  if (Fault(call, FullPath(folder, path))) return -1;
  const int handle = RealOpenAt(folder, path, flags, mode);
  if (handle >= 0) Watch(handle, Writes(flags), before);
  return handle;
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// Translates an fopen mode only so that Writes can judge it; the real fopen gets the mode text
// itself. "r+" gives O_RDWR, and "w+" gives O_RDWR with O_CREAT and O_TRUNC.
int FlagsOfMode(const char* mode) {
  int flags = O_RDONLY;
  if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  if (strchr(mode, '+') != nullptr) flags = (flags & ~O_ACCMODE) | O_RDWR;
  return flags;
}

// True means that errno is set and the caller must return its error value without making the real
// call.
bool PathCall(const char* call, int folder, const char* path) {
  return Watching(folder, path) && Fault(call, FullPath(folder, path));
}

bool PathPairCall(const char* call, int fromFolder, const char* from, int toFolder,
                  const char* to) {
  // One path in the folder is enough, so moves into it and out of it count as well; with both
  // inside, the call still counts once.
  if (!Watching(fromFolder, from) && !Watching(toFolder, to)) return false;
  return Fault(call, FullPath(fromFolder, from) + " -> " + FullPath(toFolder, to));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenWatched(AT_FDCWD, path, flags, mode, "open");
}

// Programs built for large files call this name; it is counted and traced as "open", so the
// numbering does not depend on the variant used.
int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenWatched(AT_FDCWD, path, flags, mode, "open");
}

// The fortified headers of glibc can turn an open without a mode into this call. As no mode comes
// with it, 0 is passed on.
int __open_2(const char* path, int flags) {
  return OpenWatched(AT_FDCWD, path, flags, 0, "open");
}

int __open64_2(const char* path, int flags) {
  return OpenWatched(AT_FDCWD, path, flags, 0, "open");
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenWatched(folder, path, flags, mode, "openat");
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenWatched(folder, path, flags, mode, "openat");
}

int __openat_2(int folder, const char* path, int flags) {
  return OpenWatched(folder, path, flags, 0, "openat");
}

int creat(const char* path, mode_t mode) {
  return OpenWatched(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, "creat");
}

int creat64(const char* path, mode_t mode) {
  return OpenWatched(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, "creat");
}

// The C library opens the file inside itself without passing the open above, so the stream's
// handle has to be watched from here. The order of steps is that of OpenWatched.
FILE* fopen(const char* path, const char* mode) {
  VLM_REAL(fopen);
  if (!Watching(AT_FDCWD, path)) return real(path, mode);
  TLock lock;
  const int flags = FlagsOfMode(mode);
  std::string before;
  if (Writes(flags)) ReadFile(AT_FDCWD, path, before);
  if (Fault("fopen", FullPath(AT_FDCWD, path))) return nullptr;
  FILE* stream = real(path, mode);
  if (stream != nullptr) Watch(fileno(stream), Writes(flags), before);
  return stream;
}

FILE* fopen64(const char* path, const char* mode) {
  return fopen(path, mode);
}

ssize_t write(int handle, const void* buffer, size_t size) {
  VLM_REAL(write);
  if (FaultOnHandle("write", handle)) return -1;
  return real(handle, buffer, size);
}

ssize_t pwrite(int handle, const void* buffer, size_t size, off_t offset) {
  if (FaultOnHandle("pwrite", handle)) return -1;
  return RealPwrite(handle, buffer, size, offset);
}

ssize_t pwrite64(int handle, const void* buffer, size_t size, off_t offset) {
  // Goes through the wrapper and not RealPwrite, which is what gets the call counted, and just
  // once.
  return pwrite(handle, buffer, size, offset);
}

ssize_t writev(int handle, const struct iovec* pieces, int count) {
  VLM_REAL(writev);
  if (FaultOnHandle("writev", handle)) return -1;
  return real(handle, pieces, count);
}

// Counts calls and not writes to the file: the bytes may stay in the stream's buffer until a later
// fflush or fclose, each counted on its own. A failure reports 0 items and leaves the buffer as it
// was.
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  VLM_REAL(fwrite);
  if (FaultOnHandle("fwrite", fileno(stream))) return 0;
  return real(buffer, size, count, stream);
}

int fflush(FILE* stream) {
  VLM_REAL(fflush);
  // A null stream asks for all streams to be flushed and has no single handle, so that call passes
  // uncounted.
  if (stream != nullptr && FaultOnHandle("fflush", fileno(stream))) return EOF;
  return real(stream);
}

int fclose(FILE* stream) {
  VLM_REAL(fclose);
  const int handle = stream != nullptr ? fileno(stream) : -1;
  if (!WatchingHandle(handle)) return real(stream);
  const bool failed = Fault("fclose", HandleName(handle));
  // Must come before the real close: once the number is free, another thread may open a file under
  // it, and its new entry would be erased here.
  Unwatch(handle);
  // The stream is closed even when a failure is to be reported, because a program may not use it
  // again after fclose in either case.
  const int result = real(stream);
  if (!failed) return result;
  // Set again because the real call since Fault may have changed errno.
  errno = Settings().Kind == TKind::Eio ? EIO : ENOSPC;
  return EOF;
}

int fsync(int handle) {
  if (FaultOnHandle("fsync", handle)) return -1;
  const int result = RealFsync(handle);
  // Only a sync that succeeded moves the synced content forward; after a failed one a crash still
  // goes back to the older content.
  if (result == 0) TakeSynced(handle);
  return result;
}

int fdatasync(int handle) {
  VLM_REAL(fdatasync);
  if (FaultOnHandle("fdatasync", handle)) return -1;
  const int result = real(handle);
  if (result == 0) TakeSynced(handle);
  return result;
}

// The synced content is left alone, so a crash before the next sync brings the old length back.
int ftruncate(int handle, off_t size) {
  if (FaultOnHandle("ftruncate", handle)) return -1;
  return RealFtruncate(handle, size);
}

int ftruncate64(int handle, off_t size) {
  return ftruncate(handle, size);
}

int close(int handle) {
  if (!WatchingHandle(handle)) return RealClose(handle);
  const bool failed = Fault("close", HandleName(handle));
  // As in fclose, the entry goes before the number is free, and the handle is really closed even
  // if the call then reports an error, so none is left open.
  Unwatch(handle);
  const int result = RealClose(handle);
  if (!failed) return result;
  errno = Settings().Kind == TKind::Eio ? EIO : ENOSPC;
  return -1;
}

// A failure is reported before the real call, so both names stay as they were.
int rename(const char* from, const char* to) {
  VLM_REAL(rename);
  if (PathPairCall("rename", AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  VLM_REAL(renameat);
  if (PathPairCall("renameat", fromFolder, from, toFolder, to)) return -1;
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  VLM_REAL(renameat2);
  if (PathPairCall("renameat2", fromFolder, from, toFolder, to)) return -1;
  return real(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
  VLM_REAL(link);
  if (PathPairCall("link", AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return real(from, to);
}

// The file's entry in Synced stays, as the file may live on under another name or an open handle.
int unlink(const char* path) {
  VLM_REAL(unlink);
  if (PathCall("unlink", AT_FDCWD, path)) return -1;
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
  VLM_REAL(unlinkat);
  if (PathCall("unlinkat", folder, path)) return -1;
  return real(folder, path, flags);
}

// Counted under its own name and passed to the real remove, not to the unlink above, which would
// count it again.
int remove(const char* path) {
  VLM_REAL(remove);
  if (PathCall("remove", AT_FDCWD, path)) return -1;
  return real(path);
}

}  // extern "C"
