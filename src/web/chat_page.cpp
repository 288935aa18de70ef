/*
 * Puts the chat page's widgets on its sheet and turns a button click into a guarded reload of the
 * chat view.
 */
#include "web/chat_page.h"

#include "ui_chat_page.h"
#include "web/browser_views.h"
#include "window/handler_guard.h"

#include <QToolButton>

ChatPage::ChatPage(QWidget *sheet, BrowserViews &views, HandlerGuard &guard)
    : QObject(sheet)
    , m_ui(std::make_unique<Ui::TabSheet3>())
    , m_views(views)
{
    m_ui->setupUi(sheet);
    m_ui->Label50->adjustSize();
    connect(m_ui->FlatSpeedButton5, &QToolButton::clicked, this, guard.guarded(this, &ChatPage::reloadChat));
}

// Needs the complete Ui class, which the header only declares.
ChatPage::~ChatPage() = default;

void ChatPage::reloadChat()
{
    m_views.loadChat();
}
