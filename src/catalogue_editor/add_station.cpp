#include "app/busy_cursor.h"
#include "app/form1.h"
#include "catalogue_editor/station_entry.h"
#include "catalogue_editor/station_insert.h"
#include "db/catalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

const QColor kStatusNeutral(0, 0, 0);
const QColor kStatusTaken(255, 0, 0);
const QColor kFieldEmpty(202, 0, 0);
const QColor kFieldOk(255, 255, 255);
const QColor kPanelFace(221, 218, 213);

QString takenStatus(const QString &stationId)
{
    return QStringLiteral("Status: STACJA O PODANYM NUMERZE JUZ ISTNIEJE W BAZIE (") + stationId + QLatin1Char(')');
}

} // namespace

void TForm1::setUpCatalogueEditor()
{
    // Through the palette's window role only: the edits inside keep their own base.
    QPalette face = stpage.Panel1->palette();
    face.setColor(QPalette::Window, kPanelFace);
    stpage.Panel1->setPalette(face);
    for (QWidget *field : {static_cast<QWidget *>(stpage.edsNAZWA), static_cast<QWidget *>(stpage.edsNUMER),
                           static_cast<QWidget *>(stpage.edRID), static_cast<QWidget *>(stpage.edRTRACKS)})
        setBaseColor(field, kFieldOk);
    // The status may carry an id read from the catalogue.
    stpage.LADDSTATIONSTATUS->setTextFormat(Qt::PlainText);
    stpage.Label36->setTextFormat(Qt::PlainText);
    stpage.LVROUTES->header()->setSectionsMovable(false);
    for (int column = 0; column < 4; ++column)
        stpage.LVROUTES->setColumnWidth(column, 70);

    // Typed text and text the program sets both run the check.
    connect(stpage.edsNUMER, &QLineEdit::textChanged, this, guarded(&TForm1::edsNUMERChange));
    connect(stpage.SpeedButton6, &QToolButton::clicked, this, guarded(&TForm1::SpeedButton6Click));
    connect(stpage.SpeedButton8, &QToolButton::clicked, this, guarded(&TForm1::SpeedButton8Click));
    connect(stpage.SpeedButton7, &QToolButton::clicked, this, guarded(&TForm1::SpeedButton7Click));
    connect(TAFTIMER, &QTimer::timeout, this, guarded(&TForm1::TAFTIMERTimer));
    connect(zadod.FSBADDSTATION, &QToolButton::clicked, this, guarded(&TForm1::FSBADDSTATIONClick));
}

QCoro::Task<> TForm1::CheckNumberTaken()
{
    setTextColor(stpage.LADDSTATIONSTATUS, kStatusNeutral);
    NumberTaken = false;
    NumberCheck check;
    {
        BusyCursor busy;
        auto call = readOnCatalogue(
            [src = catalogueSource(), number = stpage.edsNUMER->text()] { return checkNumberTaken(src, number); });
        check = co_await call;
    }
    NumberTaken = check.taken;
    if (check.taken)
        TakenStationId = check.stationId;
}

QCoro::Task<> TForm1::edsNUMERChange()
{
    // A change made while a check waits is taken up when that check ends, so
    // the status always speaks of the newest text.
    if (m_numberCheckRunning) {
        m_numberCheckPending = true;
        co_return;
    }
    RunningFlag running(m_numberCheckRunning);
    do {
        m_numberCheckPending = false;
        co_await CheckNumberTaken();
    } while (m_numberCheckPending);

    if (NumberTaken) {
        setCaption(stpage.LADDSTATIONSTATUS, takenStatus(TakenStationId));
        setTextColor(stpage.LADDSTATIONSTATUS, kStatusTaken);
    }
}

QCoro::Task<> TForm1::setNumberByProgram(const QString &text)
{
    if (stpage.edsNUMER->text() == text)
        co_return;
    // The change handler is run here rather than from the signal, so that a
    // failing check ends the caller too (one report, nothing done after it).
    {
        const QSignalBlocker quiet(stpage.edsNUMER);
        stpage.edsNUMER->setText(text);
    }
    co_await edsNUMERChange();
}

void TForm1::SpeedButton6Click()
{
    // The insert reads the list; it does not change under it.
    if (m_addBusy)
        return;
    new QTreeWidgetItem(stpage.LVROUTES, {QStringLiteral("-"), stpage.edRID->text(), stpage.edRTRACKS->text(),
                                          db::boolToFlagText(stpage.edRELE->isChecked())});
}

void TForm1::SpeedButton8Click()
{
    if (m_addBusy)
        return;
    const QList<QTreeWidgetItem *> selected = stpage.LVROUTES->selectedItems();
    if (!selected.isEmpty())
        delete selected.first();
}

