#pragma once

#include "app/error_report.h"
#include "app/form1.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// gtest prints a QString as its text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// A temporary installation folder and the window started from it.
// Modal messages are collected instead of waiting for a person.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString installPath(const QString &relative) const { return m_dir.filePath(relative); }
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    QByteArray readFile(const QString &relative) const;
    // Extra lines for ferrik.ini, written before the window starts.
    void addIniLines(const QByteArray &lines) { m_ini += lines; }
    TForm1 &startForm();

    // The throwaway database server and the login stand-in that the test scripts start.
    // A test that needs them fails, not skips, when they are missing.
    void useServices(const QString &webMode = QString());
    // Runs SQL as root over the server's socket; gives the output rows, tab-separated.
    QStringList rootSql(const QString &sql) const { return rootSql(sql, false); }
    // The same for the catalogue, whose latin1 columns hold the code page's bytes.
    QStringList rootSqlAnsi(const QString &sql) const { return rootSql(sql, true); }
    QStringList rootSql(const QString &sql, bool ansi) const;
    QString catalogueDb() const { return env("FERRIK_TEST_DB_CATALOGUE"); }
    QString forumDb() const { return env("FERRIK_TEST_DB_FORUM"); }
    static QString env(const char *name) { return qEnvironmentVariable(name); }

    template <typename T>
    T *control(const QString &name) const
    {
        T *w = m_form->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    // The entries of a combo box, in order.
    QStringList entries(const char *box) const;

    QTemporaryDir m_dir;
    QByteArray m_ini;
    std::unique_ptr<TForm1> m_form;
    QList<QPair<MessageKind, QString>> m_messages;
};
