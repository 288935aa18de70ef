#include "app/form1.h"
#include "db/catalogue.h"
#include "db/presence.h"
#include "app/busy_cursor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

void TForm1::setUpConnections()
{
    ZConnection1 = std::make_unique<db::Connection>(db::ConnectionSettings::forum(m_settings), db::TextMode::Utf8Narrowed, codec());
    ZQuery1 = std::make_unique<db::Query>(*ZConnection1);
    ZConnection2 = std::make_unique<db::Connection>(db::ConnectionSettings::catalogue(m_settings), db::TextMode::Ansi, codec());
    ZQuery2 = std::make_unique<db::Query>(*ZConnection2);
    m_forumWorker = std::make_unique<db::Worker>();
    m_catalogueWorker = std::make_unique<db::Worker>();
    m_loginWorker = std::make_unique<db::Worker>();

    // The callbacks run on the connection's thread: the log is written on the
    // window's, queued ahead of the call's own result so the order holds.
    const auto log = [this, worker = m_forumWorker.get()](const QString &line) {
        worker->deliver([this, line] { ui.Memo1->appendPlainText(line); });
    };
    // Only the forum connection reports to the log; the catalogue one stays silent.
    // A closed window opens nothing: a handler that resumes after FormClose stops here at the latest.
    ZConnection1->setBeforeConnect([closed = m_closedFlag, log] {
        if (*closed)
            throw HandlerStopped();
        log(QStringLiteral("laczenie ..."));
    });
    ZConnection2->setBeforeConnect([closed = m_closedFlag] {
        if (*closed)
            throw HandlerStopped();
    });
    ZConnection1->setAfterConnect([log] { log(QStringLiteral("Połączono z serwerem ...")); });
    ZConnection1->setAfterDisconnect([log] { log(QStringLiteral("Rozlaczono.")); });

    // Only the user's choice or typing counts as a change; the program's fill does not.
    connect(zadod.CBSONL, &QComboBox::textActivated, this, guarded(&TForm1::CBSONLChange));
    connect(zadod.CBSONL->lineEdit(), &QLineEdit::textEdited, this, guarded(&TForm1::CBSONLChange));
}

db::Source TForm1::forumSource()
{
    return {*ZQuery1, m_settings.forumDatabase};
}

db::Source TForm1::catalogueSource()
{
    return {*ZQuery2, m_settings.catalogueDatabase};
}

void TForm1::TPINGTimer()
{
    // Each link on its own: a busy catalogue link never stops the forum's pings.
    runGuardedTask(new QCoro::Task<>(pingLink(*m_forumWorker, *ZConnection1, m_forumPingRunning)));
    runGuardedTask(new QCoro::Task<>(pingLink(*m_catalogueWorker, *ZConnection2, m_cataloguePingRunning)));
}

QCoro::Task<> TForm1::pingLink(db::Worker &worker, db::Connection &connection, bool &running)
{
    // Never ahead of the user's work: a link in use needs no ping, and one
    // queued before a user's read gives up within the link's short deadline.
    // A dead link is replaced at once, so the next read finds a live one.
    if (running || !worker.idle() || !connection.isOpen())
        co_return;
    RunningFlag flag(running);
    auto call = onWorker(worker, [c = &connection] { c->keepAlive(); });
    co_await call;
}

QCoro::Task<> TForm1::LoadCatalogueNumbers()
{
    auto call2 = readOnCatalogue([src = catalogueSource(), table = CatalogueNumbers]() mutable {
        db::loadCatalogueNumbers(src, table);
        return table;
    });
    CatalogueNumbers = co_await call2;
}

QCoro::Task<int> TForm1::FindStationIdByName(const QString &name)
{
    auto call3 = readOnCatalogue([src = catalogueSource(), name] { return db::findStationIdByName(src, name); });
    co_return co_await call3;
}

