// The node's own addresses as others could reach them, each with a trust
// score, and the networks the node can reach at all; the choice of the
// address advertised to a peer; the port the node listens on. Both tables
// are process-wide under g_local_addresses_mutex, which is never held while
// calling out of this unit.
#ifndef KORVANE_NET_LOCAL_H
#define KORVANE_NET_LOCAL_H

#include <netaddress.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

class CNode;

enum {
    SCORE_INTERFACE = 1, // found by Discover
    SCORE_BIND = 2,      // an explicit listening socket
    SCORE_MAPPED = 3,    // learnt from the gateway
    SCORE_MANUAL = 4,    // -externalip, the onion service, the I2P address
};

struct LocalAddressInfo {
    int m_score{0};
    uint16_t m_port{0};
};

extern std::mutex g_local_addresses_mutex;
extern std::map<CNetAddr, LocalAddressInfo> g_local_addresses;
/** "-listen" and "-discover"; written once before the network starts. */
extern std::atomic<bool> g_listen_enabled;
extern std::atomic<bool> g_discover_enabled;

/** Adds or raises an entry; false for an unroutable address, an
 *  unreachable network, or (with discovery off) a score below SCORE_MANUAL. */
bool AddLocal(const CService& addr, int score);
bool AddLocal(const CNetAddr& addr, int score);
void RemoveLocal(const CService& addr);
bool BumpLocalScore(const CService& addr);
bool IsLocalAddress(const CService& addr);

bool IsNetworkReachable(NetworkKind net);
bool IsAddressReachable(const CNetAddr& addr);
/** Ignored for the unroutable and internal kinds. */
void SetNetworkReachable(NetworkKind net, bool reachable);

/** An IPv6 fc00::/8 service becomes CJDNS while CJDNS is reachable. */
CService RetagCjdnsAddress(const CService& service);

/** The entry best reachable from peer (then the highest score, then the first). */
std::optional<CService> SelectLocalAddress(const CNetAddr* peer);
/** That entry with services and the adjusted time; else [::] with ListenPort. */
CAddress MakeLocalAddress(const CNetAddr* peer, NodeServices services);
/** Whether the address the peer says it sees for us can be used. */
bool IsPeerViewUsable(const CNode& node);
/** The address to advertise to node; none for an unroutable one. */
std::optional<CAddress> GetLocalAddrForPeer(const CNode& node);

/** The first "-bind" port, else the first non-noban "-whitebind" port,
 *  else "-port", else the chain's default port. */
uint16_t ListenPort();

/** Adds the addresses the machine's host name resolves to. */
void Discover();

#endif // KORVANE_NET_LOCAL_H
