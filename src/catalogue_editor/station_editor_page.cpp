#include "catalogue_editor/station_editor_page.h"

#include "catalogue_editor/station_entry.h"
#include "catalogue_editor/station_insert.h"
#include "db/catalogue.h"
#include "db/links.h"
#include "ui_st_page.h"
#include "window/current_user.h"
#include "window/handler_guard.h"
#include "window/page_control.h"
#include "window/widgets.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <utility>

namespace {

const QColor kStatusNeutral(0, 0, 0);
const QColor kStatusTaken(255, 0, 0);
const QColor kFieldEmpty(202, 0, 0);
const QColor kFieldOk(255, 255, 255);
const QColor kPanelFace(221, 218, 213);
constexpr int kAddPauseSec = 60;

QString takenStatus(const QString &stationId)
{
    return QStringLiteral("Status: STACJA O PODANYM NUMERZE JUZ ISTNIEJE W BAZIE (") + stationId + QLatin1Char(')');
}

} // namespace

StationEditorPage::StationEditorPage(QWidget *sheet, db::Links &links, HandlerGuard &guard, const CurrentUser &user,
                                     PageControl &pages)
    : QObject(sheet)
    , m_ui(std::make_unique<Ui::TabSheet1>())
    , m_links(links)
    , m_guard(guard)
    , m_user(user)
    , m_pages(pages)
{
    m_ui->setupUi(sheet);
    // Through the palette's window role only: the edits inside keep their own base.
    QPalette face = m_ui->Panel1->palette();
    face.setColor(QPalette::Window, kPanelFace);
    m_ui->Panel1->setPalette(face);
    for (QWidget *field : {static_cast<QWidget *>(m_ui->edsNAZWA), static_cast<QWidget *>(m_ui->edsNUMER),
                           static_cast<QWidget *>(m_ui->edRID), static_cast<QWidget *>(m_ui->edRTRACKS)})
        setBaseColor(field, kFieldOk);
    // The status may carry an id read from the catalogue.
    m_ui->LADDSTATIONSTATUS->setTextFormat(Qt::PlainText);
    m_ui->Label36->setTextFormat(Qt::PlainText);
    m_ui->LVROUTES->header()->setSectionsMovable(false);
    for (int column = 0; column < 4; ++column)
        m_ui->LVROUTES->setColumnWidth(column, 70);

    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setObjectName(QStringLiteral("TAFTIMER"));
    m_pauseTimer->setInterval(1000);
    m_pauseTimer->start();
    connect(m_pauseTimer, &QTimer::timeout, this, m_guard.guarded(this, &StationEditorPage::countDownAddPause));

    // Typed text and text the program sets both run the check.
    connect(m_ui->edsNUMER, &QLineEdit::textChanged, this, m_guard.guarded(this, &StationEditorPage::onNumberChanged));
    connect(m_ui->SpeedButton6, &QToolButton::clicked, this, m_guard.guarded(this, &StationEditorPage::addRoute));
    connect(m_ui->SpeedButton8, &QToolButton::clicked, this, m_guard.guarded(this, &StationEditorPage::removeSelectedRoute));
    connect(m_ui->SpeedButton7, &QToolButton::clicked, this, m_guard.guarded(this, &StationEditorPage::addStationToCatalogue));
}

StationEditorPage::~StationEditorPage() = default;

void StationEditorPage::stopTimers()
{
    m_pauseTimer->stop();
}

QCoro::Task<> StationEditorPage::checkNumberTaken()
{
    setTextColor(m_ui->LADDSTATIONSTATUS, kStatusNeutral);
    m_numberTaken = false;
    NumberCheck check;
    {
        BusyCursor busy;
        auto call = m_links.readOnCatalogue(
            [src = m_links.catalogueSource(), number = m_ui->edsNUMER->text()] { return ::checkNumberTaken(src, number); });
        check = co_await call;
    }
    m_numberTaken = check.taken;
    if (check.taken)
        m_takenStationId = check.stationId;
}

void StationEditorPage::showNumberTaken()
{
    setCaption(m_ui->LADDSTATIONSTATUS, takenStatus(m_takenStationId));
    setTextColor(m_ui->LADDSTATIONSTATUS, kStatusTaken);
}

QCoro::Task<> StationEditorPage::onNumberChanged()
{
    // A change made while a check waits is taken up when that check ends, so
    // the status always speaks of the newest text.
    if (m_numberCheck.noteForRunning())
        co_return;
    RunningFlag running(m_numberCheck.running());
    do {
        co_await checkNumberTaken();
    } while (m_numberCheck.again());

    if (m_numberTaken)
        showNumberTaken();
}

