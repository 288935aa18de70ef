// data/runcounter.txt as the start-up step reads it: ANSI bytes, the first line.
#include "fuzz_check.h"

#include "core/local_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    const QString line = splitTextLines(codec.decode(fuzzBytes(data, size))).value(0);
    qint64 next = 0;
    try {
        next = nextRunCounter(line);
    } catch (const FileError &) {
        return 0;
    }
    FUZZ_CHECK(next - 1 == parseCounterLine(line));
    // What the step writes back (and shows) reads as the same count at the next start.
    FUZZ_CHECK(parseCounterLine(QString::number(next)) == next);
    FUZZ_CHECK(parseCounterLine(FormatZeroPadded(5, next)) == next);
    FUZZ_CHECK(FormatZeroPadded(5, next).size() >= 5);
    return 0;
}
