/*
 * Decides which addresses the views and links accept, and rewrites addresses before they go to the
 * desktop. The checks go by the address as written; no host name is looked up.
 * refuseUnsafeAddresses changes the settings in place, so it has to run before the views and links
 * take their addresses from them. The other functions change nothing they are given.
 */
#include "web/links.h"

#include "core/settings.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

QString shellAddress(const QString &address)
{
    QString result = address;
    return result.replace(QLatin1Char('"'), QLatin1String("%22"));
}

// A mailto address has no host, so it is its own caption, untrimmed.
QString linkCaption(const QString &address)
{
    const QString host = QUrl(address.trimmed()).host();
    return host.isEmpty() ? address : host;
}

bool opensInBrowser(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A mailto address needs a recipient in its path: one with only a query is refused.
bool opensOutside(const QUrl &url)
{
    return opensInBrowser(url) || (url.isValid() && url.scheme() == QLatin1String("mailto") && !url.path().isEmpty());
}

bool isLocalHost(const QString &host)
{
    QString name = host.toLower();
    // "localhost." with the root dot names the same host.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    QHostAddress address;
    // Other host names end here as not local, whatever they resolve to.
    if (!address.setAddress(name))
        return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    // 0.0.0.0 and :: reach this machine on Linux as well.
    static const char *const kLocalRanges[] = {
        "0.0.0.0/8",      "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
        "192.168.0.0/16", "::/128",     "::1/128",     "fc00::/7",       "fe80::/10",
    };
    for (const char *range : kLocalRanges)
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(range))))
            return true;
    return false;
}

bool reachesLocalNetworkFromPublicSite(const QUrl &site, const QUrl &target)
{
    // A page with no site of its own (about:blank, data:) counts as public.
    const bool localSite = !site.host().isEmpty() && isLocalHost(site.host());
    return !localSite && !target.host().isEmpty() && isLocalHost(target.host());
}

// Of a mailto query only the listed fields survive: "subject=A&attach=b" becomes "subject=A".
QString outsideAddress(const QUrl &url)
{
    if (url.scheme() != QLatin1String("mailto"))
        return url.toString(QUrl::FullyEncoded);
    static const QStringList kKept = {QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                      QStringLiteral("subject"), QStringLiteral("body")};
    // Fields are kept as written, each still percent-encoded.
    const QString query = url.query(QUrl::FullyEncoded);
    QStringList kept;
    for (const QString &field : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Decoded and lowercased for the comparison only, so "S%75bject" counts as subject.
        const QString name = QUrl::fromPercentEncoding(field.section(QLatin1Char('='), 0, 0).toLatin1()).toLower();
        if (kKept.contains(name))
            kept << field;
    }
    QUrl result(url);
    // A null query also removes the "?".
    result.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')), QUrl::StrictMode);
    return result.toString(QUrl::FullyEncoded);
}

bool isProgramScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("qrc");
}

namespace {

// Makes an address without a port equal to one that spells out the default, such as https with
// 443.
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
    // Escaped and parsed in the same steps as on opening, so the check sees the address that will
    // be opened.
    return opensOutside(QUrl(shellAddress(address), QUrl::TolerantMode));
}

} // namespace

// Scheme, host and port must all match, so going from http to https on one host leaves the site.
// With an empty or invalid site nothing stays.
bool staysOnSite(const QUrl &target, const QUrl &site)
{
    return target.isValid() && site.isValid() && !site.scheme().isEmpty() && target.scheme() == site.scheme() &&
        target.host() == site.host() && portOf(target) == portOf(site);
}

// Returns the message for the user, or an empty string when nothing was refused. It names the
// settings' keys, not their values.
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
        // Set after the key is chosen, since that choice tests whether this field is empty. A
        // refused base address stays in the settings, but the chat no longer uses it.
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
