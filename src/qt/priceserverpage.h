// Where the price-server helper serves its configuration page: plain HTTP
// on the loop-back address 127.0.0.1, port 8089, the root path. The helper
// is told this port on its command line and probed on it. The port is fixed
// for users; a test moves it to a free port of its own, so that two test
// runs on one machine never meet on it. GUI thread.
#ifndef KORVANE_QT_PRICESERVERPAGE_H
#define KORVANE_QT_PRICESERVERPAGE_H

#include <QString>
#include <QUrl>

namespace GUIUtil {

/** The page's host: "127.0.0.1". */
QString PriceServerHost();
/** The page's port: 8089 unless a test moved it. */
quint16 PriceServerPort();
/** http://<host>:<port>/ */
QUrl PriceServerPageUrl();
/** For tests: the port the helper is told and probed on from now on; 0
 *  puts back 8089. */
void SetPriceServerPortForTests(quint16 port);

} // namespace GUIUtil

#endif // KORVANE_QT_PRICESERVERPAGE_H
