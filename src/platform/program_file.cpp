/*
 * Grants execute permission by what a file holds: SetModeByContent reads up to four bytes from
 * offset 0, LooksLikeProgram checks them, and ReceivedFileMode turns the current mode into the new
 * one.
 */
#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvalin::platform {

bool LooksLikeProgram(std::string_view first_bytes) {
  return first_bytes.starts_with("\x7f" "ELF") || first_bytes.starts_with("#!");
}

unsigned ReceivedFileMode(unsigned current_mode, bool program) {
  // 04755 with program true: masking leaves 0644, and adding owner execute gives 0744.
  unsigned mode = current_mode & 0666u;
  return program ? (mode | 0100u) : mode;
}

bool SetModeByContent(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char head[4] = {};
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return false;
  const unsigned mode = ReceivedFileMode(info.st_mode & 07777u, LooksLikeProgram(std::string_view(head, static_cast<std::size_t>(got))));
  return (info.st_mode & 07777u) == mode || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool SetModeByContent(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO from stalling the open; fstat then rejects it as no regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = SetModeByContent(fd);
  ::close(fd);
  return ok;
}

}  // namespace qorvalin::platform
