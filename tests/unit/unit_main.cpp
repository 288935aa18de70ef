#include <QCoreApplication>

#include <gtest/gtest.h>

// An application object for what delivers through the event loop (db::Worker).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
