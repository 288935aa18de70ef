// data/config.txt as the program reads it: ANSI bytes, the first line only.
#include "fuzz_check.h"

#include "account/credentials.h"
#include "core/local_files.h"
#include "core/split_text.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {

QString errorOf(const QString &line)
{
    try {
        parseCredentialsLine(line);
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AnsiCodec codec;
    const QStringList lines = splitTextLines(codec.decode(fuzzBytes(data, size)));
    const QString line = lines.value(0);
    FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    try {
        const CredentialsLine c = parseCredentialsLine(line);
        FUZZ_CHECK(!c.user.contains(QLatin1Char(':')) && !c.password.contains(QLatin1Char(':')));
        FUZZ_CHECK(c.user + QLatin1Char(':') + c.password + QLatin1Char(':') + c.flag == line);
        FUZZ_CHECK(c.autologin() == (c.flag != QLatin1String("0")));

    } catch (const std::runtime_error &e) {
        // The message never depends on the line's content: it may hold a password.
        static const QString kSameCount[] = {QString(), QStringLiteral("a"), QStringLiteral("a:b")};
        const qsizetype pieces = SplitText(QStringLiteral(":"), line, 3).size();
        FUZZ_CHECK(pieces < 3);
        FUZZ_CHECK(QString::fromUtf8(e.what()) == errorOf(kSameCount[pieces]));
    }

    // Any user name the login box accepts is written so that it reads back as
    // the same name and the same autologin choice at the next start.
    const QString typed = codec.narrow(QString::fromUtf8(fuzzBytes(data, size)));
    static const QRegularExpression loginBox(QRegularExpression::anchoredPattern(QLatin1String(kUserNamePattern)));
    if (loginBox.match(typed).hasMatch()) {
        for (const bool autologin : {false, true}) {
            const CredentialsLine back = parseCredentialsLine(formatCredentialsLine(typed, autologin));
            FUZZ_CHECK(back.user == typed && back.password.isEmpty() && back.autologin() == autologin);
        }
    }
    return 0;
}
