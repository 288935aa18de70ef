/*
 * Turns exceptions into modal messages. runGuarded catches what a handler throws, errorReportText
 * makes the text, and the ShowMessage handed in displays it. For a database error, databaseAdvice
 * supplies the words for the player, which go ahead of the error's own text.
 */
#include "window/error_report.h"

#include "db/connection.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

void showMessageBox(QWidget *parent, MessageKind kind, const QString &text)
{
    // The text is often the server's, which may hold '<' and '&' (a table's
    // name, a value): never read as markup.
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    // The default format, Qt::AutoText, would guess from the text whether it is markup.
    box.setTextFormat(Qt::PlainText);
    // exec() runs an event loop of its own, so other events are still handled while the box waits
    // for its answer.
    box.exec();
}

ShowMessage messageBoxesOver(QWidget *parent)
{
    // Only the pointer is captured: parent must outlive the returned function.
    return [parent](MessageKind kind, const QString &text) { showMessageBox(parent, kind, text); };
}

namespace {

// What the player should know first about a database error: what happened and
// what to do, by the error's number; empty for errors without such advice.
QString databaseAdvice(const db::Error &error)
{
    // Asked before the lead and the number, so that an unknown outcome is told as such whatever
    // code the error carries.
    if (const auto *unknown = dynamic_cast<const db::CommitOutcomeUnknown *>(&error))
        return unknown->atCommit()
            ? QStringLiteral("Połączenie z serwerem zostało przerwane w chwili zatwierdzania zapisu i żaden serwer"
                             " nie odpowiedział – nie wiadomo, czy stacja została dodana. Gdy połączenie wróci,"
                             " naciśnij „+” jeszcze raz: zapis sam sprawdzi, czy stacja o tym numerze już jest,"
                             " i nie doda jej drugi raz.")
            : QStringLiteral("Połączenie z serwerem zostało przerwane w trakcie zapisu i żaden serwer nie"
                             " odpowiedział – nie wiadomo, czy stacja została dodana. Gdy połączenie wróci,"
                             " naciśnij „+” jeszcze raz: zapis sam sprawdzi, czy stacja o tym numerze już jest,"
                             " i nie doda jej drugi raz.");
    // A lead that the error brings along takes the place of the general advice by number.
    if (!error.lead().isEmpty())
        return error.lead();
    switch (db::errorKind(error.code())) {
    case db::ErrorKind::Link:
        return QStringLiteral("Połączenie z serwerem bazy danych zostało przerwane albo nie udało się go nawiązać."
                              " Sprawdź połączenie z siecią i spróbuj ponownie.");
    case db::ErrorKind::Busy:
        return QStringLiteral("Tabela w bazie danych jest teraz zajęta (używa jej administrator albo inny gracz)."
                              " Spróbuj ponownie za chwilę.");
    case db::ErrorKind::Overloaded:
        return QStringLiteral("Serwer bazy danych jest pełny i nie przyjmuje teraz nowych połączeń."
                              " Spróbuj ponownie za chwilę.");
    // With code 0 there is no advice, and errorReportText shows the error's own text alone; any
    // other code that reaches this point is told as a command the server refused.
    default:
        return error.code() != 0 ? QStringLiteral("Serwer bazy danych odrzucił polecenie.") : QString();
    }
}

} // namespace

QString errorReportText(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    // The cast also matches classes derived from db::Error, and the reference keeps the real type,
    // so databaseAdvice can still recognise CommitOutcomeUnknown.
    if (const auto *dbError = dynamic_cast<const db::Error *>(&error)) {
        const QString advice = databaseAdvice(*dbError);
        // The server's or the library's words, on a line of their own, never as ours.
        if (!advice.isEmpty())
            return text.isEmpty() ? advice : advice + QStringLiteral("\n\nKomunikat serwera: ") + text;
    }
    // An error without words still gets a sentence, so the box is never blank.
    return text.isEmpty() ? QStringLiteral("Nieznany błąd.") : text;
}

bool runGuarded(const ShowMessage &show, const std::function<void()> &fn)
{
    // The order of the clauses matters: HandlerStopped comes first so that the general clause
    // cannot report it, and the last one takes whatever is not a std::exception and so has no text
    // to show.
    try {
        fn();
        return true;
    } catch (const HandlerStopped &) {
    } catch (const std::exception &e) {
        show(MessageKind::Error, errorReportText(e));
    } catch (...) {
        show(MessageKind::Error, QStringLiteral("Nieznany błąd."));
    }
    return false;
}
