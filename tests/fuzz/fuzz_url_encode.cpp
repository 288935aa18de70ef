// UrlEncode of whatever a user can type into the login boxes, and the login URL built from it.
#include "fuzz_check.h"

#include "account/login_check.h"
#include "core/url_encode.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what we send
}

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    const QString text = fuzzUtf16(data, size);
    const QByteArray encoded = UrlEncode(text, codec);

    // Only unreserved characters and %XX; decoded it gives the code page's bytes.
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            FUZZ_CHECK(i + 2 < encoded.size());
            const int hi = hexValue(encoded[i + 1]);
            const int lo = hexValue(encoded[i + 2]);
            FUZZ_CHECK(hi >= 0 && lo >= 0);
            const char byte = char(hi * 16 + lo);
            FUZZ_CHECK(!unreserved(byte)); // an unreserved byte is never escaped
            decoded.append(byte);
            i += 2;
        } else {
            FUZZ_CHECK(unreserved(c));
            decoded.append(c);
        }
    }
    FUZZ_CHECK(decoded == codec.encode(text));
    FUZZ_CHECK(codec.decode(decoded) == codec.narrow(text));

    // A user name or password cannot add or change a query parameter.
    const qsizetype half = text.size() / 2;
    const QByteArray url = buildLoginUrl(QStringLiteral("https://torvik.example"), text.left(half), text.mid(half), codec);
    FUZZ_CHECK(url.count('?') == 1 && url.count('&') == 1 && url.count('=') == 2);
    return 0;
}
