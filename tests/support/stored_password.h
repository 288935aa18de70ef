#pragma once

#include "account/credential_store.h"

// The password store's answer, waited for in a local loop that holds user input
// back: for tests and helper programs, which set up or check what is stored
// while the window under test waits on nothing of theirs.
CredentialStore::Result readStoredPassword(CredentialStore &store, const QString &user);
CredentialStore::Result writeStoredPassword(CredentialStore &store, const QString &user, const QString &password);
inline CredentialStore::Result readStoredPassword(CredentialStore &&store, const QString &user)
{
    return readStoredPassword(store, user);
}
inline CredentialStore::Result writeStoredPassword(CredentialStore &&store, const QString &user, const QString &password)
{
    return writeStoredPassword(store, user, password);
}
