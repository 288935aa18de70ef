#pragma once

#include "app/main_window.h"

#include <cstdio>

// How the benchmarks make the window: its messages go to the terminal instead
// of boxes nobody answers; browserViews as asked.
inline WindowOptions benchWindowOptions(bool browserViews)
{
    WindowOptions options;
    options.showMessage = [](MessageKind, const QString &text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); };
    options.browserViews = browserViews;
    return options;
}
