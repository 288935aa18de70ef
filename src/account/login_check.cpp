/*
 * Builds the login request's address, recognises the answer that means success and decides whether
 * a base address may carry the password. buildLoginUrl checks nothing itself, so
 * loginAddressRefusal has to be asked first. Both append the same path to webBase; a change to one
 * belongs in the other.
 */
#include "account/login_check.h"

#include "core/url_encode.h"

#include <QStringList>

#include <curl/curl.h>

#include <algorithm>
#include <memory>

// sizeof counts the closing null byte, hence the minus one; an edit that changes the text's length
// stops the build here.
static_assert(sizeof(kLoginSuccessText) - 1 == 47);

QByteArray buildLoginUrl(const QString &webBase, const QString &user, const QString &password, const AnsiCodec &codec)
{
    return webBase.toUtf8() + "/api/call.php?for=" + UrlEncode(user, codec) + "&with=" + UrlEncode(password, codec);
}

bool isLoginSuccess(const QByteArray &body)
{
    // The length leaves out the closing null byte, which the body would otherwise have to contain
    // too.
    return body.contains(QByteArrayView(kLoginSuccessText, sizeof(kLoginSuccessText) - 1));
}

namespace {

struct UrlDeleter
{
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

QString urlPart(CURLU *url, CURLUPart part)
{
    char *text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return QString();
    const QString result = QString::fromUtf8(text);
    curl_free(text);
    return result;
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("[::1]"))
        return true;
    // The client writes every IPv4 spelling (127.1, 0x7f.0.0.1, ...) as four decimal parts.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        bool ok = false;
        const int n = part.toInt(&ok);
        // Comparing with the number written back rejects signs and leading zeros: "01" parses as 1
        // but is not "1".
        return ok && n >= 0 && n <= 255 && part == QString::number(n);
    });
}

} // namespace

QString loginAddressRefusal(const QString &webBase)
{
    // The address as the login request is built from it, without the query.
    const QByteArray address = webBase.toUtf8() + "/api/call.php";
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    QString scheme, host;
    // Without flags curl rejects an address that has no scheme; both strings then stay empty and
    // the refusal below is returned.
    if (url && curl_url_set(url.get(), CURLUPART_URL, address.constData(), 0) == CURLUE_OK) {
        scheme = urlPart(url.get(), CURLUPART_SCHEME).toLower();
        host = urlPart(url.get(), CURLUPART_HOST);
    }
    if (scheme == QLatin1String("https") && !host.isEmpty())
        return QString();
    if (scheme == QLatin1String("http") && isLoopback(host))
        return QString();
    return QStringLiteral("Logowanie przerwane, nic nie zostalo wyslane: ustawienie web/WebBaseAddress w pliku "
                          "ferrik.ini musi byc adresem https (http tylko do tego komputera), bo logowanie wysyla haslo.");
}
