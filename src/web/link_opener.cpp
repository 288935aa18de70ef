#include "web/link_opener.h"

#include <QDesktopServices>
#include <QUrl>

void openLinkOutside(const QString &address)
{
    // Tolerant: "%22" stays as written, anything else unsafe in an address is escaped.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
