#pragma once

#include <QString>

class QUrl;
struct Settings;

// What the desktop is handed for a link of the About page: every double quote
// becomes "%22", so that the address cannot end early or carry a second argument.
QString shellAddress(const QString &address);

// The caption of a site link: the host name of its address (the address itself
// when it names no host).
QString linkCaption(const QString &address);

// Whether an address may go to the user's browser: only web addresses, never
// local files or programs.
bool opensInBrowser(const QUrl &url);

// Whether a view that was given the address `site` may follow its main frame to
// `target`: only within the same site (scheme, host and port). The views show no
// address bar, so the user could not see where a page had taken them.
bool staysOnSite(const QUrl &target, const QUrl &site);

// Whether a host, as written in an address, names this machine or the local
// network: "localhost" and names under ".localhost", and address literals of
// loopback, private, link-local and unspecified ranges (IPv4, IPv6, and IPv4
// written as IPv6). Names are not resolved: any other name is public.
bool isLocalHost(const QString &host);

// Whether a page on `site` may not load `target`: a public site never reaches
// this machine or the local network. A local site (a LAN installation) may.
bool reachesLocalNetworkFromPublicSite(const QUrl &site, const QUrl &target);

// Whether a link that the user clicked in a page may leave the program: web
// addresses go to the browser, mail addresses to the mail program.
bool opensOutside(const QUrl &url);

// What the desktop is handed for a link the user clicked in a page: a web address
// as it stands; a mail address with only its recipients (to, cc, bcc), subject
// and body, since some mail programs attach the files that other fields name.
QString outsideAddress(const QUrl &url);

// Whether an address is of the program's own schemes (its built-in files, qrc:),
// which no page may reach.
bool isProgramScheme(const QUrl &url);

// The address a view shows when its setting was refused: nothing.
inline constexpr char kBlankPage[] = "about:blank";

// The views take web addresses (or about:blank), the About page's links web and
// mailto addresses (or none). Every other address in the settings is replaced (a view's by
// about:blank, a link's by nothing) and named in the one message returned; the
// message is empty when every address is fine.
QString refuseUnsafeAddresses(Settings &settings);