QCoro::Task<> TForm1::SpeedButton7Click()
{
    if (m_addBusy)
        co_return;
    if (!LoggedIn) {
        setCaption(stpage.LADDSTATIONSTATUS, QStringLiteral("brak autoryzacji."));
        co_return;
    }
    if (AddCooldown > 2)
        co_return;
    RunningFlag busy(m_addBusy);

    // The number may be changed while its check yields: write only a number
    // that has been checked.
    QString checked;
    do {
        checked = stpage.edsNUMER->text();
        co_await CheckNumberTaken();
    } while (checked != stpage.edsNUMER->text());
    if (NumberTaken) {
        setCaption(stpage.LADDSTATIONSTATUS, takenStatus(TakenStationId));
        setTextColor(stpage.LADDSTATIONSTATUS, kStatusTaken);
        co_return;
    }

    const std::pair<QWidget *, QString> fields[] = {
        {stpage.edsNAZWA, stpage.edsNAZWA->text()},
        {stpage.edsNUMER, stpage.edsNUMER->text()},
        {stpage.edRID, stpage.edRID->text()},
        {stpage.edRTRACKS, stpage.edRTRACKS->text()},
    };
    bool anyEmpty = false;
    for (const auto &[field, text] : fields) {
        if (text.isEmpty()) {
            setBaseColor(field, kFieldEmpty);
            anyEmpty = true;
        }
    }
    if (anyEmpty)
        co_return;
    for (const auto &[field, text] : fields)
        setBaseColor(field, kFieldOk);
    const QString tracks = stpage.edRTRACKS->text();

    // The number check waited: the user may have logged out meanwhile, or in as
    // someone else, and the row names whoever is logged in now.
    if (!LoggedIn) {
        setCaption(stpage.LADDSTATIONSTATUS, QStringLiteral("brak autoryzacji."));
        co_return;
    }
    NewStation station;
    station.nazwa = stpage.edsNAZWA->text();
    station.numer = stpage.edsNUMER->text();
    station.dodal = LoggedInUser;
    station.data = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    for (int i = 0; i < stpage.LVROUTES->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = stpage.LVROUTES->topLevelItem(i);
        station.routes.append({row->text(1), row->text(2), row->text(3)});
    }

    // All rows or none, in one call on the catalogue's thread.
    int id = 0;
    try {
        BusyCursor wait;
        auto call1 = onCatalogue([src = catalogueSource(), station] { return insertStation(src, station); });
        id = co_await call1;
    } catch (const CommitOutcomeUnknown &) {
        // It may have been written: the pause holds as after a written station,
        // and the page keeps what the user typed. The report says the rest.
        startAddCooldown();
        throw;
    }
    // Set before the page is cleared: clearing the number runs its check, and
    // a failure there must not lift the pause after a station that was written.
    startAddCooldown();

    setCaption(stpage.Label36, QStringLiteral("stacja otrzymala id (") + QString::number(id) + QLatin1Char(')'));
    stpage.edRSTID->setText(QString::number(id));
    // Only what the insert wrote is cleared: text typed during the insert is the
    // next station's. The route list could not change meanwhile.
    stpage.LVROUTES->clear();
    if (stpage.edRTRACKS->text() == tracks)
        stpage.edRTRACKS->setValue(1);
    if (stpage.edsNAZWA->text() == station.nazwa)
        stpage.edsNAZWA->clear();
    if (stpage.edsNUMER->text() == station.numer)
        co_await setNumberByProgram(QString());
}

void TForm1::startAddCooldown()
{
    AddCooldown = 60;
    if (!TAFTIMER->isActive())
        TAFTIMER->start();
}

void TForm1::TAFTIMERTimer()
{
    if (AddCooldown > 0)
        --AddCooldown;
}

QCoro::Task<> TForm1::FSBADDSTATIONClick()
{
    // A press while the page is still being filled is ignored: the first entry's
    // fill runs to its end and is not replaced under the user's eyes.
    if (m_fillFromListRunning)
        co_return;
    RunningFlag running(m_fillFromListRunning);
    const int page = ui.PC1->currentIndex();
    const QString entry = zadod.CBSONL->currentText();
    if (entry.isEmpty())
        co_return;
    // An entry that is not "[owner] : name : file" names no station.
    const std::optional<OnlineEntryParts> parts = splitOnlineEntry(entry);
    if (!parts)
        co_return;
    stpage.edsNAZWA->setText(parts->name);
    // First the file as listed, then without ".sc": each change runs the check.
    co_await setNumberByProgram(parts->file);
    // A number typed during the first check is the user's: the fill ends there.
    if (stpage.edsNUMER->text() != parts->file)
        co_return;
    co_await setNumberByProgram(parts->number);
    // The editor comes to the front only if the user stayed on the page of the press.
    if (ui.PC1->currentIndex() == page)
        setPageByProgram(0);
}
