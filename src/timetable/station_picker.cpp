#include "app/busy_cursor.h"
#include "app/form1.h"
#include "db/catalogue.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

namespace {
// Marks the picker busy for the life of a refresh or a pick: both give control to
// the message loop between reads, and a press meanwhile must not start another.
class BusyGuard
{
public:
    explicit BusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &m_busy;
    BusyCursor m_cursor;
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
    // Presses while a refresh or a pick runs are ignored.
    if (!StartupDone || !LoggedIn || m_pickerBusy)
        return;
    BusyGuard busy(m_pickerBusy);
    ZConnection1->selectDatabase(m_settings.forumDatabase);
    ClearOnlineStations();
    LoadOnlineStations(minutesSetting());
    LoadOnlineTrains(minutesSetting());
    ui.EFOCUS->setFocus();
    FillStationPicker();
    if (zadod.Panel2->isEnabled())
        takePick();
}

void TForm1::FillStationPicker()
{
    emptyList(zadod.CBS);
    ui.Memo2->clear();
    ui.Memo3->clear();
    LoadCatalogueNumbers();
    ui.Memo3->clear();

    for (int o = 1; o <= FixedTable<TStations>::kRows; ++o) {
        const QString file = OnlineStations[o].field2;
        if (file.isEmpty())
            continue;
        for (int c = 1; c <= FixedTable<TStations>::kRows; ++c) {
            const TStations &numberRow = CatalogueNumbers[c];
            if (numberRow.field2.isEmpty() || file != numberRow.field2 + QStringLiteral(".sc"))
                continue;
            QString name;
            FindStationNameById(numberRow.field1.toInt(), name);
            // A number whose station row is missing names no station to pick.
            if (name.isEmpty())
                continue;
            zadod.CBS->addItem(name + QLatin1Char(':') + numberRow.field2);
            QCoreApplication::processEvents();
        }
    }
    showFirstEntry(zadod.CBS);
}

void TForm1::CBSChange()
{
    if (m_pickerBusy)
        return;
    BusyGuard busy(m_pickerBusy);
    takePick();
}

void TForm1::takePick()
{
    const QString pick = zadod.CBS->currentText();
    QCoreApplication::processEvents();
    emptyList(zadod.cbRI);
    emptyList(zadod.cbRO);

    const qsizetype colon = pick.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : pick.left(colon);
    const QString number = (colon < 0 ? pick : pick.mid(colon + 1)).left(255);
    zadod.edSTNUMB->setText(number);

    SelectedStationId = FindStationIdByName(name);
    LoadStationRoutes(SelectedStationId);
    FindStationOwner(name, number);
    LoadRouteFlags(SelectedStationId, 1);
    LoadRouteFlags(SelectedStationId, 2);
    zadod.cbRI->setEnabled(true);
    zadod.cbRO->setEnabled(true);
}

void TForm1::LoadStationRoutes(int stationId)
{
    ui.Memo3->clear();
    const QStringList routes = db::loadStationRoutes(catalogueSource(), stationId);
    zadod.cbRI->addItems(routes);
    zadod.cbRO->addItems(routes);
    showFirstEntry(zadod.cbRI);
    showFirstEntry(zadod.cbRO);
}

void TForm1::LoadRouteFlags(int stationId, int side)
{
    QLineEdit *flags = side == 1 ? zadod.edRFLAGSI : zadod.edRFLAGSO;
    const QString route = (side == 1 ? zadod.cbRI : zadod.cbRO)->currentText();
    flags->clear();
    QString text;
    for (const db::RouteFlagRow &row : db::loadRouteFlagRows(catalogueSource(), stationId))
        if (row.szlak == route)
            text += row.tory + db::tractionLetter(row.trakcja);
    flags->setText(text);
}

void TForm1::cbRIChange()
{
    LoadRouteFlags(SelectedStationId, 1);
    LoadRouteFlags(SelectedStationId, 2);
}

void TForm1::cbROChange()
{
    cbRIChange();
}

void TForm1::FlatSpeedButton4Click()
{
    const QString entry = zadod.cbRI->currentText();
    zadod.cbRI->setEditText(zadod.cbRO->currentText());
    zadod.cbRO->setEditText(entry);
    zadod.cbRI->repaint();
    zadod.cbRO->repaint();
    cbRIChange();
}
