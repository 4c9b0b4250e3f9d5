/*
 * Appends the URL it is given to the public list.
 */
#include <test/qt/url_catcher.h>

void UrlCatcher::open(const QUrl& url) { opened << url; }
