#pragma once

#include <QString>

class QUrl;

// What the desktop is handed for a link of the About page: every double quote
// becomes "%22", so that the address cannot end early or carry a second argument.
QString shellAddress(const QString &address);

// The caption of a site link: the host name of its address (the address itself
// when it names no host).
QString linkCaption(const QString &address);

// Whether a page's request for a new window may go to the user's browser:
// only web addresses, never local files or programs.
bool opensInBrowser(const QUrl &url);
