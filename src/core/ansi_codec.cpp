#include "core/ansi_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <QHash>
#include <QMutex>

#include <array>
#include <stdexcept>

struct AnsiCodec::Table
{
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;
};

namespace {

// The table of a single-byte code page, or none when the page is not one (then
// every call converts through a converter of its own, as before).
std::shared_ptr<const AnsiCodec::Table> buildTable(const QByteArray &name)
{
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    QStringDecoder whole(name.constData(), QStringConverter::Flag::Stateless);
    const QString decoded = whole.decode(all);
    if (!whole.isValid() || whole.hasError() || decoded.size() != 256)
        return nullptr;

    auto table = std::make_shared<AnsiCodec::Table>();
    QStringEncoder enc(name.constData(), QStringConverter::Flag::Stateless);
    for (int b = 0; b < 256; ++b) {
        // Each byte alone must decode as it does within the whole run.
        QStringDecoder one(name.constData(), QStringConverter::Flag::Stateless);
        const QString c = one.decode(QByteArray(1, char(b)));
        if (c.size() != 1 || c.at(0) != decoded.at(b))
            return nullptr;
        table->toUnicode[size_t(b)] = c.at(0).unicode();
        // Only characters that encode back to this very byte; anything else
        // takes the converter's path, with its substitution.
        if (c.at(0) != QChar::ReplacementCharacter && enc.encode(c) == QByteArray(1, char(b)))
            table->fromUnicode.insert(c.at(0).unicode(), char(b));
    }
    return table;
}

std::shared_ptr<const AnsiCodec::Table> tableFor(const QString &codePage)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const AnsiCodec::Table>> tables;
    QMutexLocker lock(&mutex);
    const auto found = tables.constFind(codePage);
    if (found != tables.cend())
        return *found;
    auto table = buildTable(codePage.toLatin1());
    tables.insert(codePage, table);
    return table;
}

} // namespace

AnsiCodec::AnsiCodec(const QString &codePage)
    : m_codePage(codePage)
{
    // Fail at construction, not at the first file write, when the name is unknown.
    QStringEncoder probe(m_codePage.toLatin1().constData());
    if (!probe.isValid())
        throw std::runtime_error("Unknown code page: " + m_codePage.toStdString());
    m_table = tableFor(m_codePage);
}

QByteArray AnsiCodec::encode(const QString &text) const
{
    if (m_table) {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        qsizetype i = 0;
        for (const QChar c : text) {
            const auto found = m_table->fromUnicode.constFind(c.unicode());
            if (found == m_table->fromUnicode.cend())
                break;
            bytes[i++] = *found;
        }
        if (i == text.size())
            return bytes;
    }
    QStringEncoder enc(m_codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    QByteArray bytes = enc.encode(text);
    // ICU substitutes SUB (0x1A) for a character the code page lacks; Windows gives '?'.
    if (bytes.contains('\x1a') && !text.contains(QChar(0x1a)))
        bytes.replace('\x1a', '?');
    return bytes;
}

QString AnsiCodec::decode(const QByteArray &bytes) const
{
    if (m_table) {
        QString text(bytes.size(), Qt::Uninitialized);
        QChar *out = text.data();
        for (const char b : bytes)
            *out++ = QChar(m_table->toUnicode[uchar(b)]);
        return text;
    }
    QStringDecoder dec(m_codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    return dec.decode(bytes);
}
