// A program that replaces one file the way the layer must catch and the way it must pass:
// "fault_probe FOLDER unsynced|synced" writes "new" to FOLDER/file.tmp, syncs it only when
// told, renames it over FOLDER/file and then writes FOLDER/after, so that a crash can come
// after the rename. Exits 1 when a call fails.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  const bool sync = std::string(argv[2]) == "synced";
  const std::string file = folder + "/file";
  const std::string temporary = file + ".tmp";
  const int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0 || ::write(handle, "new", 3) != 3) return 1;
  if (sync && ::fsync(handle) != 0) return 1;
  if (::close(handle) != 0 || std::rename(temporary.c_str(), file.c_str()) != 0) return 1;
  const int after = ::open((folder + "/after").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  return after >= 0 && ::close(after) == 0 ? 0 : 1;
}
