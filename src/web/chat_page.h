#pragma once

#include <QObject>

#include <memory>

class BrowserViews;
class HandlerGuard;

namespace Ui {
class TabSheet3;
}

// Page "CZAT": the community's chat in a browser view, with a button that loads it anew.
class ChatPage : public QObject
{
    Q_OBJECT

public:
    ChatPage(QWidget *sheet, BrowserViews &views, HandlerGuard &guard);
    ~ChatPage() override;

private:
    void reloadChat();

    std::unique_ptr<Ui::TabSheet3> m_ui;
    BrowserViews &m_views;
};
