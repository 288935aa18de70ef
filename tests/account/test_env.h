#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

// A service the tests need is a failure when missing, never a skip.
inline QString requiredEnv(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        ADD_FAILURE() << name << " is not set: run the tests through scripts/with-services.sh";
    return value;
}

// The probe mode of this executable (see main.cpp), for cases that need a
// process of their own, e.g. one whose D-Bus session bus is gone.
inline constexpr char kStoreProbeArg[] = "--store-probe";
