#include "account/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

void ensureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter
{
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter
{
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

struct Sink
{
    QByteArray *target;
    qint64 maxBody;
    qint64 received = 0;
    bool tooBig = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const auto n = static_cast<qint64>(size * count);
    if (sink->received + n > sink->maxBody) {
        sink->tooBig = true;
        return 0; // anything but n aborts the transfer
    }
    sink->target->append(data, static_cast<qsizetype>(n));
    sink->received += n;
    return size * count;
}

void setReason(QString *whyFailed, const QString &reason)
{
    if (whyFailed)
        *whyFailed = reason;
}

} // namespace

bool HttpGetToStream(const QByteArray &url, QByteArray &target, const HttpOptions &options, QString *whyFailed)
{
    ensureCurlInitialised();
    setReason(whyFailed, {});

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        setReason(whyFailed, QStringLiteral("could not start an HTTP transfer"));
        return false;
    }
    CURL *h = easy.get();

    // Both spellings of no-cache, so neither a proxy nor the server hands back a stored answer.
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (headers && !curl_slist_append(headers.get(), "Pragma: no-cache"))
        headers.reset();
    if (!headers) {
        setReason(whyFailed, QStringLiteral("out of memory"));
        return false;
    }

    const qsizetype sizeBefore = target.size();
    Sink sink{&target, options.maxBody};

    // Parsed once, and the transfer goes by that parse: whether it starts secure
    // is read from the scheme curl itself found ("https:/host" is https to curl,
    // though it does not start with "https://").
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    char *schemeText = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &schemeText, 0) != CURLUE_OK) {
        setReason(whyFailed, QStringLiteral("the address is not a valid URL"));
        return false;
    }
    const bool startsSecure = qstricmp(schemeText, "https") == 0;
    curl_free(schemeText);
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Agente");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);

    // The query holds the password: no scheme but http(s), not even after a redirect,
    // and no Referer that would hand the URL on to the redirect target. A request
    // that starts on https never steps down to plain http.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, startsSecure ? "https" : "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS,
                     static_cast<long>(startsSecure ? CURLPROTO_HTTPS : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_AUTOREFERER, 0L);

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = options.caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeoutSec));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.totalTimeoutSec));
    // Refuses an announced oversized body before reading it; the write callback
    // catches the rest (chunked or close-delimited bodies).
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBody));

    // curl_easy_strerror gives a fixed text; the error buffer could quote the URL.
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    bool ok = false;
    if (sink.tooBig || rc == CURLE_FILESIZE_EXCEEDED)
        setReason(whyFailed, QStringLiteral("the answer is larger than %1 bytes").arg(options.maxBody));
    else if (rc != CURLE_OK)
        setReason(whyFailed, QString::fromLatin1(curl_easy_strerror(rc)));
    else if (status < 200 || status > 299)
        setReason(whyFailed, QStringLiteral("the server answered with HTTP status %1").arg(status));
    else
        ok = true;

    if (!ok)
        target.truncate(sizeBefore);
    return ok;
}
