#pragma once

#include "ui_chat_page.h"

#include <QObject>

class BrowserViews;
class HandlerGuard;

// Page "CZAT": the community's chat in a browser view, with a button that loads it anew.
class ChatPage : public QObject
{
    Q_OBJECT

public:
    ChatPage(QWidget *sheet, BrowserViews &views, HandlerGuard &guard);

private:
    void reloadChat();

    Ui::TabSheet3 m_ui;
    BrowserViews &m_views;
};
