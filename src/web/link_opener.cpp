#include "web/link_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
LinkOpener &openerSlot()
{
    static LinkOpener opener;
    return opener;
}
} // namespace

void setLinkOpener(LinkOpener opener)
{
    openerSlot() = std::move(opener);
}

void openLinkOutside(const QString &address)
{
    if (openerSlot()) {
        openerSlot()(address);
        return;
    }
    // Tolerant: "%22" stays as written, anything else unsafe in an address is escaped.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}
