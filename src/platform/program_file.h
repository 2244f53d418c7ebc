#pragma once

#include <filesystem>
#include <string_view>

// Which fetched or unpacked files may run: only native programs, told apart by
// their content (an ELF header or a "#!" first line), never by their name or
// by what an archive claims about them.
namespace qorvalin::platform {

// True when the file's first bytes are those of a program the system can start.
bool LooksLikeProgram(std::string_view first_bytes);

// The permission bits a received file gets: its read and write bits as they
// are, no set-id or sticky bit, and execute for its owner alone when it is a
// program.
unsigned ReceivedFileMode(unsigned current_mode, bool program);

// Applies ReceivedFileMode to the open file (its content read from the start).
bool SetModeByContent(int fd);

// The same for a regular file by path; a link is never followed. False when
// it is no regular file or its mode could not be set.
bool SetModeByContent(const std::filesystem::path& path);

}  // namespace qorvalin::platform
