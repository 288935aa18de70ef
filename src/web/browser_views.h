#pragma once

#include "web/link_opener.h"

#include <QObject>
#include <QString>

class HandlerGuard;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
struct Settings;

// The window's two browser views: the chat (on page "CZAT") and the list of
// trains (under the generator's picker). Each shows one site; the chat's
// profile keeps its cookies on disk, the trains' keeps nothing. The views get
// their browsers once the window is first on the screen.
class BrowserViews : public QObject
{
    Q_OBJECT

public:
    // openLink takes the links that leave a view's site. withViews false: no
    // views at all (the start-up benchmark measures what they cost).
    BrowserViews(QWidget *window, QWidget *chatSheet, QWidget *trainsSheet, const Settings &settings, HandlerGuard &guard,
                 LinkOpener openLink, bool withViews = true);

    QWebEngineView *chatView() const { return m_chat; }
    QWebEngineView *trainsView() const { return m_trains; }
    // Sends a view to an address (again, if it shows it already); no view: nothing.
    void load(QWebEngineView *view, const QString &address);
    void loadChat();
    void loadTrains();

private:
    void createViews(QWidget *window, QWidget *chatSheet, QWidget *trainsSheet);
    QWebEngineProfile *profileFor(QWebEngineView *view);
    QWebEnginePage *browserFor(QWebEngineView *view);

    const Settings &m_settings;
    HandlerGuard &m_guard;
    LinkOpener m_openLink;
    QWebEngineView *m_chat = nullptr;
    QWebEngineView *m_trains = nullptr;
    QWebEngineProfile *m_chatProfile = nullptr;
    QWebEngineProfile *m_trainsProfile = nullptr;
};
