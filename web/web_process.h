// The siteweb process in the daemon frame: the web user interface of the controller.
// Init starts the HTTP server (it serves while the controller still discovers, so the
// page shows the progress), the loop counts webTaskLoops for main's process monitor
// every turn and serves the pages in the frame's wait between turns, and the process
// ends in order on tq7WebShutdownRequest, main's shutdown code, a controller reset or
// a stop signal.
#ifndef WEB_WEB_PROCESS_H_
#define WEB_WEB_PROCESS_H_

#include "common/daemon/daemon_frame.h"

// For RunDaemon (web/main.cc).
DaemonSettings WebSettings();
DaemonHooks WebHooks();

#endif  // WEB_WEB_PROCESS_H_
