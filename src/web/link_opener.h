#pragma once

#include <QString>

#include <functional>

// Hands an address to whatever opens links outside the window: the shell gives
// the pages openLinkOutside, tests a recorder.
using LinkOpener = std::function<void(const QString &address)>;

// Hands an address to the desktop's default handler (normally the web browser).
// Whether that worked is not reported: the desktop shows its own errors.
void openLinkOutside(const QString &address);
