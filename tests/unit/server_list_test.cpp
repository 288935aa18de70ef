#include "core/settings.h"
#include "db/connection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Servers = std::vector<db::ServerAddress>;

TEST(ServerList, HostsPortsAndV6Addresses)
{
    const struct
    {
        const char *text;
        Servers servers;
    } cases[] = {
        {"db.example", {{"db.example", 3306}}},
        {"db.example:3307", {{"db.example", 3307}}},
        {" a , b:3308,,c ", {{"a", 3306}, {"b", 3308}, {"c", 3306}}},
        {"[::1]:3310,[fe80::1]", {{"::1", 3310}, {"fe80::1", 3306}}},
        {"::1", {{"::1", 3306}}},
        // A port that is no port is the default one, never a lost server.
        {"a:x,b:70000", {{"a", 3306}, {"b", 3306}}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto &k : cases)
        EXPECT_EQ(db::parseServerList(QString::fromUtf8(k.text), 3306), k.servers) << k.text;
}

// An unquoted comma in the ini file makes a list of the value: the servers
// stay one text for the connection to split.
TEST(ServerList, SettingsKeepEveryServerOfTheKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile ini(dir.filePath("ferrik.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[database]\nHost=node1.example, node2.example:3307,[::1]:3308\n");
    ini.close();
    const Settings s = Settings::load(ini.fileName());
    EXPECT_EQ(db::parseServerList(s.dbHost, s.dbPort), (Servers{{"node1.example", 3306}, {"node2.example", 3307}, {"::1", 3308}}))
        << s.dbHost.toStdString();
}

} // namespace
