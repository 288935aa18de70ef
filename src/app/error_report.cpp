/*
 * Shows messages to the user and turns a handler's exception into one: runGuarded runs a function
 * and reports its failure through the same path as other errors. A hook, once set, takes the
 * messages in place of the dialog.
 */
#include "app/error_report.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace {
MessageHook &hookSlot()
{
    // Built on first use, so the hook can be set at any point of start-up.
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
    // The text is often the server's, which may hold '<' and '&' (a table's
    // name, a value): never read as markup.
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
    // Reached after a caught exception, HandlerStopped included, which ends without a report.
    return false;
}
