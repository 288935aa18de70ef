#pragma once

#include <QString>

// Installation settings, read from ferrik.ini beside the program.
// A missing file or key gives the default below; the program never asks the user.
struct Settings
{
    // [database]
    // One server or several, separated by commas: "host", "host:port", "[v6]:port".
    QString dbHost = QStringLiteral("127.0.0.1");
    int dbPort = 3306;
    QString dbUser = QStringLiteral("ferrik");
    QString dbPassword;
    QString forumDatabase = QStringLiteral("forum");
    QString catalogueDatabase = QStringLiteral("katalog");
    QString forumCharset = QStringLiteral("utf8mb4");
    QString catalogueCharset = QStringLiteral("latin1");
    int dbConnectTimeoutSec = 10;
    int dbReadTimeoutSec = 30;
    // off | required (encrypted, certificate not checked) | verify (certificate and host name checked)
    QString dbTls = QStringLiteral("off");
    QString dbTlsCaFile; // verify: the CA that signed the server's certificate; empty: the system's CAs

    // [web]
    QString webBaseAddress = QStringLiteral("https://torvik.example");
    QString trainsPageAddress = QStringLiteral("http://torvik.example/trains/trains.html");
    QString chatPageAddress; // empty: WebBaseAddress + "/chat/"
    QString communityLink = QStringLiteral("http://torvik.example/");
    QString makerLink = QStringLiteral("http://ferrik.example/");
    QString helpLink = QStringLiteral("http://ferrik.example/help.txt");
    QString databaseHostLink = QStringLiteral("http://dbhost.example/");
    QString contactAddress = QStringLiteral("ferrik@ferrik.example");
    int httpConnectTimeoutSec = 10;
    int httpTimeoutSec = 30;
    QString httpCaFile; // extra CA bundle, e.g. for a test server

    // [text]
    QString codePage = QStringLiteral("windows-1250");

    // [keychain]
    QString keychainService = QStringLiteral("Ferrik");
    int keychainTimeoutSec = 10;

    QString chatPage() const { return chatPageAddress.isEmpty() ? webBaseAddress + QStringLiteral("/chat/") : chatPageAddress; }

    bool operator==(const Settings &) const = default;

    static Settings load(const QString &iniPath);
};
