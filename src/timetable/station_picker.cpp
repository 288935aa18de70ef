#include "app/busy_cursor.h"
#include "app/form1.h"
#include "db/catalogue.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

namespace {
// Marks the picker busy while its work runs: it gives control to the message
// loop between reads, and a change meanwhile must not start a second run.
struct BusyGuard
{
    explicit BusyGuard(bool &busy) : running(busy) {}
    RunningFlag running;
    BusyCursor cursor;
};
} // namespace

void TForm1::setUpPicker()
{
    connect(zadod.SBGETSTATIONS, &QToolButton::clicked, this, guarded(&TForm1::SBGETSTATIONSClick));
    connect(zadod.FlatSpeedButton4, &QToolButton::clicked, this, guarded(&TForm1::FlatSpeedButton4Click));
    // The user's choice or typing counts as a change; text the program puts there does not.
    const auto onUserChange = [this](QComboBox *box, auto handler) {
        // Every keystroke is a pick of its own; completing the text would pick for the user.
        box->setCompleter(nullptr);
        connect(box, &QComboBox::textActivated, this, guarded(handler));
        connect(box->lineEdit(), &QLineEdit::textEdited, this, guarded(handler));
    };
    onUserChange(zadod.CBS, &TForm1::CBSChange);
    onUserChange(zadod.cbRI, &TForm1::cbRIChange);
    onUserChange(zadod.cbRO, &TForm1::cbROChange);
    // Enter in a list never makes the typed text one of its entries.
    for (QComboBox *box : {zadod.CBS, zadod.cbRI, zadod.cbRO, zadod.CBSONL, zadod.LBT})
        box->setInsertPolicy(QComboBox::NoInsert);
}

int TForm1::minutesSetting() const
{
    // The box's text as a whole number; anything else counts as 0.
    bool ok = false;
    const int minutes = zadod.SELS->cleanText().trimmed().toInt(&ok);
    return ok ? minutes : 0;
}

QCoro::Task<> TForm1::SBGETSTATIONSClick()
{
    co_await RefreshOnlineData();
}

QCoro::Task<> TForm1::RefreshOnlineData()
{
    if (!StartupDone || !LoggedIn)
        co_return;
    co_await runPickerWork(RefreshWork);
}

QCoro::Task<> TForm1::CBSChange()
{
    m_cbsSeq = ++m_inputSeq;
    co_await runPickerWork(PickWork);
}

QCoro::Task<> TForm1::cbRIChange()
{
    m_routeSeq[0] = ++m_inputSeq;
    co_await runPickerWork(FlagsWork);
}

QCoro::Task<> TForm1::cbROChange()
{
    m_routeSeq[1] = ++m_inputSeq;
    co_await runPickerWork(FlagsWork);
}

QCoro::Task<> TForm1::FlatSpeedButton4Click()
{
    const QString entry = zadod.cbRI->currentText();
    zadod.cbRI->setEditText(zadod.cbRO->currentText());
    zadod.cbRO->setEditText(entry);
    zadod.cbRI->repaint();
    zadod.cbRO->repaint();
    m_routeSeq[0] = m_routeSeq[1] = ++m_inputSeq;
    co_await runPickerWork(FlagsWork);
}

// The refresh, the pick and the flags wait for the server between reads. What
// the user does meanwhile is noted here and run by the loop below once the
// running step ends; a pick that a newer change overtook stops without
// writing, so only the newest text's results reach the boxes.
QCoro::Task<> TForm1::runPickerWork(unsigned work)
{
    m_pickerWork |= work;
    if (m_pickerBusy)
        co_return;
    BusyGuard busy(m_pickerBusy);
    for (;;) {
        try {
            if (m_pickerWork & RefreshWork) {
                m_pickerWork &= ~RefreshWork;
                co_await refreshNow();
            } else if (m_pickerWork & PickWork) {
                m_pickerWork &= ~PickWork;
                co_await pickNow();
            } else if (m_pickerWork & FlagsWork) {
                m_pickerWork &= ~FlagsWork;
                co_await flagsNow();
            } else if (m_addPending) {
                m_addPending = false;
                addPickedStation();
            } else {
                break;
            }
        } catch (...) {
            // An error report ends what was queued behind it, but a refresh pressed
            // meanwhile runs after the report, as after a refresh that succeeded.
            const bool again = (m_pickerWork & RefreshWork) && !m_closed;
            m_pickerWork = again ? unsigned(RefreshWork) : 0u;
            m_addPending = false;
            if (!again)
                throw;
            runGuarded(this, [] { throw; });
            // The report's box runs the message loop: the window may have closed.
            if (m_closed) {
                m_pickerWork = 0;
                throw HandlerStopped();
            }
        }
    }
}

