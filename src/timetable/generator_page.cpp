/*
 * Builds the page and keeps the route, the list, the strip and the timetable line in step. Adding
 * or removing a station changes m_routeTable first, then the list is redrawn from it, and
 * onRouteChanged() updates the strip, the continuity marks and the line, which also goes to the
 * clipboard. The list must be redrawn before the check, because the check writes its results into
 * the list's items. The picker supplies the values for a new row through the page's boxes and
 * m_stationOwner.
 */
#include "timetable/generator_page.h"

#include "timetable/station_strip.h"
#include "ui_zadod_page.h"
#include "window/current_user.h"
#include "window/handler_guard.h"
#include "window/widgets.h"
#include "window/window_log.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <stdexcept>

GeneratorPage::GeneratorPage(QWidget *sheet, db::Links &links, HandlerGuard &guard, const CurrentUser &user, WindowLog &log)
    : QObject(sheet)
    , m_ui(std::make_unique<Ui::TabSheet2>())
    , m_sheet(sheet)
    , m_links(links)
    , m_guard(guard)
    , m_user(user)
    , m_log(log)
{
    m_ui->setupUi(sheet);
    setUpLook();
    // Comes after setUpLook(), which sets the Panel7 colour that is read here and handed to the
    // strip.
    m_strip = new StationStrip(m_ui->ScrollBox1, m_ui->Panel7->palette().color(QPalette::Window), guard);
    connect(m_strip, &StationStrip::hovered, this, [this](int slot, const QString &station) {
        // Slots count from 0 and the caption from 1: slot 0 shows as "1".
        setCaption(m_ui->LSELSTI, QString::number(slot + 1));
        setCaption(m_ui->LSELSTNAME, station);
    });
    connect(m_strip, &StationStrip::removeRequested, this,
            [this](int slot) { m_guard.run([this, slot] { removeStation(slot); }); });
    connect(m_ui->FlatSpeedButton1, &QToolButton::clicked, this, m_guard.guarded(this, &GeneratorPage::addPickedStation));
    connect(m_ui->FSBADDSTATION, &QToolButton::clicked, this,
            [this] { Q_EMIT addToCatalogueRequested(m_ui->CBSONL->currentText()); });
    setUpPicker();
}

// Defined here, where Ui::TabSheet2 is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
GeneratorPage::~GeneratorPage() = default;

void GeneratorPage::setUpLook()
{
    QPalette panel = m_ui->Panel2->palette();
    panel.setColor(QPalette::Window, QColor(221, 218, 213));
    m_ui->Panel2->setPalette(panel);
    QPalette swatch = m_ui->Panel7->palette();
    swatch.setColor(QPalette::Window, QColor(231, 228, 222));
    m_ui->Panel7->setPalette(swatch);

    // Design look of the line box until the first build.
    setBaseColor(m_ui->EDTT, QColor(72, 72, 72));
    setTextColor(m_ui->EDTT, QColor(247, 196, 40));

    // Where the two overlap, the strip's box lies over the route list.
    m_ui->LV->lower();
    m_ui->ScrollBox1->raise();
}

void GeneratorPage::emptyRouteLists()
{
    emptyList(m_ui->cbRI);
    emptyList(m_ui->cbRO);
    emptyList(m_ui->LBT);
}

void GeneratorPage::prepareRoutes()
{
    m_strip->create();
    m_ui->EDTT->setText(QStringLiteral("/tt"));
}

void GeneratorPage::setStarted()
{
    m_started = true;
}

void GeneratorPage::showTime(const QString &time)
{
    m_ui->LCTIME->setText(time);
}

int GeneratorPage::hoveredSlot() const
{
    return m_strip->hoveredSlot();
}

void GeneratorPage::addPickedStation()
{
    // While the picker works, its boxes do not yet describe one station: the
    // row is added once the newest pick has landed, once however often "+" was
    // pressed. A refresh meanwhile keeps the pick shown at the press.
    if (m_pickerBusy) {
        // A flag, not a counter: runPickerWork() adds the row once no refresh, pick or flags work
        // is left, and an error there drops the request.
        m_addPending = true;
        return;
    }
    appendPickToRoute();
}

