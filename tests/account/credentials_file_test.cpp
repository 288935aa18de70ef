/*
 * Checks reading and writing the one-line credentials file against real files in a temporary
 * folder. The tests plant raw bytes, call the reader or writer with the ANSI codec, then compare
 * the decoded text or the bytes on disk. Together they fix the file format, the errors for
 * unusable paths, and the replacement of an old file as a whole.
 */
#include "account/credentials.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class CredentialsFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char *name = "config.txt") const { return dir.filePath(QString::fromLatin1(name)); }

    void putBytes(const QString &file, const QByteArray &bytes) const
    {
        // The file is closed when f goes out of scope, so the bytes are on disk before the caller
        // reads them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    static QByteArray bytesOf(const QString &file)
    {
        QFile f(file);
        // The marker keeps a file that cannot be opened from comparing equal to an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
    const AnsiCodec codec;
};

TEST_F(CredentialsFile, FirstLineWhateverTheLineEnd)
{
    // In the windows-1250 row the d is spelt \x64, because a plain d after \xF3 would be taken as
    // one more hex digit of that escape.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString firstLine;
    } cases[] = {
        {"CR LF", "player1:secret:0\r\nsecond:line:-1\r\n", "player1:secret:0"},
        {"LF", "player1:secret:0\nsecond", "player1:secret:0"},
        {"CR", "player1:secret:0\rsecond", "player1:secret:0"},
        {"no line end", "player1::-1", "player1::-1"},
        {"windows-1250 bytes", "\x8Cwistak:\xA3\xF3\x64\x9F:0\r\n", QString::fromUtf8("Świstak:Łódź:0")},
        {"empty first line", "\r\nplayer1::-1\r\n", ""},
    };
    for (const auto &c : cases) {
        putBytes(path(), c.bytes);
        EXPECT_EQ(readFirstLine(path(), codec), c.firstLine) << c.name;
    }
}

TEST_F(CredentialsFile, UnreadableFileThrowsNamingIt)
{
    // A file without a single byte is an error, unlike one whose first line is empty, which reads
    // as an empty string in the table above.
    putBytes(path("empty.txt"), {});
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a-folder")));
    for (const char *name : {"missing.txt", "empty.txt", "a-folder"}) {
        try {
            readFirstLine(path(name), codec);
            ADD_FAILURE() << "no error for " << name;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST_F(CredentialsFile, WriteReplacesTheFileWithOneCrLfLine)
{
    // The old content is longer than the 13 bytes written next, so a write without truncation
    // would leave a visible tail.
    putBytes(path(), "player1:hand-written-secret:0\r\nold second line\r\n");
    const QString user = QString::fromUtf8("Świstak");

    writeCredentialsFile(path(), formatCredentialsLine(user, true), codec);

    EXPECT_EQ(bytesOf(path()), QByteArray("\x8Cwistak::-1\r\n"));
    const CredentialsLine back = parseCredentialsLine(readFirstLine(path(), codec));
    EXPECT_EQ(back.user, user);
    EXPECT_TRUE(back.password.isEmpty());
    EXPECT_TRUE(back.autologin());
    // Nothing but the file itself is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.txt")});
}

TEST_F(CredentialsFile, ReplacedNotRewrittenInPlace)
{
    // A reader that opened the old file keeps seeing it whole: the new file is
    // complete before it takes the old one's name.
    const QByteArray old = "player1:secret:0\r\n";
    putBytes(path(), old);
    // The old file is opened before the write but read only after it. Truncating and rewriting in
    // place would change what this handle reads.
    QFile reader(path());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    writeCredentialsFile(path(), formatCredentialsLine(QStringLiteral("player2"), false), codec);

    EXPECT_EQ(reader.readAll(), old);
    EXPECT_EQ(bytesOf(path()), QByteArray("player2::0\r\n"));
}

TEST_F(CredentialsFile, WriteFailureThrowsNamingTheFile)
{
    const QString inMissingFolder = dir.filePath(QStringLiteral("no-such-folder/config.txt"));
    try {
        writeCredentialsFile(inMissingFolder, QStringLiteral("player1::0"), codec);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        // The search is for the folder, so the message has to carry the path and not just
        // config.txt.
        EXPECT_NE(std::string(e.what()).find("no-such-folder"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(inMissingFolder));
}

} // namespace
