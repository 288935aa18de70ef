#pragma once

#include "db/connection.h"

struct Settings;

// The links' connection settings from the installation's: the server, account,
// time-outs and TLS are shared; each link has its database and character set.
db::ConnectionSettings forumConnectionSettings(const Settings &settings);
db::ConnectionSettings catalogueConnectionSettings(const Settings &settings);
