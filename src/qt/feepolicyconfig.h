// The price server's config file, "price-server.json": its "node_rpc"
// object names how the price server reaches this node (loopback host, the
// node's RPC port, and either the cookie file or the RPC user and password).
// Every other member of the file belongs to the price server and is carried
// over unchanged. The file holds credentials: it is written whole to a
// temporary file readable by the owner only and renamed over the old one,
// so a crash mid-write leaves the old file or the new one, never a torn one.
// GUI thread; the options are read from the process's arguments.
#ifndef KORVANE_QT_FEEPOLICYCONFIG_H
#define KORVANE_QT_FEEPOLICYCONFIG_H

#include <QJsonObject>
#include <QString>

#include <cstdint>

/** The node's RPC port: -rpcport, else the chain's default, as a 16-bit
 *  number (an out-of-range option is cut to its low 16 bits). */
uint16_t NodeRpcPort();

/** Empties section and fills it from the node's options: "host", "port",
 *  then "user" and "password" when -rpcuser and -rpcpassword are both set,
 *  else "cookie" (the absolute cookie path). Returns true. */
bool FillNodeRpcSection(QJsonObject& section);

/** Rewrites the file's "node_rpc" object (keeping its "_comment" member and
 *  every other member of the file). Nothing changes when the file cannot be
 *  read, is not a JSON object, or cannot be written. */
void RefreshNodeRpcSection(const QString& path);

/** The warning for a config whose "node_rpc" port is not this node's RPC
 *  port; empty when they agree or the file has no usable "node_rpc". */
QString CheckPriceServerPort(const QString& path);

#endif // KORVANE_QT_FEEPOLICYCONFIG_H
