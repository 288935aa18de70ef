// The generator page's picker: the refresh of the online lists, the pick of a
// station and its routes' flags, all waiting on the server between reads.
#include "timetable/generator_page.h"

#include "db/links.h"
#include "db/presence.h"
#include "ui_zadod_page.h"
#include "window/current_user.h"
#include "window/handler_guard.h"
#include "window/widgets.h"
#include "window/window_log.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>

#include <exception>
#include <optional>
#include <utility>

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

// Text kept in a refilled list selects its entry, if it is one (none if not):
// Up and Down then move from the entry shown, not from the first one added.
void showKeptText(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(box->findText(text));
    box->setEditText(text);
}

void fillKeepingTyped(QComboBox *box, const QStringList &entries, bool typed)
{
    const QString text = box->currentText();
    box->addItems(entries);
    if (typed)
        showKeptText(box, text);
    else
        showFirstEntry(box);
}
} // namespace

void GeneratorPage::setUpPicker()
{
    connect(m_ui->SBGETSTATIONS, &QToolButton::clicked, this, m_guard.guarded(this, &GeneratorPage::refreshOnlineStations));
    connect(m_ui->FlatSpeedButton4, &QToolButton::clicked, this, m_guard.guarded(this, &GeneratorPage::swapRoutes));
    // The user's choice or typing counts as a change; text the program puts there does not.
    const auto onUserChange = [this](QComboBox *box, auto handler) {
        // Every keystroke is a pick of its own; completing the text would pick for the user.
        box->setCompleter(nullptr);
        connect(box, &QComboBox::textActivated, this, m_guard.guarded(this, handler));
        connect(box->lineEdit(), &QLineEdit::textEdited, this, m_guard.guarded(this, handler));
    };
    onUserChange(m_ui->CBS, &GeneratorPage::onStationTyped);
    onUserChange(m_ui->cbRI, &GeneratorPage::onEntryRouteTyped);
    onUserChange(m_ui->cbRO, &GeneratorPage::onExitRouteTyped);
    // The refresh refills these two; what the user typed there since it began stays.
    connect(m_ui->CBSONL->lineEdit(), &QLineEdit::textEdited, this, [this] { m_cbsonlSeq = m_inputs.note(); });
    connect(m_ui->LBT->lineEdit(), &QLineEdit::textEdited, this, [this] { m_lbtSeq = m_inputs.note(); });
    // A choice in the online stations' list gives the keys back to the window.
    connect(m_ui->CBSONL, &QComboBox::textActivated, this, &GeneratorPage::focusSinkWanted);
    connect(m_ui->CBSONL->lineEdit(), &QLineEdit::textEdited, this, &GeneratorPage::focusSinkWanted);
    // Enter in a list never makes the typed text one of its entries.
    for (QComboBox *box : {m_ui->CBS, m_ui->cbRI, m_ui->cbRO, m_ui->CBSONL, m_ui->LBT})
        box->setInsertPolicy(QComboBox::NoInsert);
}

int GeneratorPage::minutesSetting() const
{
    // The box's text as a whole number; anything else counts as 0.
    bool ok = false;
    const int minutes = m_ui->SELS->cleanText().trimmed().toInt(&ok);
    return ok ? minutes : 0;
}

QCoro::Task<> GeneratorPage::refreshOnlineStations()
{
    if (!m_started || !m_user.isLoggedIn())
        co_return;
    co_await runPickerWork(RefreshWork);
}

QCoro::Task<> GeneratorPage::onStationTyped()
{
    m_cbsSeq = m_inputs.note();
    m_cbsChosen = true;
    co_await runPickerWork(PickWork);
}

QCoro::Task<> GeneratorPage::onEntryRouteTyped()
{
    m_routeSeq[0] = m_inputs.note();
    co_await runPickerWork(FlagsWork);
}

