#include "form_fixture.h"

#include <QDir>
#include <QFile>

void FormTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QDir(m_dir.path()).mkpath("data");
    QDir(m_dir.path()).mkpath("FONTS");
    writeFile("data/runcounter.txt", "0\r\n");
    writeFile("data/config.txt", "::0\r\n");
    // Most tests start after the first run: the font flow is tested on its own.
    writeFile("FONTS/installed.txt", "1\r\n");
    setMessageHook([this](MessageKind kind, const QString &text) { m_messages.append({kind, text}); });
}

void FormTest::TearDown()
{
    m_form.reset();
    setMessageHook({});
}

void FormTest::writeFile(const QString &relative, const QByteArray &bytes) const
{
    QFile f(m_dir.filePath(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray FormTest::readFile(const QString &relative) const
{
    QFile f(m_dir.filePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TForm1 &FormTest::startForm()
{
    writeFile("ferrik.ini", m_ini);
    m_form = std::make_unique<TForm1>(m_dir.filePath("ferrik"));
    return *m_form;
}
