/*
 * Kills a process by its number without waiting for it to be gone.
 */
#include "web/renderer_end.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#endif

void endProcess(qint64 pid)
{
    // To kill(), 0 means the caller's own process group and -1 every process it may signal.
    if (pid <= 0)
        return;
#ifdef Q_OS_WIN
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}