QCoro::Task<> GeneratorPage::onExitRouteTyped()
{
    m_routeSeq[1] = m_inputs.note();
    co_await runPickerWork(FlagsWork);
}

QCoro::Task<> GeneratorPage::swapRoutes()
{
    const QString entry = m_ui->cbRI->currentText();
    m_ui->cbRI->setEditText(m_ui->cbRO->currentText());
    m_ui->cbRO->setEditText(entry);
    m_ui->cbRI->repaint();
    m_ui->cbRO->repaint();
    m_routeSeq[0] = m_routeSeq[1] = m_inputs.note();
    co_await runPickerWork(FlagsWork);
}

// The refresh, the pick and the flags wait for the server between reads. What
// the user does meanwhile is noted here and run by the loop below once the
// running step ends; a pick that a newer change overtook stops without
// writing, so only the newest text's results reach the boxes.
QCoro::Task<> GeneratorPage::runPickerWork(unsigned work)
{
    m_pickerWork |= work;
    if (m_pickerBusy)
        co_return;
    BusyRun busy(m_pickerBusy);
    // Whatever runs in this loop waited through any link outage reported from now on.
    const int linkReportsBefore = m_guard.linkReports();
    for (;;) {
        try {
            if (m_pickerWork & RefreshWork) {
                m_pickerWork &= ~RefreshWork;
                // Noted behind another step: the user may have logged out since.
                if (m_started && m_user.isLoggedIn())
                    co_await refreshNow();
            } else if (m_pickerWork & PickWork) {
                m_pickerWork &= ~PickWork;
                co_await pickNow();
            } else if (m_pickerWork & FlagsWork) {
                m_pickerWork &= ~FlagsWork;
                co_await flagsNow();
            } else if (m_addPending) {
                m_addPending = false;
                appendPickToRoute();
            } else {
                break;
            }
        } catch (...) {
            // An error report ends what was queued behind it, but a refresh pressed
            // meanwhile runs after the report, as after a refresh that succeeded.
            const bool again = (m_pickerWork & RefreshWork) && !m_guard.closing().closed();
            m_pickerWork = again ? unsigned(RefreshWork) : 0u;
            m_addPending = false;
            if (!again)
                throw;
            busy.liftCursor();
            m_guard.report(std::current_exception(), linkReportsBefore);
            busy.restoreCursor();
            // The report's box runs the message loop: the window may have closed.
            if (m_guard.closing().closed()) {
                m_pickerWork = 0;
                throw HandlerStopped();
            }
        }
    }
}

QCoro::Task<> GeneratorPage::refreshNow()
{
    const quint64 since = m_inputs.last();
    m_refreshSince = since;
    QWidget *window = m_sheet->window();
    const QPointer<QWidget> focusBefore = window->focusWidget();
    // Once: stations and trains cover the same span, whatever the box says by the second read.
    const int minutes = minutesSetting();
    clearOnlineStations();
    m_log.clear(WindowLog::Stations);
    m_log.clear(WindowLog::Lookups);
    // Each read leaves as soon as what it needs is in: the trains need only
    // their connection, the numbers and names the online stations' files; so
    // the catalogue's one read travels beside the trains. What the reads bring
    // (and their errors) still reaches the window in the steps' order:
    // stations, trains, numbers and names.
    co_await loadOnlineStations(minutes);
    QCoro::Task<> trains = loadOnlineTrains(minutes);
    QCoro::Task<QList<db::StationNameRow>> names = readOnlineCatalogue();
    // A failed step is reported once every read started beside it has ended.
    auto trainsEnd = endOf(trains);
    if (const TaskEnd trainsFailed = co_await trainsEnd) {
        auto namesEnd = endOf(names);
        co_await namesEnd;
        std::rethrow_exception(trainsFailed.error);
    }
    // Not while the user works in the picker, nor once the user put the focus
    // anywhere else (another page's box): the keys would go to the focus sink.
    if (m_inputs.last() == since && (!window->focusWidget() || window->focusWidget() == focusBefore))
        Q_EMIT focusSinkWanted();
    const QList<db::StationNameRow> listed = co_await std::move(names);
    showPickerEntries(since, listed);
    if (m_ui->Panel2->isEnabled())
        m_pickerWork |= PickWork;
}

