#pragma once

#include "core/settings.h"

// Every key of ferrik.ini with the member it sets, in the file's order: the one
// table that the reader and the tests' writer both use, so the two never drift apart.
template <typename Fn>
void forEachSettingsKey(Settings &s, Fn &&fn)
{
    fn("database/Host", s.dbHost);
    fn("database/Port", s.dbPort);
    fn("database/User", s.dbUser);
    fn("database/Password", s.dbPassword);
    fn("database/ForumDatabase", s.forumDatabase);
    fn("database/CatalogueDatabase", s.catalogueDatabase);
    fn("database/ForumCharset", s.forumCharset);
    fn("database/CatalogueCharset", s.catalogueCharset);
    fn("database/ConnectTimeout", s.dbConnectTimeoutSec);
    fn("database/ReadTimeout", s.dbReadTimeoutSec);
    fn("database/Tls", s.dbTls);
    fn("database/TlsCaFile", s.dbTlsCaFile);

    fn("web/WebBaseAddress", s.webBaseAddress);
    fn("web/TrainsPageAddress", s.trainsPageAddress);
    fn("web/ChatPageAddress", s.chatPageAddress);
    fn("web/CommunityLink", s.communityLink);
    fn("web/MakerLink", s.makerLink);
    fn("web/HelpLink", s.helpLink);
    fn("web/DatabaseHostLink", s.databaseHostLink);
    fn("web/ContactAddress", s.contactAddress);
    fn("web/HttpConnectTimeout", s.httpConnectTimeoutSec);
    fn("web/HttpTimeout", s.httpTimeoutSec);
    fn("web/HttpCaFile", s.httpCaFile);

    fn("text/CodePage", s.codePage);

    fn("keychain/Service", s.keychainService);
    fn("keychain/Timeout", s.keychainTimeoutSec);
}