QCoro::Task<> StationEditorPage::setNumberByProgram(const QString &text)
{
    if (m_ui->edsNUMER->text() == text)
        co_return;
    {
        const QSignalBlocker quiet(m_ui->edsNUMER);
        m_ui->edsNUMER->setText(text);
    }
    co_await onNumberChanged();
}

namespace {

// The page's own words for its fields, as their labels name them.
const QString kNameField = QStringLiteral("nazwa");
const QString kNumberField = QStringLiteral("Numer scenerii");
const QString kRouteField = QStringLiteral("Oznaczenie");

QString quoted(const QString &text)
{
    return QStringLiteral("„") + text + QStringLiteral("”");
}

// Why the catalogue cannot hold the field's text, for the status; empty when it can.
QString unfitMessage(const UnfitText &unfit, const QString &field)
{
    if (unfit.controlCharacters)
        return QStringLiteral("Status: pole %1 zawiera tabulator lub koniec wiersza").arg(quoted(field));
    if (!unfit.missingLetters.isEmpty())
        return QStringLiteral("Status: pole %1 zawiera znaki, których baza nie zapisze: %2")
            .arg(quoted(field), unfit.missingLetters);
    return {};
}

} // namespace

bool StationEditorPage::refuseUnfit(QWidget *field, const QString &fieldName, const QString &text)
{
    const QString message = unfitMessage(unfitText(m_links.catalogue(), text), fieldName);
    if (message.isEmpty())
        return false;
    setBaseColor(field, kFieldEmpty);
    setCaption(m_ui->LADDSTATIONSTATUS, message);
    setTextColor(m_ui->LADDSTATIONSTATUS, kStatusTaken);
    return true;
}

void StationEditorPage::showStatus(const QString &text, const QColor &color)
{
    setCaption(m_ui->LADDSTATIONSTATUS, text);
    setTextColor(m_ui->LADDSTATIONSTATUS, color);
}

void StationEditorPage::addRoute()
{
    // The insert reads the list; it does not change under it.
    if (m_addBusy)
        return;
    const QString symbol = m_ui->edRID->text();
    if (refuseUnfit(m_ui->edRID, kRouteField, symbol))
        return;
    setBaseColor(m_ui->edRID, kFieldOk);
    // Only a count the box allows: its text may hold what the box would not
    // take as a value (typed or pasted past its checks).
    bool number = false;
    const int tracks = m_ui->edRTRACKS->text().trimmed().toInt(&number);
    if (!number || tracks < m_ui->edRTRACKS->minimum() || tracks > m_ui->edRTRACKS->maximum()) {
        setBaseColor(m_ui->edRTRACKS, kFieldEmpty);
        showStatus(QStringLiteral("Status: liczba torów musi być liczbą od %1 do %2")
                       .arg(m_ui->edRTRACKS->minimum())
                       .arg(m_ui->edRTRACKS->maximum()),
                   kStatusTaken);
        return;
    }
    setBaseColor(m_ui->edRTRACKS, kFieldOk);
    new QTreeWidgetItem(m_ui->LVROUTES,
                        {QStringLiteral("-"), symbol, QString::number(tracks), db::boolToFlagText(m_ui->edRELE->isChecked())});
}

void StationEditorPage::removeSelectedRoute()
{
    if (m_addBusy)
        return;
    const QList<QTreeWidgetItem *> selected = m_ui->LVROUTES->selectedItems();
    if (!selected.isEmpty())
        delete selected.first();
}

