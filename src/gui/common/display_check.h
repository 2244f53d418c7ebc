#pragma once

#include <string>
#include <vector>

// The window programs need a graphical display. Without one Qt ends the
// program with an abort (status 134) and a paragraph about platform plugins;
// the programs ask first and say it in one line.
namespace qorvalin::gui {

// What a window program says, and ends with status 2, when there is no
// display: "" when a window can be shown. A display is there when DISPLAY or
// WAYLAND_DISPLAY names one, or when the Qt platform chosen (the "-platform"
// argument, else QT_QPA_PLATFORM) needs no display server (offscreen, minimal,
// vnc, eglfs, linuxfb, ...). `arguments` are the program's, its name first.
std::string NoDisplayProblem(const std::vector<std::string>& arguments);

}  // namespace qorvalin::gui
