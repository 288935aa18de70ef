/*
 * Picks each link's connection values from the shared settings. They are passed by position, so
 * swapping two neighbouring strings, such as user and password, would still compile.
 */
#include "app/connection_settings.h"

#include "core/settings.h"

db::ConnectionSettings forumConnectionSettings(const Settings &s)
{
    return {s.dbHost,           s.dbPort, s.dbUser,     s.dbPassword, s.forumDatabase, s.forumCharset, s.dbConnectTimeoutSec,
            s.dbReadTimeoutSec, s.dbTls,  s.dbTlsCaFile};
}

db::ConnectionSettings catalogueConnectionSettings(const Settings &s)
{
    return {
        s.dbHost,           s.dbPort, s.dbUser,     s.dbPassword, s.catalogueDatabase, s.catalogueCharset, s.dbConnectTimeoutSec,
        s.dbReadTimeoutSec, s.dbTls,  s.dbTlsCaFile};
}
