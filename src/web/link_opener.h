#pragma once

#include <QString>

#include <functional>

// Hands an address to the desktop's default handler (normally the web browser).
// Whether that worked is not reported: the desktop shows its own errors.
void openLinkOutside(const QString &address);

// Tests put a recorder here instead of the desktop; an empty function restores it.
using LinkOpener = std::function<void(const QString &address)>;
void setLinkOpener(LinkOpener opener);
