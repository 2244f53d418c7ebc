#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Counting the program's windows on the desktop, used to tell whether another
// copy of the program is open before an update replaces its files.
namespace qorvalin::platform {

// Top-level windows of the X11 display named by DISPLAY whose class (second
// part of WM_CLASS), cut to its first 49 characters, equals class_text
// ignoring ASCII letter case; a class_text that is blank after trimming counts
// every top-level window. Where no X11 display can be reached (offscreen,
// Wayland-only, a service), the number of running instances of this program
// instead, this one included.
int CountWindowsByClass(std::string_view class_text);

// The X11 count on the named display ("" = DISPLAY); nothing when the display
// cannot be reached or X11 support was not built in.
std::optional<int> CountX11WindowsByClass(std::string_view class_text, std::string_view display_name = "");

// Running processes started from the same program file as this one
// (/proc/<pid>/exe), this process included; 1 when /proc cannot be read.
int CountProgramInstances();

// The same for another program file (compared as the path the kernel reports).
int CountProgramInstances(const std::filesystem::path& program);

// True when class_name, cut to 49 characters, names class_text (the rule above).
bool WindowClassMatches(std::string_view class_name, std::string_view class_text);

}  // namespace qorvalin::platform