QCoro::Task<> TForm1::FindStationNameById(int id, QString &name)
{
    auto call4 = readOnCatalogue([src = catalogueSource(), id, name]() mutable {
        const QStringList lines = db::findStationNameById(src, id, name);
        return std::make_pair(name, lines);
    });
    const auto [found, log] = co_await call4;
    name = found;
    for (const QString &line : log)
        ui.Memo3->appendPlainText(line);
}

QCoro::Task<int> TForm1::LastStationId(const QString &database)
{
    auto call5 = readOnCatalogue([q = ZQuery2.get(), database] { return db::lastStationId({*q, database}); });
    co_return co_await call5;
}

QString TForm1::TractionLetter(const QString &trakcja)
{
    return db::tractionLetter(trakcja);
}

QString TForm1::BoolToFlagText(bool flag)
{
    return db::boolToFlagText(flag);
}

void TForm1::ClearOnlineStations()
{
    db::clearOnlineStations(OnlineStations);
}

int TForm1::LastCharPos(const QString &c, const QString &text)
{
    return c.isEmpty() ? 0 : db::lastCharPos(c.at(0), text);
}


namespace {
template <typename Row>
struct LoadedList
{
    FixedTable<Row> table;
    QStringList entries;
};

// A list the refresh refills, in two steps around its read: its entries go,
// and text the user typed there since the refresh began stays.
void emptyKeepingTyped(QComboBox *box, bool typed)
{
    const QString text = box->currentText();
    emptyList(box);
    if (typed)
        box->setEditText(text);
}

void fillKeepingTyped(QComboBox *box, const QStringList &entries, bool typed)
{
    const QString text = box->currentText();
    box->addItems(entries);
    if (typed)
        box->setEditText(text);
    else
        showFirstEntry(box);
}
} // namespace

QCoro::Task<> TForm1::LoadOnlineStations(int minutes)
{
    emptyKeepingTyped(zadod.CBSONL, m_cbsonlSeq > m_refreshSince);
    ui.Memo2->clear();
    ui.Memo2->hide();
    auto call6 = readOnForum([src = forumSource(), minutes, table = OnlineStations]() mutable {
        QStringList entries;
        db::loadOnlineStations(src, minutes, table, [&entries](const QString &e) { entries.append(e); });
        return LoadedList<TStations>{table, entries};
    });
    const auto loaded = co_await call6;
    OnlineStations = loaded.table;
    fillKeepingTyped(zadod.CBSONL, loaded.entries, m_cbsonlSeq > m_refreshSince);
}

QCoro::Task<> TForm1::LoadOnlineTrains(int minutes)
{
    emptyKeepingTyped(zadod.LBT, m_lbtSeq > m_refreshSince);
    ui.Memo3->clear();
    ui.Memo3->hide();
    auto call7 = readOnForum([src = forumSource(), minutes, table = OnlineTrains]() mutable {
        QStringList entries;
        db::loadOnlineTrains(src, minutes, table, [&entries](const QString &e) { entries.append(e); });
        return LoadedList<TTrains>{table, entries};
    });
    const auto loaded = co_await call7;
    OnlineTrains = loaded.table;
    fillKeepingTyped(zadod.LBT, loaded.entries, m_lbtSeq > m_refreshSince);
}

QCoro::Task<> TForm1::FindStationOwner(const QString &name, const QString &number)
{
    showStationOwner(co_await readStationOwner(name, number));
}

QCoro::Task<std::optional<QString>> TForm1::readStationOwner(const QString &name, const QString &number)
{
    auto call8 = readOnForum([q = ZQuery1.get(), name, number, minutes = minutesSetting()] {
        return db::findStationOwner(*q, name, number, minutes);
    });
    co_return co_await call8;
}

void TForm1::showStationOwner(const std::optional<QString> &owner)
{
    // No fresh row clears the owner: the previous station's player must not
    // become the receiver of a timetable through "+".
    StationOwner = owner.value_or(QString());
    setCaption(zadod.LSTOWNER, owner ? QStringLiteral("obsada: ") + *owner : QStringLiteral("obsada:"));
}

void TForm1::CBSONLChange()
{
    ui.EFOCUS->setFocus();
}
