#include "web/links.h"

#include <QUrl>

QString shellAddress(const QString &address)
{
    QString result = address;
    return result.replace(QLatin1Char('"'), QLatin1String("%22"));
}

QString linkCaption(const QString &address)
{
    const QString host = QUrl(address.trimmed()).host();
    return host.isEmpty() ? address : host;
}

bool opensInBrowser(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
