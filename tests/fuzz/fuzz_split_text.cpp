// SplitText with the separators and limits the program uses: ":" with 3 for the
// credentials line, " : " with 3 for an online stations entry, and no limit.
#include "fuzz_check.h"

#include "core/split_text.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString kSeparators[] = {QStringLiteral(":"), QStringLiteral(" : "), QString()};
    static const int kLimits[] = {3, 0, 1, 2, -1};
    const QString &sep = kSeparators[data[0] % 3];
    const int limit = kLimits[(data[0] / 3) % 5];
    const QString text = QString::fromUtf8(fuzzBytes(data + 1, size - 1));

    const QStringList pieces = SplitText(sep, text, limit);
    if (text.isEmpty() || limit < 0) {
        FUZZ_CHECK(pieces.isEmpty());
        return 0;
    }
    if (sep.isEmpty()) {
        FUZZ_CHECK(pieces == QStringList{text});
        return 0;
    }
    FUZZ_CHECK(!pieces.isEmpty());
    if (limit > 0)
        FUZZ_CHECK(pieces.size() <= limit);
    // Joined again they give the text, less a separator at the very end.
    const QString joined = pieces.join(sep);
    FUZZ_CHECK(joined == text || joined + sep == text);
    // No piece holds the separator, except the last one of a full limit.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool restPiece = limit > 0 && i + 1 == limit;
        if (!restPiece)
            FUZZ_CHECK(!pieces[i].contains(sep));
    }
    return 0;
}