QCoro::Task<> TForm1::refreshNow()
{
    const quint64 since = m_inputSeq;
    ClearOnlineStations();
    // The catalogue's numbers do not depend on who is online: they load on
    // their own connection while the forum's lists load on theirs.
    ui.Memo2->clear();
    ui.Memo3->clear();
    QCoro::Task<> numbers = LoadCatalogueNumbers();
    co_await LoadOnlineStations(minutesSetting());
    co_await LoadOnlineTrains(minutesSetting());
    co_await std::move(numbers);
    // Not while the user works in the picker: the keys would go to the focus sink.
    if (m_inputSeq == since)
        ui.EFOCUS->setFocus();
    co_await fillStationPicker(since, false);
    if (zadod.Panel2->isEnabled())
        m_pickerWork |= PickWork;
}

QCoro::Task<> TForm1::FillStationPicker()
{
    co_await fillStationPicker(m_inputSeq, true);
}

QCoro::Task<> TForm1::fillStationPicker(quint64 since, bool loadNumbers)
{
    if (loadNumbers) {
        ui.Memo2->clear();
        ui.Memo3->clear();
        co_await LoadCatalogueNumbers();
    }
    // All names in one read, not one per match: the server may be far away.
    const quint64 writes = ZConnection2->writeCount();
    const QList<int> ids = db::matchedStationIds(OnlineStations, CatalogueNumbers);
    auto call = onCatalogue([src = catalogueSource(), ids] { return db::loadStationNames(src, ids); });
    const QList<db::StationNameRow> names = co_await call;
    // The listed stations' route rows come after the first pick, off its path.
    m_pickerRows.reset();
    m_pickerIds = ids;
    m_pickerRowsWrites = writes;
    ++m_pickerRowsGeneration;
    const db::PickerEntries found = db::pickerEntries(OnlineStations, CatalogueNumbers, names);

    // Text the user typed or chose while the lists loaded is newer than the first entry.
    const bool keepTyped = m_cbsSeq > since;
    const QString typed = zadod.CBS->currentText();
    emptyList(zadod.CBS);
    ui.Memo3->clear();
    for (const QString &line : found.log)
        ui.Memo3->appendPlainText(line);
    zadod.CBS->addItems(found.entries);
    if (keepTyped) {
        zadod.CBS->setEditText(typed);
    } else {
        showFirstEntry(zadod.CBS);
        m_cbsSeq = ++m_inputSeq;
    }
}

