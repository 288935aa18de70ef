#pragma once

#include <QObject>
#include <QString>
#include <QTime>

#include <functional>

class CurrentUser;
class HandlerGuard;
class PageControl;
class QLabel;
class QTimer;
class QWidget;

// The window's status line and what ticks with it: the hint of the control
// under the mouse, who is logged in, the clock (shown on the generator page),
// and the window's transparency.
class StatusLine : public QObject
{
    Q_OBJECT

public:
    // hint: STHINT; user: LUSERSTATUS (a click on it shows the login page).
    StatusLine(QWidget *window, QLabel *hint, QLabel *user, const CurrentUser &currentUser, PageControl &pages,
               HandlerGuard &guard);

    void showHint(const QString &text);
    // The hint under the mouse and the clock, twice a second.
    void tick();
    // The clock's source of the local time (tests set a fixed one).
    void setClock(std::function<QTime()> clock);
    // The transparency switch and its value as typed.
    void setTransparency(bool on, const QString &alphaText);
    void stopTimers();

Q_SIGNALS:
    void timeChanged(const QString &time);

private:
    void showUser();
    void applyOpacity();

    QWidget *m_window;
    QLabel *m_hint;
    QLabel *m_user;
    const CurrentUser &m_currentUser;
    QTimer *m_timer = nullptr;
    std::function<QTime()> m_clock = [] { return QTime::currentTime(); };
    bool m_transparent = false;
    int m_alpha = 250;
};
