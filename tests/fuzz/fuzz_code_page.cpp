// The ANSI code page at the program's edges: bytes from files and the
// catalogue decoded, text from boxes and the forum encoded.
#include "fuzz_check.h"

#include "core/ansi_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        // Bytes: one character each, and back to the same bytes wherever the
        // code page defines the byte.
        const QByteArray bytes = fuzzBytes(data + 1, size - 1);
        const QString text = codec.decode(bytes);
        FUZZ_CHECK(text.size() == bytes.size());
        const QByteArray again = codec.encode(text);
        FUZZ_CHECK(again.size() == bytes.size());
        for (qsizetype i = 0; i < bytes.size(); ++i)
            FUZZ_CHECK(again[i] == bytes[i] || text[i] == QChar(0xFFFD));
    } else {
        // Text: what the code page cannot hold becomes '?', one for one, and
        // narrowing twice changes nothing more.
        const QString text = fuzzUtf16(data + 1, size - 1);
        const QString narrow = codec.narrow(text);
        FUZZ_CHECK(codec.narrow(narrow) == narrow);
        FUZZ_CHECK(!narrow.contains(QChar(0xFFFD)) || text.contains(QChar(0xFFFD)));
    }
    return 0;
}
