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
    const auto onUserChange = [this](QComboBox *box, void (TForm1::*handler)()) {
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

void TForm1::SBGETSTATIONSClick()
{
    RefreshOnlineData();
}

void TForm1::RefreshOnlineData()
{
    if (!StartupDone || !LoggedIn)
        return;
    runPickerWork(RefreshWork);
}

void TForm1::CBSChange()
{
    m_cbsSeq = ++m_inputSeq;
    runPickerWork(PickWork);
}

void TForm1::cbRIChange()
{
    m_routeSeq[0] = ++m_inputSeq;
    runPickerWork(FlagsWork);
}

void TForm1::cbROChange()
{
    m_routeSeq[1] = ++m_inputSeq;
    runPickerWork(FlagsWork);
}

void TForm1::FlatSpeedButton4Click()
{
    const QString entry = zadod.cbRI->currentText();
    zadod.cbRI->setEditText(zadod.cbRO->currentText());
    zadod.cbRO->setEditText(entry);
    zadod.cbRI->repaint();
    zadod.cbRO->repaint();
    m_routeSeq[0] = m_routeSeq[1] = ++m_inputSeq;
    runPickerWork(FlagsWork);
}

// The refresh, the pick and the flags give control to the message loop between
// reads. What the user does meanwhile is noted here and run by the loop below
// once the running step ends; a pick that a newer change overtook stops without
// writing, so only the newest text's results reach the boxes.
void TForm1::runPickerWork(unsigned work)
{
    m_pickerWork |= work;
    if (m_pickerBusy)
        return;
    BusyGuard busy(m_pickerBusy);
    try {
        for (;;) {
            if (m_pickerWork & RefreshWork) {
                m_pickerWork &= ~RefreshWork;
                refreshNow();
            } else if (m_pickerWork & PickWork) {
                m_pickerWork &= ~PickWork;
                pickNow();
            } else if (m_pickerWork & FlagsWork) {
                m_pickerWork &= ~FlagsWork;
                flagsNow();
            } else if (m_addsPending > 0) {
                --m_addsPending;
                addPickedStation();
            } else {
                break;
            }
        }
    } catch (...) {
        // An error report or a closed window ends what was queued behind it too.
        m_pickerWork = 0;
        m_addsPending = 0;
        throw;
    }
}

void TForm1::refreshNow()
{
    const quint64 since = m_inputSeq;
    ZConnection1->selectDatabase(m_settings.forumDatabase);
    ClearOnlineStations();
    LoadOnlineStations(minutesSetting());
    LoadOnlineTrains(minutesSetting());
    // Not while the user works in the picker: the keys would go to the focus sink.
    if (m_inputSeq == since)
        ui.EFOCUS->setFocus();
    fillStationPicker(since);
    if (zadod.Panel2->isEnabled())
        m_pickerWork |= PickWork;
}

void TForm1::FillStationPicker()
{
    fillStationPicker(m_inputSeq);
}

void TForm1::fillStationPicker(quint64 since)
{
    ui.Memo2->clear();
    ui.Memo3->clear();
    LoadCatalogueNumbers();
    // All names in one read, not one per match: the server may be far away.
    const QList<db::StationNameRow> names =
        db::loadStationNames(catalogueSource(), db::matchedStationIds(OnlineStations, CatalogueNumbers));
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

namespace {
// Empties a route list; its text stays when the user set it after the pick's text.
void emptyRouteList(QComboBox *box, bool keepText)
{
    const QString text = box->currentText();
    emptyList(box);
    if (keepText)
        box->setEditText(text);
}
} // namespace

void TForm1::pickNow()
{
    const quint64 seq = m_cbsSeq;
    const QString pick = zadod.CBS->currentText();
    yieldToLoop();
    if (pickOvertaken())
        return;

    const qsizetype colon = pick.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : pick.left(colon);
    const QString number = (colon < 0 ? pick : pick.mid(colon + 1)).left(255);
    emptyRouteList(zadod.cbRI, m_routeSeq[0] > seq);
    emptyRouteList(zadod.cbRO, m_routeSeq[1] > seq);
    zadod.edSTNUMB->setText(number);

    const int id = FindStationIdByName(name);
    ui.Memo3->clear();
    // One read gives the route symbols and the flags of both sides.
    const QList<db::RouteFlagRow> rows = db::loadRouteFlagRows(catalogueSource(), id);
    if (pickOvertaken())
        return;

    // From here to the end nothing yields: the results land together.
    FindStationOwner(name, number);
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

void TForm1::flagsNow()
{
    if (!m_routeRowsValid || m_routeRowsStation != SelectedStationId) {
        const int id = SelectedStationId;
        const QList<db::RouteFlagRow> rows = db::loadRouteFlagRows(catalogueSource(), id);
        if (pickOvertaken())
            return;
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

void TForm1::LoadStationRoutes(int stationId)
{
    ui.Memo3->clear();
    m_routeRows = db::loadRouteFlagRows(catalogueSource(), stationId);
    m_routeRowsStation = stationId;
    m_routeRowsValid = true;
    for (const db::RouteFlagRow &row : m_routeRows) {
        zadod.cbRI->addItem(row.szlak);
        zadod.cbRO->addItem(row.szlak);
    }
    showFirstEntry(zadod.cbRI);
    showFirstEntry(zadod.cbRO);
}

void TForm1::LoadRouteFlags(int stationId, int side)
{
    if (!m_routeRowsValid || m_routeRowsStation != stationId) {
        m_routeRows = db::loadRouteFlagRows(catalogueSource(), stationId);
        m_routeRowsStation = stationId;
        m_routeRowsValid = true;
    }
    QLineEdit *flags = side == 1 ? zadod.edRFLAGSI : zadod.edRFLAGSO;
    const QString route = (side == 1 ? zadod.cbRI : zadod.cbRO)->currentText();
    flags->setText(db::routeFlags(m_routeRows, route));
}
