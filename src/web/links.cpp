#include "web/links.h"

#include "app/settings.h"

#include <QStringList>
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

namespace {

int portOf(const QUrl &url)
{
    const QString scheme = url.scheme();
    const int fallback = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1;
    return url.port(fallback);
}

// As the view and the link opener read them.
bool isViewAddress(const QString &address)
{
    const QUrl url(address.trimmed());
    return opensInBrowser(url) || url == QUrl(QLatin1String(kBlankPage));
}

bool isLinkAddress(const QString &address)
{
    if (address.isEmpty())
        return true; // no link: a click goes nowhere
    const QUrl url(shellAddress(address), QUrl::TolerantMode);
    return opensInBrowser(url) || (url.scheme() == QLatin1String("mailto") && !url.path().isEmpty());
}

} // namespace

bool staysOnSite(const QUrl &target, const QUrl &site)
{
    return target.isValid() && site.isValid() && !site.scheme().isEmpty() && target.scheme() == site.scheme()
        && target.host() == site.host() && portOf(target) == portOf(site);
}

QString refuseUnsafeAddresses(Settings &s)
{
    QStringList refused;
    const auto view = [&refused](const char *key, QString &address) {
        if (!isViewAddress(address)) {
            refused << QLatin1String(key);
            address = QLatin1String(kBlankPage);
        }
    };
    const auto link = [&refused](const char *key, QString &address) {
        if (!isLinkAddress(address)) {
            refused << QLatin1String(key);
            address.clear();
        }
    };

    view("web/TrainsPageAddress", s.trainsPageAddress);
    if (!isViewAddress(s.chatPage())) {
        // Without an address of its own, the chat comes from the site's base address.
        refused << QLatin1String(s.chatPageAddress.isEmpty() ? "web/WebBaseAddress" : "web/ChatPageAddress");
        s.chatPageAddress = QLatin1String(kBlankPage);
    }
    link("web/CommunityLink", s.communityLink);
    link("web/MakerLink", s.makerLink);
    link("web/DatabaseHostLink", s.databaseHostLink);
    link("web/HelpLink", s.helpLink);

    if (refused.isEmpty())
        return QString();
    return QStringLiteral("Odrzucone ustawienia w pliku ferrik.ini: %1.\n"
                          "Strony w oknie przyjmuja tylko adresy http i https, linki strony About tylko http, https "
                          "i mailto. Te strony i linki pozostaja puste.")
        .arg(refused.join(QLatin1String(", ")));
}
