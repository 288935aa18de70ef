#pragma once

#include "catalogue_editor/station_insert.h"
#include "window/waits.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

#include <memory>

class CurrentUser;
class HandlerGuard;
class PageControl;
class QTimer;
namespace db {
class Links;
}

namespace Ui {
class TabSheet1;
}

// Page "ST++": a logged-in user adds a station missing from the catalogue, with
// its number and routes, all rows or none. After an add the button rests for a
// minute (the add pause), so that one press cannot write a station twice.
class StationEditorPage : public QObject
{
    Q_OBJECT

public:
    StationEditorPage(QWidget *sheet, db::Links &links, HandlerGuard &guard, const CurrentUser &user, PageControl &pages);
    ~StationEditorPage() override;

    // "Dodaj do bazy" on the generator page: name and number from an online
    // station's entry ("[owner] : name : file"), then this page comes to the front.
    // entry is read before the first wait only (it may be a signal's argument).
    QCoro::Task<> fillFromOnlineEntry(const QString &entry);
    // "+": writes the station; the write itself checks that the number is free.
    QCoro::Task<> addStationToCatalogue();

    // Whether the number typed is in the catalogue, and the id of the station that has it.
    bool numberTaken() const { return m_numberTaken; }
    QString takenStationId() const { return m_takenStationId; }
    // Seconds left of the add pause, counted down once a second.
    int addPause() const { return m_addPause; }
    void countDownAddPause();
    // The window closes: the pause's timer stops.
    void stopTimers();

private:
    QCoro::Task<> checkNumberTaken();
    QCoro::Task<> onNumberChanged();
    // Sets the number as the program, running its check here so that a failing
    // check ends the caller too (one report, nothing done after it).
    QCoro::Task<> setNumberByProgram(const QString &text);
    void addRoute();
    void removeSelectedRoute();
    void startAddPause();
    void showNumberTaken();
    void showStatus(const QString &text, const QColor &color);
    // Marks the field and says why, when the catalogue cannot hold its text.
    bool refuseUnfit(QWidget *field, const QString &fieldName, const QString &text);

    std::unique_ptr<Ui::TabSheet1> m_ui;
    db::Links &m_links;
    HandlerGuard &m_guard;
    const CurrentUser &m_user;
    PageControl &m_pages;
    QTimer *m_pauseTimer = nullptr;
    int m_addPause = 0;
    bool m_numberTaken = false;
    QString m_takenStationId;
    bool m_addBusy = false;
    RunAgainAfter m_numberCheck;
    bool m_fillRunning = false;
    // The catalogue's column widths, read on the catalogue's thread once per link.
    std::shared_ptr<ColumnWidths> m_widths = std::make_shared<ColumnWidths>();
};
