// "Dodaj do bazy": the online stations entry split again into name and number.
// The entry is built from a presence row that anyone on the forum shapes.
#include "fuzz_check.h"

#include "catalogue_editor/station_entry.h"
#include "core/ansi_codec.h"
#include "db/presence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    const QString row = codec.narrow(QString::fromUtf8(fuzzBytes(data, size)));
    const db::StationText t = db::parseStationText(row);
    const QString entry = db::stationListEntry(t.owner, t.name, t.file);

    // The split gives back the name and the number of the row the entry came
    // from. An entry without a file ends in the separator, which gives no
    // third piece: then it may give nothing, never other pieces.
    const std::optional<OnlineEntryParts> parts = splitOnlineEntry(entry);
    FUZZ_CHECK(parts.has_value() || t.file.isEmpty());
    if (parts) {
        FUZZ_CHECK(parts->name == t.name);
        FUZZ_CHECK(parts->number == stripSceneryExtension(t.file));
    }

    // Folding touches a-z only, and once is enough.
    const QString folded = foldNumberCase(row);
    FUZZ_CHECK(folded.size() == row.size());
    FUZZ_CHECK(foldNumberCase(folded) == folded);
    for (qsizetype i = 0; i < row.size(); ++i)
        FUZZ_CHECK(folded[i] == row[i] || (row[i] >= QLatin1Char('a') && row[i] <= QLatin1Char('z')));
    return 0;
}
