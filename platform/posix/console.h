// Console stand-ins: the control handler that Ctrl-C reaches, and a console that goes away.
#pragma once

#include "platform/posix/types.h"

#define WINAPI
#define CTRL_C_EVENT 0

typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD controlType);

// One handler at a time, reached by SIGINT as CTRL_C_EVENT; removing it restores what SIGINT
// did before. A handler that answers FALSE lets the default happen.
// Blocking calls are not restarted after it has run: they fail with ERROR_INTERRUPT.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
