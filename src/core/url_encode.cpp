/*
 * Percent-encodes text after the codec has turned it into bytes, so the same text can encode
 * differently under another codec.
 */
#include "core/url_encode.h"

namespace {

bool keptAsIs(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

} // namespace

QByteArray UrlEncode(const QString &text, const AnsiCodec &codec)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = codec.encode(text);
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Where char is signed, a byte above 0x7F would otherwise be negative and index outside
        // kHex; 0xE6 becomes "%E6".
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0F]);
        }
    }
    return out;
}
