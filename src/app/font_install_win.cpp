#include "app/font_install.h"

#include <QFontDatabase>

#include <windows.h>

bool registerFontFile(const QString &path)
{
    const std::wstring native = path.toStdWString();
    const bool added = AddFontResourceW(native.c_str()) > 0;
    QFontDatabase::addApplicationFont(path);
    return added;
}

void broadcastFontChange()
{
    // A hung window must not block start-up: give up on it after a short wait.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, &result);
}
