#include "app/error_report.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace {
MessageHook &hookSlot()
{
    static MessageHook hook;
    return hook;
}
} // namespace

void setMessageHook(MessageHook hook)
{
    hookSlot() = std::move(hook);
}

void showMessage(QWidget *parent, MessageKind kind, const QString &text)
{
    if (hookSlot()) {
        hookSlot()(kind, text);
        return;
    }
    const QString title = QApplication::applicationDisplayName();
    if (kind == MessageKind::Error)
        QMessageBox::critical(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

bool runGuarded(QWidget *parent, const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const HandlerStopped &) {
    } catch (const std::exception &e) {
        showErrorReport(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorReport(parent, QStringLiteral("Unknown error"));
    }
    return false;
}
