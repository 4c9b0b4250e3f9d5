/*
 * Builds the page's address from its host and port on each call, so a port moved by a test shows
 * in the next URL too; zero means not moved.
 */
#include <qt/priceserverpage.h>

namespace GUIUtil {

namespace {

constexpr quint16 PRICE_SERVER_PORT = 8089;
quint16 g_port_for_tests{0};

} // namespace

QString PriceServerHost() { return QStringLiteral("127.0.0.1"); }

quint16 PriceServerPort() { return g_port_for_tests != 0 ? g_port_for_tests : PRICE_SERVER_PORT; }

QUrl PriceServerPageUrl() { return QUrl(QStringLiteral("http://%1:%2/").arg(PriceServerHost()).arg(PriceServerPort())); }

void SetPriceServerPortForTests(quint16 port) { g_port_for_tests = port; }

} // namespace GUIUtil
