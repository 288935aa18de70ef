#pragma once

#include <QtGlobal>

// Ends a process of the web engine at once (a renderer that stopped answering,
// which no request of the engine's would reach).
void endProcess(qint64 pid);