QCoro::Task<> TForm1::pickNow()
{
    const quint64 seq = m_cbsSeq;
    const QString pick = zadod.CBS->currentText();
    const qsizetype colon = pick.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : pick.left(colon);
    const QString number = (colon < 0 ? pick : pick.mid(colon + 1)).left(255);

    // Once the listed stations' rows are in, a pick of one of them reads only
    // its owner; another name (or any pick before) is looked up, and one read
    // gives its route symbols and the flags of both sides. The owner's read
    // runs beside it on the forum's connection.
    std::optional<int> listed;
    if (m_pickerRows && ZConnection2->writeCount() == m_pickerRowsWrites)
        listed = db::listedStationId(*m_pickerRows, name);
    QCoro::Task<std::optional<QString>> ownerRead = readStationOwner(name, number);
    std::pair<int, QList<db::RouteFlagRow>> station;
    if (listed) {
        station = {*listed, m_pickerRows->routes.value(*listed)};
    } else {
        auto call1 = onCatalogue([src = catalogueSource(), name] {
            const int found = db::findStationIdByName(src, name);
            return std::make_pair(found, db::loadRouteFlagRows(src, found));
        });
        station = co_await call1;
        // The first pick after a refresh then brings the listed stations' rows,
        // queued behind it: a refresh that waited for them would be slower.
        if (!m_pickerRows && !m_pickerRowsLoading && !m_pickerIds.isEmpty()) {
            m_pickerRowsLoading = true;
            runGuardedTask(new QCoro::Task<>(loadPickerRowsNow(m_pickerRowsGeneration)));
        }
    }
    const int id = station.first;
    const QList<db::RouteFlagRow> &rows = station.second;
    const std::optional<QString> owner = co_await std::move(ownerRead);
    // A pick that a newer change overtook writes nothing.
    if (pickOvertaken())
        co_return;

    // From here to the end nothing waits: the results land together.
    zadod.edSTNUMB->setText(number);
    ui.Memo3->clear();
    showStationOwner(owner);
    SelectedStationId = id;
    m_routeRows = rows;
    m_routeRowsStation = id;
    m_routeRowsValid = true;
    QStringList routes;
    for (const db::RouteFlagRow &row : rows)
        routes.append(row.szlak);
    for (int side = 0; side < 2; ++side) {
        QComboBox *box = side == 0 ? zadod.cbRI : zadod.cbRO;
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
    zadod.cbRI->setEnabled(true);
    zadod.cbRO->setEnabled(true);
}

QCoro::Task<> TForm1::loadPickerRowsNow(quint64 generation)
{
    try {
        auto call = onCatalogue([src = catalogueSource(), ids = m_pickerIds] { return db::loadPickerRows(src, ids); });
        db::PickerRows rows = co_await call;
        // A refresh meanwhile brought other stations: these rows may not cover them.
        if (generation == m_pickerRowsGeneration)
            m_pickerRows = std::move(rows);
    } catch (...) {
        // Nothing to report: the picks go on looking stations up, and say what fails.
    }
    m_pickerRowsLoading = false;
}

QCoro::Task<> TForm1::flagsNow()
{
    if (!m_routeRowsValid || m_routeRowsStation != SelectedStationId) {
        const int id = SelectedStationId;
        auto call = onCatalogue([src = catalogueSource(), id] { return db::loadRouteFlagRows(src, id); });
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

void TForm1::showRouteFlags()
{
    zadod.edRFLAGSI->setText(db::routeFlags(m_routeRows, zadod.cbRI->currentText()));
    zadod.edRFLAGSO->setText(db::routeFlags(m_routeRows, zadod.cbRO->currentText()));
}

QCoro::Task<> TForm1::LoadStationRoutes(int stationId)
{
    ui.Memo3->clear();
    auto call3 = onCatalogue([src = catalogueSource(), stationId] { return db::loadRouteFlagRows(src, stationId); });
    m_routeRows = co_await call3;
    m_routeRowsStation = stationId;
    m_routeRowsValid = true;
    for (const db::RouteFlagRow &row : m_routeRows) {
        zadod.cbRI->addItem(row.szlak);
        zadod.cbRO->addItem(row.szlak);
    }
    showFirstEntry(zadod.cbRI);
    showFirstEntry(zadod.cbRO);
}

QCoro::Task<> TForm1::LoadRouteFlags(int stationId, int side)
{
    if (!m_routeRowsValid || m_routeRowsStation != stationId) {
        auto call4 = onCatalogue([src = catalogueSource(), stationId] { return db::loadRouteFlagRows(src, stationId); });
        m_routeRows = co_await call4;
        m_routeRowsStation = stationId;
        m_routeRowsValid = true;
    }
    QLineEdit *flags = side == 1 ? zadod.edRFLAGSI : zadod.edRFLAGSO;
    const QString route = (side == 1 ? zadod.cbRI : zadod.cbRO)->currentText();
    flags->setText(db::routeFlags(m_routeRows, route));
}
