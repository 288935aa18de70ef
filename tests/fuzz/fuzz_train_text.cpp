// A presence row's train text ("number @login"), narrowed as the forum connection does.
#include "fuzz_check.h"

#include "core/ansi_codec.h"
#include "db/presence.h"

// The entry must run from the first @ of the train text, or from its start when there is none.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    const QString train = codec.narrow(QString::fromUtf8(fuzzBytes(data, size)));
    const QString entry = db::trainListEntry(train);

    FUZZ_CHECK(entry.size() <= 255);
    const qsizetype at = train.indexOf(QLatin1Char('@'));
    if (at < 0) {
        FUZZ_CHECK(train.startsWith(entry));
    } else {
        FUZZ_CHECK(entry.startsWith(QLatin1Char('@')));
        FUZZ_CHECK(train.mid(at).startsWith(entry));
    }
    // A prefix could still be too short, so the length is fixed too: 300 characters without @ give
    // 255, with @ at index 290 they give 10.
    FUZZ_CHECK(entry.size() == qMin<qsizetype>(255, at < 0 ? train.size() : train.size() - at));
    return 0;
}
