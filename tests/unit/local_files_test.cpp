#include "app/local_files.h"
#include "app/settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

TEST(FormatZeroPadded, MatchesTable)
{
    struct Case { int width; qint64 value; const char *expected; };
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
    for (const char *bad : {"", "abc", "12x", "41 ", "4 1", "+", "99999999999999999999"})
        EXPECT_THROW(parseCounterLine(QString::fromLatin1(bad)), FileError) << bad;
}

TEST(CounterLine, NextRunCount)
{
    struct Case { const char *line; std::optional<qint64> next; };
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
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a\r\nb\nc\rd\xa3\r\n"); // 0xA3 is "Ł" in windows-1250
    }
    EXPECT_EQ(readTextLines(path, codec), (QStringList{"a", "b", "c", QString::fromUtf8("dŁ")}));

    writeTextLines(path, {QString::fromUtf8("Łódź"), "x"}, codec);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xa3\xf3""d\x9f\r\nx\r\n"));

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
    EXPECT_TRUE(Settings::load(shipped) == Settings{});

    QTemporaryDir dir;
    Settings{}.save(dir.filePath("all.ini"));
    const QSettings all(dir.filePath("all.ini"), QSettings::IniFormat);
    const QSettings ini(shipped, QSettings::IniFormat);
    EXPECT_EQ(ini.allKeys(), all.allKeys());
}
