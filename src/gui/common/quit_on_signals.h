#pragma once

// SIGTERM and SIGINT (a desktop session that ends, a `kill`, Ctrl+C in a
// terminal) end the program the way closing it does: the event loop quits, so
// aboutToQuit is emitted and every window writes what it keeps. The handler
// only writes a byte to a pipe; the window thread does the rest.
namespace qorvalin::gui {

// Call once, after the application object exists. False when the pipe or the
// handlers could not be set up (the signals then end the program as before).
bool QuitOnTerminationSignals();

}  // namespace qorvalin::gui
