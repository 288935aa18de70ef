#pragma once

#include "timetable/route_table.h"

#include <QColor>
#include <QObject>

class HandlerGuard;
class QAction;
class QLabel;
class QMenu;
class QWidget;

// The nine slots under the generator's route table, one panel per station of
// the route, and the menu that removes the one under the mouse. The slots are
// made in code and found by name (PSTATION0, LSTNAME0, ...).
class StationStrip : public QObject
{
    Q_OBJECT

public:
    // box: the scroll box the panels lie in; face: their background.
    StationStrip(QWidget *box, const QColor &face, HandlerGuard &guard);

    // Makes the slots once; start-up calls it.
    void create();
    // Shows the table's rows in the slots, the rest empty.
    void show(const RouteTable &table);
    // Colours the two ends of the pair between row i and row i + 1.
    void markPair(int i, bool ok);
    // The slot under the mouse last (the one the menu removes).
    int hoveredSlot() const { return m_hovered; }

Q_SIGNALS:
    // The mouse came over a filled slot.
    void hovered(int slot, const QString &station);
    // The menu's "Usun" for the slot hovered last.
    void removeRequested(int slot);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onPanelHovered(QWidget *panel);
    template <typename T>
    T *slotControl(const char *name, int slot) const;

    QWidget *m_box;
    QColor m_face;
    HandlerGuard &m_guard;
    QMenu *m_menu = nullptr;
    QAction *m_remove = nullptr;
    int m_hovered = 0;
    int m_created = 0;
    int m_nextLeft = 2;
};

// A control of a top-level window by "Window.control" (either part in any letter
// case); nullptr when there is none. Throws when the text names no window.
QObject *findFormComponent(const QString &text);