void GeneratorPage::appendPickToRoute()
{
    // With no pick or with nine rows already, nothing changes, the clipboard included.
    if (m_ui->CBS->currentText().isEmpty() || m_routeTable.isFull())
        return;
    const QString pick = m_ui->CBS->currentText();
    RouteRow row;
    row.fI = m_ui->edRFLAGSI->text();
    row.fO = m_ui->edRFLAGSO->text();
    // The first station has no entry route, so its line segment starts with a bare comma. Its
    // entry flags are still stored, though no pair compares them.
    row.wjazd = m_routeTable.isEmpty() ? QString() : m_ui->cbRI->currentText();
    // An entry reads name, colon, number: "Abc:12" gives the name "Abc". Without a colon the name
    // stays empty; the number comes from edSTNUMB, which the pick filled.
    const qsizetype colon = pick.indexOf(QLatin1Char(':'));
    row.stacja = colon < 0 ? QString() : pick.left(colon);
    row.wyjazd = m_ui->cbRO->currentText();
    row.id = m_ui->edSTNUMB->text();
    row.uwagi = m_stationOwner;
    m_routeTable.append(row);
    showRouteTable();

    setCaption(m_ui->LLASTROUTEO, row.fO);
    // Only the first station sets the receiver; later ones leave the box as it is. It must be set
    // before onRouteChanged(), which reads it to build the line.
    if (m_routeTable.size() == 1)
        m_ui->edTTTARGET->setText(m_stationOwner);
    onRouteChanged();
}

void GeneratorPage::removeStation(int slot)
{
    if (m_routeTable.removeAt(slot))
        showRouteTable();
    onRouteChanged();
}

void GeneratorPage::onRouteChanged()
{
    // The captions describe a hovered slot, and after a change that slot may hold another station
    // or none.
    setCaption(m_ui->LSELSTI, QString());
    setCaption(m_ui->LSELSTNAME, QString());
    // The strip takes the new rows before checkRouteContinuity() marks pairs on it.
    m_strip->show(m_routeTable);
    checkRouteContinuity();
    writeTimetableLine();
}

void GeneratorPage::showRouteTable()
{
    m_ui->LV->clear();
    for (const RouteRow &row : m_routeTable.rows()) {
        auto *item = new QTreeWidgetItem(m_ui->LV);
        for (int c = 0; c < RouteRow::ColumnCount; ++c)
            item->setText(c, row.column(c));
    }
}

void GeneratorPage::checkRouteContinuity()
{
    m_log.clear(WindowLog::Links);
    const QList<ContinuityPair> pairs = applyContinuity(m_routeTable);
    // Pair i joins rows i and i+1, and its result belongs to the later row: pair 0 fills column 8
    // (check) of the second item, while the strip is marked by the pair's own index.
    for (int i = 0; i < pairs.size(); ++i) {
        const ContinuityPair &pair = pairs[i];
        m_log.append(WindowLog::Links, pair.logLine());
        if (QTreeWidgetItem *item = m_ui->LV->topLevelItem(i + 1))
            item->setText(8, m_routeTable.row(i + 1).check);
        m_strip->markPair(i, pair.ok);
    }
    setCaption(m_ui->LERRORS, QStringLiteral("Bledow polaczen szlakow: ") + QString::number(failingPairs(pairs)));
}

void GeneratorPage::writeTimetableLine()
{
    setBaseColor(m_ui->EDTT, QColor(198, 219, 225));
    setTextColor(m_ui->EDTT, QColor(0, 64, 128));
    // The receiver is read from the box, so text edited there goes into the line at the next route
    // change.
    m_ui->EDTT->setText(buildTimetableLine(m_ui->edTTTARGET->text(), m_routeTable.rows()));
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The page already shows the new line when this throws; only the copy is missing.
    if (!clipboard)
        throw std::runtime_error("Cannot open clipboard");
    clipboard->setText(m_ui->EDTT->text(), QClipboard::Clipboard);
}
