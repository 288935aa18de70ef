#include "test_server.h"

#include <QDir>

#include <errmsg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace {

using ConnectionAbortTest = DbTest;

std::set<int> socketNumbers()
{
    std::set<int> numbers;
    for (const QString &name :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = "/proc/self/fd/" + name.toLatin1();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            numbers.insert(name.toInt());
    }
    return numbers;
}

// The client library may close its socket on a failed link, and the system give
// that number to another socket (another link, D-Bus, the display) before the
// link is dropped: abort() from the window's thread must not reach that socket.
TEST_F(ConnectionAbortTest, NeverShutsDownANumberTheLinkNoLongerHolds)
{
    db::Connection connection(catalogueSettings(), db::TextMode::Ansi);
    const std::set<int> before = socketNumbers();
    bool hooked = false;
    FaultsByFunction faults([&](const QString &) -> unsigned int {
        hooked = true;
        std::set<int> added = socketNumbers();
        for (const int n : before)
            added.erase(n);
        // The library's own socket was made first: the lowest new number.
        EXPECT_FALSE(added.empty());
        if (added.empty())
            return CR_SERVER_LOST;
        const int linkNumber = *added.begin();
        int other[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
        // The library's number closed and given to another socket in one step.
        EXPECT_EQ(::dup2(other[0], linkNumber), linkNumber);
        connection.abort();
        char byte = 'x';
        EXPECT_EQ(::send(other[1], &byte, 1, MSG_NOSIGNAL), 1) << "abort() shut down another socket";
        EXPECT_EQ(::recv(linkNumber, &byte, 1, MSG_DONTWAIT), 1) << "abort() shut down another socket";
        ::close(other[0]);
        ::close(other[1]);
        // Fails as a dead link does; the library then closes linkNumber itself.
        return CR_SERVER_LOST;
    });
    connection.setFaultInjection(&faults);
    db::Query query(connection);
    query.prepare(QStringLiteral("SELECT 1"));
    EXPECT_THROW(query.open(), db::Error);
    EXPECT_TRUE(hooked);
    EXPECT_FALSE(connection.isOpen());
}

// Closing while the link is still being opened: the connect that then succeeds
// runs nothing, and nothing opens until the connection is closed.
TEST_F(ConnectionAbortTest, ALinkBeingOpenedCountsAsOpenForClosing)
{
    db::Connection connection(catalogueSettings(), db::TextMode::Ansi);
    unsigned int statements = 0;
    FaultsByFunction faults([&](const QString &) -> unsigned int { return ++statements, 0u; });
    connection.setFaultInjection(&faults);
    connection.setLinkEvents({[&] { connection.abort(); }, {}, {}});
    db::Query query(connection);
    query.prepare(QStringLiteral("SELECT 1"));
    EXPECT_THROW(query.open(), db::Error);
    EXPECT_THROW(query.open(), db::Error) << "still closing";
    EXPECT_EQ(statements, 0u);
    EXPECT_FALSE(connection.isOpen());

    connection.setLinkEvents({});
    connection.close();
    query.open();
    EXPECT_EQ(statements, 1u);
    EXPECT_TRUE(connection.isOpen());
}

} // namespace
