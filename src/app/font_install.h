#pragma once

#include <QString>

// Makes the font file available to this program and, where the system allows,
// to later starts. Returns whether the font was registered; callers may ignore it.
bool registerFontFile(const QString &path);

// Tells other programs that the installed fonts changed. Never waits on a
// window that does not answer.
void broadcastFontChange();
