#include "app/form1.h"
#include "db/catalogue.h"
#include "db/presence.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>

void TForm1::setUpConnections()
{
    ZConnection1 = std::make_unique<db::Connection>(db::ConnectionSettings::forum(m_settings), db::TextMode::Utf8Narrowed, codec());
    ZQuery1 = std::make_unique<db::Query>(*ZConnection1);
    ZConnection2 = std::make_unique<db::Connection>(db::ConnectionSettings::catalogue(m_settings), db::TextMode::Ansi, codec());
    ZQuery2 = std::make_unique<db::Query>(*ZConnection2);

    // Only the forum connection reports to the log; the catalogue one stays silent.
    ZConnection1->setBeforeConnect([this] { ui.Memo1->appendPlainText(QStringLiteral("laczenie ...")); });
    ZConnection1->setAfterConnect([this] { ui.Memo1->appendPlainText(QStringLiteral("Połączono z serwerem ...")); });
    ZConnection1->setAfterDisconnect([this] { ui.Memo1->appendPlainText(QStringLiteral("Rozlaczono.")); });

    connect(zadod.CBSONL, &QComboBox::textActivated, this, guarded(&TForm1::CBSONLChange));
    connect(zadod.CBSONL, &QComboBox::editTextChanged, this, [this] {
        if (!m_programListFill)
            runGuarded(this, [this] { CBSONLChange(); });
    });
}

db::Source TForm1::forumSource()
{
    return {*ZQuery1, m_settings.forumDatabase, [] { QCoreApplication::processEvents(); }};
}

db::Source TForm1::catalogueSource()
{
    return {*ZQuery2, m_settings.catalogueDatabase, [] { QCoreApplication::processEvents(); }};
}

void TForm1::TPINGTimer()
{
    if (ZConnection1->isOpen())
        ZConnection1->ping();
    if (ZConnection2->isOpen())
        ZConnection2->ping();
}

void TForm1::LoadCatalogueNumbers()
{
    db::loadCatalogueNumbers(catalogueSource(), CatalogueNumbers);
}

int TForm1::FindStationIdByName(const QString &name)
{
    return db::findStationIdByName(catalogueSource(), name);
}

void TForm1::FindStationNameById(int id, QString &name)
{
    for (const QString &line : db::findStationNameById(catalogueSource(), id, name))
        ui.Memo3->appendPlainText(line);
}

int TForm1::LastStationId(const QString &database)
{
    return db::lastStationId({*ZQuery2, database, [] { QCoreApplication::processEvents(); }});
}

QStringList TForm1::LoadStationRoutes(int stationId)
{
    return db::loadStationRoutes(catalogueSource(), stationId);
}

QList<db::RouteFlagRow> TForm1::LoadRouteFlagRows(int stationId)
{
    return db::loadRouteFlagRows(catalogueSource(), stationId);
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
// Fills a list box and shows its first entry, without that counting as the user's change.
class ProgramListFill
{
public:
    ProgramListFill(bool &flag, QComboBox *box) : m_flag(flag), m_box(box)
    {
        m_flag = true;
        m_box->clear();
        m_box->setEditText(QString());
    }
    ~ProgramListFill()
    {
        m_box->setEditText(m_box->count() ? m_box->itemText(0) : QString());
        m_flag = false;
    }
    void add(const QString &entry) { m_box->addItem(entry); }

private:
    bool &m_flag;
    QComboBox *m_box;
};
} // namespace

void TForm1::LoadOnlineStations(int minutes)
{
    {
        ProgramListFill fill(m_programListFill, zadod.CBSONL);
        ui.Memo2->clear();
        ui.Memo2->hide();
        db::loadOnlineStations(forumSource(), minutes, OnlineStations, [&fill](const QString &e) { fill.add(e); });
    }
    QCoreApplication::processEvents();
}

void TForm1::LoadOnlineTrains(int minutes)
{
    {
        ProgramListFill fill(m_programListFill, zadod.LBT);
        ui.Memo3->clear();
        ui.Memo3->hide();
        db::loadOnlineTrains(forumSource(), minutes, OnlineTrains, [&fill](const QString &e) { fill.add(e); });
    }
    QCoreApplication::processEvents();
}

void TForm1::FindStationOwner(const QString &name, const QString &number)
{
    const auto owner = db::findStationOwner(*ZQuery1, name, number, zadod.SELS->value());
    if (!owner)
        return;
    StationOwner = *owner;
    zadod.LSTOWNER->setText(QStringLiteral("obsada: ") + *owner);
    zadod.LSTOWNER->adjustSize();
}

void TForm1::CBSONLChange()
{
    ui.EFOCUS->setFocus();
}