void GeneratorPage::clearOnlineStations()
{
    db::clearOnlineStations(m_onlineStations);
}

QCoro::Task<> GeneratorPage::loadOnlineStations(int minutes)
{
    co_await loadOnlineList(m_ui->CBSONL, m_cbsonlSeq, WindowLog::Stations, m_onlineStations, &db::loadOnlineStations, minutes);
}

QCoro::Task<> GeneratorPage::loadOnlineTrains(int minutes)
{
    co_await loadOnlineList(m_ui->LBT, m_lbtSeq, WindowLog::Lookups, m_onlineTrains, &db::loadOnlineTrains, minutes);
}

template <typename Row>
QCoro::Task<> GeneratorPage::loadOnlineList(QComboBox *box, const quint64 &typedSeq, WindowLog::Box log, FixedTable<Row> &table,
                                            OnlineListLoader<Row> load, int minutes)
{
    emptyKeepingTyped(box, typedSeq > m_refreshSince);
    m_log.clear(log);
    m_log.hide(log);
    auto call = m_links.readOnForum([src = m_links.forumSource(), minutes, table, load]() mutable {
        QStringList entries;
        load(src, minutes, table, [&entries](const QString &e) { entries.append(e); });
        return LoadedList<Row>{table, entries};
    });
    const auto loaded = co_await call;
    table = loaded.table;
    fillKeepingTyped(box, loaded.entries, typedSeq > m_refreshSince);
}

QCoro::Task<QList<db::StationNameRow>> GeneratorPage::readOnlineCatalogue()
{
    // The numbers and all names in one read, not one per match: the server may be far away.
    auto call = m_links.readOnCatalogue(
        [src = m_links.catalogueSource(), online = m_onlineStations, table = m_catalogueNumbers]() mutable {
            const QList<db::StationNameRow> names = db::loadOnlineCatalogue(src, online, table);
            return std::pair{table, names};
        });
    const auto read = co_await call;
    m_catalogueNumbers = read.first;
    co_return read.second;
}

void GeneratorPage::showPickerEntries(quint64 since, const QList<db::StationNameRow> &names)
{
    const db::PickerEntries found = db::pickerEntries(m_onlineStations, m_catalogueNumbers, names);
    const QString shown = m_ui->CBS->currentText();
    if (m_addPending && shown.isEmpty())
        m_addPending = false; // it saw no station, and adds none
    // What the user gave the picker is newer than the first entry: text typed or
    // chosen while the lists loaded, the pick that "+" pressed meanwhile waits
    // to add, and a station chosen before the refresh that it lists again ("+"
    // pressed just after the refill must not meet the first entry instead).
    const bool keep = m_cbsSeq > since || m_addPending || (m_cbsChosen && found.entries.contains(shown));
    emptyList(m_ui->CBS);
    m_log.clear(WindowLog::Lookups);
    for (const QString &line : found.log)
        m_log.append(WindowLog::Lookups, line);
    m_ui->CBS->addItems(found.entries);
    if (keep) {
        showKeptText(m_ui->CBS, shown);
    } else {
        showFirstEntry(m_ui->CBS);
        m_cbsChosen = false;
        m_cbsSeq = m_inputs.note();
    }
}

QCoro::Task<> GeneratorPage::findStationOwner(const QString &name, const QString &number)
{
    showStationOwner(co_await readStationOwner(name, number));
}

QCoro::Task<std::optional<QString>> GeneratorPage::readStationOwner(const QString &name, const QString &number)
{
    auto call = m_links.readOnForum([src = m_links.forumSource(), name, number, minutes = minutesSetting()] {
        return db::findStationOwner(src.query, name, number, minutes);
    });
    co_return co_await call;
}

