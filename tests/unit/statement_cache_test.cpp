#include "db/statement_cache.h"

#include <QByteArray>

#include <mysql.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The cache on a link handle that never connects: statements are made and
// closed locally, which is all the cache's bookkeeping needs.
class StatementCacheTest : public ::testing::Test
{
protected:
    void TearDown() override { m_cache.clear(); }

    QByteArray key(int i) const { return "db\nSELECT " + QByteArray::number(i); }
    // A text run to its end and kept, as a query does.
    void use(int i)
    {
        const auto s = m_cache.take(m_mysql.get(), key(i));
        ASSERT_NE(s.stmt, nullptr);
        if (!s.prepared)
            m_cache.markPrepared(s);
        m_cache.release(s, true);
    }
    bool kept(int i)
    {
        const auto s = m_cache.take(m_mysql.get(), key(i));
        const bool prepared = s.prepared;
        if (!prepared)
            m_cache.markPrepared(s);
        m_cache.release(s, true);
        return prepared;
    }

    std::unique_ptr<MYSQL, decltype(&mysql_close)> m_mysql{mysql_init(nullptr), &mysql_close};
    db::StatementCache m_cache;
};

// Past its capacity the cache closes the least recently used idle statement:
// the ones used since stay, and one a query still holds is never closed.
TEST_F(StatementCacheTest, EvictsTheLeastRecentlyUsedIdleStatement)
{
    const int capacity = int(db::StatementCache::kCapacity);
    for (int i = 0; i < capacity; ++i)
        use(i);
    // Text 0 used again: text 1 is now the oldest.
    use(0);
    // Text 2 held by a query while the cache is full, older than all others.
    const auto held = m_cache.take(m_mysql.get(), key(2));
    ASSERT_TRUE(held.prepared);
    use(capacity);     // evicts 1, the oldest idle one
    use(capacity + 1); // evicts 3: 2 is held
    m_cache.release(held, true);

    EXPECT_TRUE(kept(0)) << "used again before the cache overflowed";
    EXPECT_TRUE(kept(2)) << "held by a query when the cache overflowed";
    EXPECT_TRUE(kept(capacity));
    EXPECT_TRUE(kept(capacity + 1));
    EXPECT_FALSE(kept(1)) << "the least recently used";
    EXPECT_FALSE(kept(3)) << "the oldest one that was idle";
}

// A statement another query holds is not shared: the second query gets one of
// its own, which is closed after use while the kept one stays.
TEST_F(StatementCacheTest, AHeldStatementIsNotShared)
{
    use(0);
    const auto outer = m_cache.take(m_mysql.get(), key(0));
    const auto inner = m_cache.take(m_mysql.get(), key(0));
    EXPECT_TRUE(outer.cached);
    EXPECT_FALSE(inner.cached);
    EXPECT_NE(outer.stmt, inner.stmt);
    m_cache.release(inner, true);
    m_cache.release(outer, true);
    EXPECT_TRUE(kept(0));
    EXPECT_EQ(m_cache.closeIdle(), 1);
    EXPECT_FALSE(kept(0));
}

} // namespace
