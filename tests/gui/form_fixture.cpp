/*
 * Gives each test its own installation folder, starts the window from it and runs its event loop
 * until the work is done. Settings gather in m_ini and reach the disk in startForm(), so
 * useServices() and addIniLines() have to come first. The window's messages and links are routed
 * into members of the fixture, where tests read them. The catalogue helpers return tasks, which a
 * test passes to finish() to get the value.
 */
#include "form_fixture.h"

#include "db/catalogue.h"
#include "window/page_control.h"

#include "catalogue_reads.h"
#include "child_process.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

void FormTest::SetUp()
{
    // A fatal failure in SetUp makes gtest skip the test's body, so no test runs without its
    // folder.
    ASSERT_TRUE(m_dir.isValid());
    // QFile creates no directories, so both folders must exist before the files below are written.
    QDir(m_dir.path()).mkpath("data");
    QDir(m_dir.path()).mkpath("FONTS");
    writeFile("data/runcounter.txt", "0\r\n");
    writeFile("data/config.txt", "::0\r\n");
    // Most tests start after the first run: the font flow is tested on its own.
    writeFile("FONTS/installed.txt", "1\r\n");
    // The browser views load nothing from the example hosts of the defaults.
    m_ini = "[web]\nTrainsPageAddress=about:blank\nChatPageAddress=about:blank\n";
    m_onMessage = [this](MessageKind kind, const QString &text) { m_messages.append({kind, text}); };
}

void FormTest::TearDown()
{
    // The window goes first, while the members its callbacks write to and the folder it was
    // started from still exist. Left to the destructor, m_messages, m_onMessage and m_opened would
    // be destroyed before it, being declared later.
    m_form.reset();
}

WindowOptions FormTest::windowOptions()
{
    WindowOptions options;
    // A copy runs: the answer may hand the test a new one.
    options.showMessage = [this](MessageKind kind, const QString &text) {
        const ShowMessage answer = m_onMessage;
        answer(kind, text);
    };
    options.openLink = [this](const QString &address) { m_opened << address; };
    return options;
}

void showPageByProgram(MainWindow &form, int index)
{
    PageControl *pages = form.findChild<PageControl *>();
    // ASSERT_NE returns from this function only; the calling test records the failure but runs on.
    ASSERT_NE(pages, nullptr);
    pages->showByProgram(index);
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
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MainWindow &FormTest::startForm()
{
    writeFile("ferrik.ini", m_ini);
    // On a second call the new window is built before the old one is destroyed.
    m_form = std::make_unique<MainWindow>(m_dir.filePath("ferrik"), windowOptions());
    settle();
    return *m_form;
}

void FormTest::settle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_form->idle() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // What the last call queued for the window (its log lines) lands too.
    QCoreApplication::processEvents();
    // A timeout is recorded but does not stop the caller. m_form must be set, which holds for
    // finish() too, as it ends in settle().
    EXPECT_TRUE(m_form->idle()) << "the window's handlers did not finish within " << timeoutMs << " ms";
}

void FormTest::useServices(const QString &webMode)
{
    // A missing variable returns before the ini lines are added, with a failure that names it.
    for (const char *name : {"FERRIK_TEST_DB_PORT", "FERRIK_TEST_DB_SOCKET", "FERRIK_TEST_WEB"})
        ASSERT_FALSE(env(name).isEmpty()) << name << " is not set: run the tests through scripts/test.sh";
    // The mode becomes a path segment, so a mode "x" gives the base address followed by "/x".
    const QString web = webMode.isEmpty() ? env("FERRIK_TEST_WEB") : env("FERRIK_TEST_WEB") + "/" + webMode;
    // One arg() call with all the values replaces the markers in a single pass, so a "%1" inside a
    // password would not be taken for a marker.
    addIniLines(QString("[database]\nHost=%1\nPort=%2\nUser=%3\nPassword=%4\nForumDatabase=%5\nCatalogueDatabase=%6\n"
                        "ConnectTimeout=5\nReadTimeout=10\n[web]\nWebBaseAddress=%7\nHttpConnectTimeout=5\nHttpTimeout=3\n")
                    .arg(env("FERRIK_TEST_DB_HOST"), env("FERRIK_TEST_DB_PORT"), env("FERRIK_TEST_DB_USER"),
                         env("FERRIK_TEST_DB_PASSWORD"), forumDb(), catalogueDb(), web)
                    .toUtf8());
}

QStringList FormTest::rootSql(const QString &sql, bool ansi) const
{
    // Starting from -1, a run that sets no exit code also fails the check for 0.
    int exitCode = -1;
    QByteArray bytes;
    QByteArray errors;
    // The client accepts --no-defaults only as its first option. Its character set has to match
    // the decoding below, or Polish letters would come back garbled.
    EXPECT_TRUE(ChildProcess::run("mariadb",
                                  {"--no-defaults", "--socket=" + env("FERRIK_TEST_DB_SOCKET"), "-uroot", "--batch",
                                   "--skip-column-names",
                                   ansi ? "--default-character-set=latin1" : "--default-character-set=utf8mb4", "-e", sql},
                                  20000, &exitCode, &bytes, &errors));
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    const QString out = ansi ? AnsiCodec().decode(bytes) : QString::fromUtf8(bytes);
    // Skipping empty parts removes the piece after the last newline, but also any row that
    // consists of one empty column.
    return out.split('\n', Qt::SkipEmptyParts);
}

QStringList FormTest::entries(const char *box) const
{
    QStringList list;
    // control() has already recorded the failure when no such box exists, so an empty list is
    // enough here.
    if (auto *cb = control<QComboBox>(box))
        for (int i = 0; i < cb->count(); ++i)
            list << cb->itemText(i);
    return list;
}

QCoro::Task<int> FormTest::lastStationId()
{
    db::Links &links = m_form->links();
    auto call = links.readOnCatalogue([q = &links.catalogueSource().query, database = catalogueDb()] {
        return catalogue_reads::lastStationId({*q, database});
    });
    co_return co_await call;
}

QCoro::Task<int> FormTest::stationIdByName(const QString &name)
{
    db::Links &links = m_form->links();
    // A coroutine keeps a reference parameter as a reference. The lambda therefore copies the
    // name, and the read does not depend on the caller's string.
    auto call = links.readOnCatalogue([src = links.catalogueSource(), name] { return db::lookUpStation(src, name).id; });
    co_return co_await call;
}
