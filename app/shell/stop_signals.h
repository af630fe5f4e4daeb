// SIGTERM, SIGINT and SIGHUP (a service manager's stop, Control-C, a terminal's hang-up) end the app
// as "退出 TavikKey" does. The handler only writes a byte to a pipe; a notifier on the GUI thread's
// loop reads it and quits there, so the teardown after the loop (the round's recording, the socket,
// the settings and window frame, the trace) is the menu's own.
#pragma once

#include <functional>

namespace tavik::app {

// From this call until the process ends, the first of these signals calls `quit` on this thread's
// event loop (one that comes before the loop runs waits in the pipe); later ones are let go of, so
// a quit under way is neither started again nor cut short. A signal the process was started
// ignoring (nohup's SIGHUP) stays ignored. False when the pipe or a handler could not be set up.
bool quitOnStopSignals(std::function<void()> quit);

}  // namespace tavik::app
