// A presence row's station text, as the forum connection hands it over: UTF-8
// narrowed to the code page. Anyone on the forum shapes these rows.
#include "fuzz_check.h"

#include "core/ansi_codec.h"
#include "db/presence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    const QString s = codec.narrow(QString::fromUtf8(fuzzBytes(data, size)));
    const db::StationText t = db::parseStationText(s);

    // The owner is everything before the first colon.
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    FUZZ_CHECK(t.owner == (colon < 0 ? QString() : s.left(colon)));
    // Name and file rebuilt are the start of the text after the owner (cut to 255).
    const QString rest = (colon < 0 ? s : s.mid(colon + 1)).left(255);
    FUZZ_CHECK(!t.file.contains(QLatin1Char(' ')));
    if (!t.name.isEmpty())
        FUZZ_CHECK(rest == t.name + QLatin1Char(' ') + t.file);
    else
        FUZZ_CHECK(rest == t.file || rest == QLatin1Char(' ') + t.file);
    FUZZ_CHECK(t.name.size() + t.file.size() <= 255);

    // lastCharPos against the first character.
    if (!s.isEmpty()) {
        const QChar c = s.front();
        const QString t2 = s.mid(1);
        const int p = db::lastCharPos(c, t2);
        FUZZ_CHECK(p >= 0 && p <= t2.size());
        FUZZ_CHECK(p == 0 ? !t2.contains(c) : t2.at(p - 1) == c && !t2.mid(p).contains(c));
    }
    return 0;
}
