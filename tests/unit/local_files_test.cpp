/*
 * Checks what the program keeps in local files: the run counter line, text files in the ANSI code
 * page and the ini settings, with the number format and the codec they rest on. The file tests
 * work in a temporary directory that is removed with its contents at the end of the test. The
 * codec is compared with Qt's own converters, and the defaults in the code with the shipped ini
 * file.
 */
#include "core/local_files.h"
#include "core/settings.h"
#include "core/settings_keys.h"

#include <QFile>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

TEST(FormatZeroPadded, MatchesTable)
{
    struct Case
    {
        int width;
        qint64 value;
        const char *expected;
    };
    // The width is a minimum and counts digits without the sign: -42 at width 5 has six
    // characters. The smallest qint64 has 19 digits, so width 20 adds one zero; its positive
    // counterpart does not fit in a qint64, so negating it first would overflow.
    const Case cases[] = {
        {5, 42, "00042"},
        {5, 123456, "123456"},
        {5, 0, "00000"},
        {5, -42, "-00042"},
        {0, 7, "7"},
        {3, -1234, "-1234"},
        {20, std::numeric_limits<qint64>::min(), "-09223372036854775808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatZeroPadded(c.width, c.value), QString::fromLatin1(c.expected)) << c.width << " " << c.value;
}

TEST(CounterLine, AcceptsBlanksAndSignOnly)
{
    EXPECT_EQ(parseCounterLine("41"), 41);
    EXPECT_EQ(parseCounterLine("   41"), 41);
    EXPECT_EQ(parseCounterLine("+41"), 41);
    EXPECT_EQ(parseCounterLine("-3"), -3);
    // Blanks are accepted before the number but not after or inside it. The last text has 20
    // digits, more than a qint64 can hold.
    for (const char *bad : {"", "abc", "12x", "41 ", "4 1", "+", "99999999999999999999"})
        EXPECT_THROW(parseCounterLine(QString::fromLatin1(bad)), FileError) << bad;
}

TEST(CounterLine, NextRunCount)
{
    struct Case
    {
        const char *line;
        std::optional<qint64> next;
    };
    // No next value means that the line must be refused. The highest counter is an error rather
    // than a wrap to a negative number.
    const Case cases[] = {
        {"0", 1},
        {"00041", 42},
        {"-1", 0},
        {"9223372036854775806", std::numeric_limits<qint64>::max()},
        {"9223372036854775807", std::nullopt}, // one more would overflow
        {"-9223372036854775808", std::numeric_limits<qint64>::min() + 1},
        {"x", std::nullopt},
    };
    for (const auto &c : cases) {
        if (c.next)
            EXPECT_EQ(nextRunCounter(QString::fromLatin1(c.line)), *c.next) << c.line;
        else
            EXPECT_THROW(nextRunCounter(QString::fromLatin1(c.line)), FileError) << c.line;
    }
}

TEST(TextFiles, LineEndsAndCodePage)
{
    QTemporaryDir dir;
    const AnsiCodec codec;
    const QString path = dir.filePath("f.txt");
    {
        // The inner scope closes the file, which writes out its buffer, before it is read by path
        // below.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a\r\nb\nc\rd\xa3\r\n"); // 0xA3 is "Ł" in windows-1250
    }
    // "\r\n", "\n" and a lone "\r" each end a line, and the end after the last line adds no empty
    // one.
    EXPECT_EQ(readTextLines(path, codec), (QStringList{"a", "b", "c", QString::fromUtf8("dŁ")}));

    writeTextLines(path, {QString::fromUtf8("Łódź"), "x"}, codec);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each line is written with "\r\n", the last one too. The literal is in two parts because a
    // hex escape takes every hex digit after it: the "d" would become part of "\xf3".
    EXPECT_EQ(f.readAll(),
              QByteArray("\xa3\xf3"
                         "d\x9f\r\nx\r\n"));

    // Both directions report failure by throwing; writing does not create missing directories.
    EXPECT_THROW(readTextLines(dir.filePath("missing.txt"), codec), FileError);
    EXPECT_THROW(writeTextLines(dir.filePath("no/such/dir/f.txt"), {"x"}, codec), FileError);
}

TEST(AnsiCodecTest, UnknownCodePageIsRefusedAndForeignLettersNarrow)
{
    EXPECT_THROW(AnsiCodec("no-such-code-page"), std::runtime_error);
    const AnsiCodec codec;
    EXPECT_EQ(codec.narrow(QString::fromUtf8("Żółć")), QString::fromUtf8("Żółć"));
    EXPECT_EQ(codec.narrow(QString::fromUtf8("Ж")), "?");
}

// The codec's table of a single-byte page gives what a converter gives, and a
// page that is not single-byte still converts.
TEST(AnsiCodecTest, SameTextAsTheConverter)
{
    // Every byte value once, so the whole decoding table is compared, including bytes to which a
    // page gives no character.
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString texts[] = {QString::fromUtf8("Łódź Żółć 4a7c"), QString::fromUtf8("Ж and €"), QString(QChar(0x1a)),
                             QString::fromUtf8("emoji 😀 end"), QString()};
    for (const char *page : {"windows-1250", "windows-1252", "ISO-8859-2", "Shift_JIS"}) {
        const AnsiCodec codec{QLatin1String(page)};
        QStringDecoder dec(page, QStringConverter::Flag::Stateless);
        EXPECT_EQ(codec.decode(all), dec.decode(all)) << page;
        for (const QString &t : texts) {
            QStringEncoder enc(page, QStringConverter::Flag::Stateless);
            QByteArray expected = enc.encode(t);
            // For a character the page lacks, the converter may give the byte 0x1A where the codec
            // gives '?'. The expected bytes are changed to match, except for the text that really
            // holds U+001A, which must stay as it is.
            if (expected.contains('\x1a') && !t.contains(QChar(0x1a)))
                expected.replace('\x1a', '?');
            EXPECT_EQ(codec.encode(t), expected) << page << " " << t.toStdString();
        }
    }
    // Two bytes make one letter here, which a table of single bytes could not give.
    EXPECT_EQ(AnsiCodec(QStringLiteral("Shift_JIS")).decode("\x82\xa0"), QString::fromUtf8("あ"));
}

TEST(SettingsFile, MissingFileOrKeyGivesDefaults)
{
    QTemporaryDir dir;
    const Settings defaults;
    const Settings fromMissing = Settings::load(dir.filePath("none.ini"));
    EXPECT_EQ(fromMissing.dbPort, 3306);
    EXPECT_EQ(fromMissing.codePage, "windows-1250");

    QFile f(dir.filePath("f.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[database]\nPort=3307\nHost=db.example\n[web]\nHttpTimeout=abc\n");
    // Closed first, so that the text is on disk when the settings are loaded by file name.
    f.close();
    const Settings s = Settings::load(f.fileName());
    EXPECT_EQ(s.dbPort, 3307);
    EXPECT_EQ(s.dbHost, "db.example");
    EXPECT_EQ(s.httpTimeoutSec, defaults.httpTimeoutSec) << "a non-number keeps the default";
    EXPECT_EQ(s.chatPage(), s.webBaseAddress + "/chat/");
}

TEST(SettingsFile, ShippedIniHoldsEveryKeyAtItsDefault)
{
    const QString shipped = QStringLiteral(FERRIK_SOURCE_DIR "/resources/ferrik.ini");
    // Equal values alone prove too little: a key missing from the shipped file also loads as its
    // default. The key lists are therefore compared below.
    EXPECT_TRUE(Settings::load(shipped) == Settings{});

    // Every key the reader knows, written at its default.
    QTemporaryDir dir;
    QSettings all(dir.filePath("all.ini"), QSettings::IniFormat);
    Settings defaults;
    forEachSettingsKey(defaults, [&all](const char *key, const auto &value) { all.setValue(QLatin1String(key), value); });
    // Writes the keys out to the file. Comparing the two lists then fails both for a key the
    // shipped file lacks and for one the reader does not know.
    all.sync();
    const QSettings ini(shipped, QSettings::IniFormat);
    EXPECT_EQ(ini.allKeys(), all.allKeys());
}
