#pragma once

#include "db/catalogue.h"
#include "db/fixed_tables.h"
#include "db/presence.h"
#include "timetable/route_table.h"
#include "window/waits.h"
#include "window/window_log.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CurrentUser;
class HandlerGuard;
class QComboBox;
class StationStrip;
namespace db {
class Links;
}

namespace Ui {
class TabSheet2;
}

// Page "ZADOD", the timetable generator: the picker of online stations, the
// route table with its strip of nine slots, and the "/tt" line it builds.
class GeneratorPage : public QObject
{
    Q_OBJECT

public:
    GeneratorPage(QWidget *sheet, db::Links &links, HandlerGuard &guard, const CurrentUser &user, WindowLog &log);
    ~GeneratorPage() override;

    // Start-up: the lists emptied first, the strip and the line's start later
    // (a step failing between them leaves the strip unmade). Refreshes wait
    // for setStarted().
    void emptyRouteLists();
    void prepareRoutes();
    void setStarted();

    // "pobierz stacje": online stations and trains, the catalogue's numbers and
    // the picker's entries, read anew (only once started and logged in).
    QCoro::Task<> refreshOnlineStations();
    // "+": the picked station joins the route (once the picker's work has landed).
    void addPickedStation();
    // The clock on the page.
    void showTime(const QString &time);

    // The pieces of a refresh, on their own.
    void clearOnlineStations();
    QCoro::Task<> loadOnlineStations(int minutes);
    QCoro::Task<> loadOnlineTrains(int minutes);
    QCoro::Task<> findStationOwner(const QString &name, const QString &number);
    // The owner of the picked station (nothing known: none); "+" sends the line to it.
    void showStationOwner(const std::optional<QString> &owner);

    const RouteTable &routeTable() const { return m_routeTable; }
    QString stationOwner() const { return m_stationOwner; }
    int selectedStationId() const { return m_selectedStationId; }
    int hoveredSlot() const;
    const FixedTable<TStations> &onlineStations() const { return m_onlineStations; }
    const FixedTable<TStations> &catalogueNumbers() const { return m_catalogueNumbers; }

Q_SIGNALS:
    // The keys should go to the window's focus sink (the picker gave up the focus).
    void focusSinkWanted();
    // "Dodaj do bazy": the online station entry shown at the press, for the editor.
    void addToCatalogueRequested(const QString &onlineEntry);

private:
    // The picker's work: a change that arrives while a refresh or pick waits
    // is noted and run once the running one ends, newest text only; "+" waits too.
    enum PickerWork : unsigned { RefreshWork = 1, PickWork = 2, FlagsWork = 4 };

    void setUpLook();
    void setUpPicker();
    QCoro::Task<> onStationTyped();
    QCoro::Task<> onEntryRouteTyped();
    QCoro::Task<> onExitRouteTyped();
    QCoro::Task<> swapRoutes();
    // The row for what the picker shows now.
    void appendPickToRoute();
    void removeStation(int slot);
    void onRouteChanged();
    void checkRouteContinuity();
    void writeTimetableLine();
    void showRouteTable();

    template <typename Row>
    using OnlineListLoader = void (*)(const db::Source &, int, FixedTable<Row> &, const db::ListEntryCallback &);
    // Refills one of the online lists (stations or trains) and its table.
    template <typename Row>
    QCoro::Task<> loadOnlineList(QComboBox *box, const quint64 &typedSeq, WindowLog::Box log, FixedTable<Row> &table,
                                 OnlineListLoader<Row> load, int minutes);
    QCoro::Task<> runPickerWork(unsigned work);
    QCoro::Task<> refreshNow();
    // Refills the catalogue numbers of the online stations' files and gives
    // their stations' names, in one read; started at once, awaited later.
    QCoro::Task<QList<db::StationNameRow>> readOnlineCatalogue();
    // Refills CBS from the loaded tables and names; a text the user gave it
    // after since, or a station he chose before that is listed again, is
    // kept (its entry selected), otherwise the first entry is shown.
    void showPickerEntries(quint64 since, const QList<db::StationNameRow> &names);
    QCoro::Task<> pickNow();
    QCoro::Task<> flagsNow();
    bool pickOvertaken() const { return m_pickerWork & (RefreshWork | PickWork); }
    void showRouteFlags();
    int minutesSetting() const;
    QCoro::Task<std::optional<QString>> readStationOwner(const QString &name, const QString &number);

    std::unique_ptr<Ui::TabSheet2> m_ui;
    QWidget *m_sheet;
    db::Links &m_links;
    HandlerGuard &m_guard;
    const CurrentUser &m_user;
    WindowLog &m_log;
    StationStrip *m_strip = nullptr;
    bool m_started = false;

    RouteTable m_routeTable;
    QString m_stationOwner;
    int m_selectedStationId = 0;
    FixedTable<TStations> m_catalogueNumbers;
    FixedTable<TStations> m_onlineStations;
    FixedTable<TTrains> m_onlineTrains;

    // The picker: pending work, and the order of the user's inputs to it.
    bool m_pickerBusy = false;
    unsigned m_pickerWork = 0;
    bool m_addPending = false;
    InputOrder m_inputs;
    quint64 m_cbsSeq = 0;
    // CBS shows what the user typed or chose there, not an entry the refresh put there.
    bool m_cbsChosen = false;
    quint64 m_routeSeq[2] = {0, 0};
    // The last typing in the online lists, and where the running (or last) refresh began.
    quint64 m_cbsonlSeq = 0;
    quint64 m_lbtSeq = 0;
    quint64 m_refreshSince = 0;
    // The picked station's route rows: its flags need no second read.
    QList<db::RouteFlagRow> m_routeRows;
    int m_routeRowsStation = 0;
    bool m_routeRowsValid = false;
};
