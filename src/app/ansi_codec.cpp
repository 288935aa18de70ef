#include "app/ansi_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

AnsiCodec::AnsiCodec(const QString &codePage)
    : m_codePage(codePage)
{
    // Fail at construction, not at the first file write, when the name is unknown.
    QStringEncoder probe(m_codePage.toLatin1().constData());
    if (!probe.isValid())
        throw std::runtime_error("Unknown code page: " + m_codePage.toStdString());
}

QByteArray AnsiCodec::encode(const QString &text) const
{
    QStringEncoder enc(m_codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    QByteArray bytes = enc.encode(text);
    // ICU substitutes SUB (0x1A) for a character the code page lacks; Windows gives '?'.
    if (bytes.contains('\x1a') && !text.contains(QChar(0x1a)))
        bytes.replace('\x1a', '?');
    return bytes;
}

QString AnsiCodec::decode(const QByteArray &bytes) const
{
    QStringDecoder dec(m_codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    return dec.decode(bytes);
}
