#include "window/error_report.h"

#include "db/connection.h"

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
    // The text is often the server's, which may hold '<' and '&' (a table's
    // name, a value): never read as markup.
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {

// What the player should know first about a database error: what happened and
// what to do, by the error's number; empty for errors without such advice.
QString databaseAdvice(const db::Error &error)
{
    if (dynamic_cast<const db::CommitOutcomeUnknown *>(&error))
        return QStringLiteral("Polaczenie z serwerem zerwalo sie w trakcie zapisu - nie wiadomo, czy stacja zostala"
                              " dodana. Pobierz stacje ponownie i sprawdz, zanim dodasz ja jeszcze raz.");
    switch (db::errorKind(error.code())) {
    case db::ErrorKind::Link:
        return QStringLiteral("Brak polaczenia z serwerem bazy danych albo polaczenie zostalo przerwane."
                              " Sprawdz polaczenie z siecia i sprobuj ponownie.");
    case db::ErrorKind::Busy:
        return QStringLiteral("Tabela w bazie danych jest teraz zajeta (uzywa jej administrator albo inny gracz)."
                              " Sprobuj ponownie za chwile.");
    case db::ErrorKind::Overloaded:
        return QStringLiteral("Serwer bazy danych jest przeciazony. Sprobuj ponownie za chwile.");
    default:
        return {};
    }
}

} // namespace

QString errorReportText(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    if (const auto *dbError = dynamic_cast<const db::Error *>(&error)) {
        const QString advice = databaseAdvice(*dbError);
        if (!advice.isEmpty())
            return advice + QStringLiteral("\n\n") + text;
    }
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

bool runGuarded(QWidget *parent, const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const HandlerStopped &) {
    } catch (const std::exception &e) {
        showErrorReport(parent, errorReportText(e));
    } catch (...) {
        showErrorReport(parent, QStringLiteral("Unknown error"));
    }
    return false;
}