QCoro::Task<> StationEditorPage::addStationToCatalogue()
{
    if (m_addBusy)
        co_return;
    if (!m_user.isLoggedIn()) {
        setCaption(m_ui->LADDSTATIONSTATUS, QStringLiteral("brak autoryzacji."));
        co_return;
    }
    if (m_addPause > 2) {
        showStatus(QStringLiteral("Status: następną stację można dodać za %1 s").arg(m_addPause), kStatusNeutral);
        co_return;
    }
    RunningFlag busy(m_addBusy);

    const std::pair<QWidget *, QString> fields[] = {
        {m_ui->edsNAZWA, m_ui->edsNAZWA->text()},
        {m_ui->edsNUMER, m_ui->edsNUMER->text()},
        {m_ui->edRID, m_ui->edRID->text()},
        {m_ui->edRTRACKS, m_ui->edRTRACKS->text()},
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

    NewStation station;
    station.nazwa = m_ui->edsNAZWA->text();
    station.numer = m_ui->edsNUMER->text();
    station.dodal = m_user.name();
    station.data = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    for (int i = 0; i < m_ui->LVROUTES->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_ui->LVROUTES->topLevelItem(i);
        station.routes.append({row->text(1), row->text(2), row->text(3)});
    }
    // Only what the catalogue can hold is sent.
    if (refuseUnfit(m_ui->edsNAZWA, kNameField, station.nazwa) || refuseUnfit(m_ui->edsNUMER, kNumberField, station.numer))
        co_return;
    for (const NewRoute &route : std::as_const(station.routes))
        if (refuseUnfit(m_ui->edRID, kRouteField, route.szlak))
            co_return;
    const QString tracks = m_ui->edRTRACKS->text();

    // All rows or none, in one call on the catalogue's thread; the write itself
    // checks the number, so it is one round trip.
    InsertOutcome outcome;
    {
        BusyCursor wait;
        auto insert = m_links.onCatalogue(
            [src = m_links.catalogueSource(), station, widths = m_widths] { return insertStation(src, station, widths.get()); });
        outcome = co_await insert;
    }
    switch (outcome.result) {
    case InsertOutcome::Result::NumberTaken:
        m_numberTaken = true;
        m_takenStationId = QString::number(outcome.id);
        showNumberTaken();
        co_return;
    case InsertOutcome::Result::TooLong: {
        QWidget *field = m_ui->edsNAZWA;
        QString name = kNameField;
        if (outcome.field == QLatin1String("numer")) {
            field = m_ui->edsNUMER;
            name = kNumberField;
        } else if (outcome.field == QLatin1String("szlak")) {
            field = m_ui->edRID;
            name = kRouteField;
            if (QTreeWidgetItem *row = m_ui->LVROUTES->topLevelItem(outcome.route))
                m_ui->LVROUTES->setCurrentItem(row);
        } else if (outcome.field != QLatin1String("nazwa")) {
            field = nullptr;
            name = outcome.field;
        }
        if (field)
            setBaseColor(field, kFieldEmpty);
        showStatus(QStringLiteral("Status: pole %1 może mieć najwyżej %2 znaków").arg(quoted(name)).arg(outcome.limit),
                   kStatusTaken);
        co_return;
    }
    case InsertOutcome::Result::NotWritten:
        // Found out on a new link: nothing of it is there, so the next press writes it.
        showStatus(QStringLiteral("Status: połączenie zerwane, stacji nie zapisano"), kStatusTaken);
        co_return;
    case InsertOutcome::Result::Written:
        break;
    }
    const int id = outcome.id;
    startAddPause();

    setCaption(m_ui->Label36, QStringLiteral("stacja otrzymala id (") + QString::number(id) + QLatin1Char(')'));
    m_ui->edRSTID->setText(QString::number(id));
    showStatus(outcome.foundAfterLoss ? QStringLiteral("Status: stacja zapisana w bazie (id %1) mimo zerwania").arg(id)
                                      : QStringLiteral("Status: stacja zapisana w bazie (id %1)").arg(id),
               kStatusNeutral);
    // Only what the insert wrote is cleared: text typed during the insert is the
    // next station's. The route list could not change meanwhile.
    m_ui->LVROUTES->clear();
    if (m_ui->edRTRACKS->text() == tracks)
        m_ui->edRTRACKS->setValue(1);
    if (m_ui->edsNAZWA->text() == station.nazwa)
        m_ui->edsNAZWA->clear();
    // An empty number is in no row: emptying it asks the server nothing.
    if (m_ui->edsNUMER->text() == station.numer) {
        const QSignalBlocker quiet(m_ui->edsNUMER);
        m_ui->edsNUMER->clear();
        m_numberTaken = false;
    }
}

void StationEditorPage::startAddPause()
{
    m_addPause = kAddPauseSec;
    if (!m_pauseTimer->isActive())
        m_pauseTimer->start();
}

void StationEditorPage::countDownAddPause()
{
    if (m_addPause > 0)
        --m_addPause;
}

QCoro::Task<> StationEditorPage::fillFromOnlineEntry(const QString &entry)
{
    // A press while the page is still being filled is ignored: the first entry's
    // fill runs to its end and is not replaced under the user's eyes.
    if (m_fillRunning)
        co_return;
    RunningFlag running(m_fillRunning);
    const int page = m_pages.current();
    if (entry.isEmpty())
        co_return;
    // An entry that is not "[owner] : name : file" names no station.
    const std::optional<OnlineEntryParts> parts = splitOnlineEntry(entry);
    if (!parts)
        co_return;
    m_ui->edsNAZWA->setText(parts->name);
    // First the file as listed, then without ".sc": each change runs the check.
    co_await setNumberByProgram(parts->file);
    // A number typed during the first check is the user's: the fill ends there.
    if (m_ui->edsNUMER->text() != parts->file)
        co_return;
    co_await setNumberByProgram(parts->number);
    // The editor comes to the front only if the user stayed on the page of the press.
    m_pages.showIfStillOn(page, Page::Editor);
}
