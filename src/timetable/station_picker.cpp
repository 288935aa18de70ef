#include "app/busy_cursor.h"
#include "app/form1.h"
#include "db/catalogue.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <exception>
#include <optional>
#include <utility>

namespace {
// Marks the picker busy while its work runs: it gives control to the message
// loop between reads, and a change meanwhile must not start a second run.
struct BusyGuard
{
    explicit BusyGuard(bool &busy) : running(busy) { cursor.emplace(); }
    RunningFlag running;
    // Off while an error report is on screen: the box waits for the user, not the picker.
    std::optional<BusyCursor> cursor;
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
    // The refresh refills these two; what the user typed there since it began stays.
    connect(zadod.CBSONL->lineEdit(), &QLineEdit::textEdited, this, [this] { m_cbsonlSeq = ++m_inputSeq; });
    connect(zadod.LBT->lineEdit(), &QLineEdit::textEdited, this, [this] { m_lbtSeq = ++m_inputSeq; });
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
    // Whatever runs in this loop waited through any link outage reported from now on.
    const int linkReportsBefore = m_linkReports;
    for (;;) {
        try {
            if (m_pickerWork & RefreshWork) {
                m_pickerWork &= ~RefreshWork;
                // Noted behind another step: the user may have logged out since.
                if (StartupDone && LoggedIn)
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
            busy.cursor.reset();
            reportFailure(std::current_exception(), linkReportsBefore);
            busy.cursor.emplace();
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
    m_refreshSince = since;
    const QPointer<QWidget> focusBefore = focusWidget();
    // Once: stations and trains cover the same span, whatever the box says by the second read.
    const int minutes = minutesSetting();
    ClearOnlineStations();
    ui.Memo2->clear();
    ui.Memo3->clear();
    // Each read leaves as soon as what it needs is in: the catalogue's numbers
    // need nothing, the trains only their connection, the names the stations
    // and the numbers; so the names travel beside the trains. What the reads
    // bring (and their errors) still reaches the window in the steps' order:
    // stations, trains, numbers, names.
    QCoro::Task<> numbers = LoadCatalogueNumbers();
    co_await LoadOnlineStations(minutes);
    QCoro::Task<> trains = LoadOnlineTrains(minutes);
    std::optional<QCoro::Task<QList<db::StationNameRow>>> names;
    std::exception_ptr catalogueFailed;
    try {
        co_await std::move(numbers);
        names.emplace(readStationNames(db::matchedStationIds(OnlineStations, CatalogueNumbers)));
    } catch (...) {
        catalogueFailed = std::current_exception();
    }
    co_await std::move(trains);
    if (catalogueFailed)
        std::rethrow_exception(catalogueFailed);
    // Not while the user works in the picker, nor once the user put the focus
    // anywhere else (another page's box): the keys would go to the focus sink.
    if (m_inputSeq == since && (!focusWidget() || focusWidget() == focusBefore))
        ui.EFOCUS->setFocus();
    const QList<db::StationNameRow> listed = co_await std::move(*names);
    showPickerEntries(since, listed);
    if (zadod.Panel2->isEnabled())
        m_pickerWork |= PickWork;
}

QCoro::Task<QList<db::StationNameRow>> TForm1::readStationNames(const QList<int> &ids)
{
    // All names in one read, not one per match: the server may be far away.
    auto call = readOnCatalogue([src = catalogueSource(), ids] { return db::loadStationNames(src, ids); });
    co_return co_await call;
}

void TForm1::showPickerEntries(quint64 since, const QList<db::StationNameRow> &names)
{
    const db::PickerEntries found = db::pickerEntries(OnlineStations, CatalogueNumbers, names);
    const QString typed = zadod.CBS->currentText();
    // Text the user typed or chose while the lists loaded is newer than the first
    // entry, and so is the pick that "+" pressed meanwhile waits to add.
    if (m_addPending && typed.isEmpty())
        m_addPending = false; // it saw no station, and adds none
    const bool keepTyped = m_cbsSeq > since || m_addPending;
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

    // One read on each connection, side by side: the owner on the forum's, and
    // on the catalogue's the station the name lookup finds now (another player
    // may have added one of that name since the refresh) with its route rows,
    // which give both lists and the flags of both sides.
    QCoro::Task<std::optional<QString>> ownerRead = readStationOwner(name, number);
    auto call1 = readOnCatalogue([src = catalogueSource(), name] { return db::lookUpStation(src, name); });
    const db::StationLookup station = co_await call1;
    const std::optional<QString> owner = co_await std::move(ownerRead);
    // A pick that a newer change overtook writes nothing.
    if (pickOvertaken())
        co_return;

    // From here to the end nothing waits: the results land together.
    zadod.edSTNUMB->setText(number);
    ui.Memo3->clear();
    showStationOwner(owner);
    SelectedStationId = station.id;
    m_routeRows = station.routes;
    m_routeRowsStation = station.id;
    m_routeRowsValid = true;
    QStringList routes;
    for (const db::RouteFlagRow &row : station.routes)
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

QCoro::Task<> TForm1::flagsNow()
{
    if (!m_routeRowsValid || m_routeRowsStation != SelectedStationId) {
        const int id = SelectedStationId;
        auto call = readOnCatalogue([src = catalogueSource(), id] { return db::loadRouteFlagRows(src, id); });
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
