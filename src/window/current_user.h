#pragma once

#include <QObject>
#include <QString>

// Who is logged in: set by the login, read by every page that needs a user,
// and heard by the status line.
class CurrentUser : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isLoggedIn() const { return m_loggedIn; }
    // The name of the last login; "0" after a refused one.
    QString name() const { return m_name; }

    void logIn(const QString &name)
    {
        m_name = name;
        m_loggedIn = true;
        Q_EMIT changed();
    }
    // The web service refused the login: nobody is logged in.
    void refuse()
    {
        m_name = QStringLiteral("0");
        m_loggedIn = false;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool m_loggedIn = false;
    QString m_name;
};