void GeneratorPage::showStationOwner(const std::optional<QString> &owner)
{
    // No fresh row clears the owner: the previous station's player must not
    // become the receiver of a timetable through "+".
    m_stationOwner = owner.value_or(QString());
    setCaption(m_ui->LSTOWNER, owner ? QStringLiteral("obsada: ") + *owner : QStringLiteral("obsada:"));
}

QCoro::Task<> GeneratorPage::pickNow()
{
    const quint64 seq = m_cbsSeq;
    const QString pick = m_ui->CBS->currentText();
    const qsizetype colon = pick.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : pick.left(colon);
    const QString number = (colon < 0 ? pick : pick.mid(colon + 1)).left(255);

    // One read on each connection, side by side: the owner on the forum's, and
    // on the catalogue's the station the name lookup finds now (another player
    // may have added one of that name since the refresh) with its route rows,
    // which give both lists and the flags of both sides.
    QCoro::Task<std::optional<QString>> ownerRead = readStationOwner(name, number);
    auto lookUp = m_links.readOnCatalogue([src = m_links.catalogueSource(), name] { return db::lookUpStation(src, name); });
    std::optional<db::StationLookup> found;
    std::exception_ptr lookUpFailed;
    try {
        found = co_await lookUp;
    } catch (...) {
        lookUpFailed = std::current_exception();
    }
    // The owner's read ends before the lookup's failure is reported.
    if (lookUpFailed) {
        auto ownerEnd = endOf(ownerRead);
        co_await ownerEnd;
        std::rethrow_exception(lookUpFailed);
    }
    const db::StationLookup station = std::move(*found);
    const std::optional<QString> owner = co_await std::move(ownerRead);
    // A pick that a newer change overtook writes nothing.
    if (pickOvertaken())
        co_return;

    // From here to the end nothing waits: the results land together.
    m_ui->edSTNUMB->setText(number);
    m_log.clear(WindowLog::Lookups);
    showStationOwner(owner);
    m_selectedStationId = station.id;
    m_routeRows = station.routes;
    m_routeRowsStation = station.id;
    m_routeRowsValid = true;
    QStringList routes;
    for (const db::RouteFlagRow &row : station.routes)
        routes.append(row.szlak);
    for (int side = 0; side < 2; ++side) {
        QComboBox *box = side == 0 ? m_ui->cbRI : m_ui->cbRO;
        const QString typed = box->currentText();
        emptyList(box);
        box->addItems(routes);
        if (m_routeSeq[side] > seq)
            box->setEditText(typed); // the first entry added became the text
        else
            showFirstEntry(box);
    }
    showRouteFlags();
    m_pickerWork &= ~FlagsWork;
    m_ui->cbRI->setEnabled(true);
    m_ui->cbRO->setEnabled(true);
}

QCoro::Task<> GeneratorPage::flagsNow()
{
    if (!m_routeRowsValid || m_routeRowsStation != m_selectedStationId) {
        const int id = m_selectedStationId;
        auto call = m_links.readOnCatalogue([src = m_links.catalogueSource(), id] { return db::loadRouteFlagRows(src, id); });
        const QList<db::RouteFlagRow> rows = co_await call;
        if (pickOvertaken())
            co_return;
        m_routeRows = rows;
        m_routeRowsStation = id;
        m_routeRowsValid = true;
    }
    // The texts now in the boxes, however many changes arrived during the read.
    showRouteFlags();
    m_pickerWork &= ~FlagsWork;
}

void GeneratorPage::showRouteFlags()
{
    m_ui->edRFLAGSI->setText(db::routeFlags(m_routeRows, m_ui->cbRI->currentText()));
    m_ui->edRFLAGSO->setText(db::routeFlags(m_routeRows, m_ui->cbRO->currentText()));
}
