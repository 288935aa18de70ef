#include "app/form1.h"
#include "db/catalogue.h"
#include "db/presence.h"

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

    // Only the forum connection reports to the log; the catalogue one stays silent.
    // A closed window opens nothing: a handler that resumes after FormClose stops here at the latest.
    ZConnection1->setBeforeConnect([this] {
        stopIfClosed();
        ui.Memo1->appendPlainText(QStringLiteral("laczenie ..."));
    });
    ZConnection2->setBeforeConnect([this] { stopIfClosed(); });
    ZConnection1->setAfterConnect([this] { ui.Memo1->appendPlainText(QStringLiteral("Połączono z serwerem ...")); });
    ZConnection1->setAfterDisconnect([this] { ui.Memo1->appendPlainText(QStringLiteral("Rozlaczono.")); });

    // Only the user's choice or typing counts as a change; the program's fill does not.
    connect(zadod.CBSONL, &QComboBox::textActivated, this, guarded(&TForm1::CBSONLChange));
    connect(zadod.CBSONL->lineEdit(), &QLineEdit::textEdited, this, guarded(&TForm1::CBSONLChange));
}

db::Source TForm1::forumSource()
{
    return {*ZQuery1, m_settings.forumDatabase, [this] { yieldToLoop(); }};
}

db::Source TForm1::catalogueSource()
{
    return {*ZQuery2, m_settings.catalogueDatabase, [this] { yieldToLoop(); }};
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
    return db::lastStationId({*ZQuery2, database, [this] { yieldToLoop(); }});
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


void TForm1::LoadOnlineStations(int minutes)
{
    emptyList(zadod.CBSONL);
    ui.Memo2->clear();
    ui.Memo2->hide();
    db::loadOnlineStations(forumSource(), minutes, OnlineStations, [this](const QString &e) { zadod.CBSONL->addItem(e); });
    showFirstEntry(zadod.CBSONL);
    yieldToLoop();
}

void TForm1::LoadOnlineTrains(int minutes)
{
    emptyList(zadod.LBT);
    ui.Memo3->clear();
    ui.Memo3->hide();
    db::loadOnlineTrains(forumSource(), minutes, OnlineTrains, [this](const QString &e) { zadod.LBT->addItem(e); });
    showFirstEntry(zadod.LBT);
    yieldToLoop();
}

void TForm1::FindStationOwner(const QString &name, const QString &number)
{
    // No fresh row clears the owner: the previous station's player must not
    // become the receiver of a timetable through "+".
    const auto owner = db::findStationOwner(*ZQuery1, name, number, minutesSetting());
    StationOwner = owner.value_or(QString());
    setCaption(zadod.LSTOWNER, owner ? QStringLiteral("obsada: ") + *owner : QStringLiteral("obsada:"));
}

void TForm1::CBSONLChange()
{
    ui.EFOCUS->setFocus();
}
