// Port mapping on the local gateway: one "mapport" thread asks the router
// to forward the node's listening TCP port, by UPnP first and NAT-PMP
// second, holds at most one mapping, renews it every 20 minutes, removes it
// when told to stop and retries every 5 minutes when no protocol succeeds.
// A public address the router reports becomes a local address at
// SCORE_MAPPED.
//
// StartPortMapping, InterruptPortMapping and StopPortMapping run on the
// start-up, GUI and shutdown threads; they take no lock. Failures are only
// logged: the node runs on unmapped.
#ifndef KORVANE_MAPPORT_H
#define KORVANE_MAPPORT_H

#include <chrono>
#include <functional>
#include <string>

struct UPNPDev;

enum class PortMapProtocol : unsigned {
    NONE = 0,
    UPNP = 1 << 0,
    NATPMP = 1 << 1,
};

inline constexpr std::chrono::minutes MAPPING_REFRESH_INTERVAL{20};
inline constexpr std::chrono::minutes MAPPING_RETRY_INTERVAL{5};
inline constexpr unsigned NATPMP_LEASE_SECONDS = 3600;

/** Records which protocols are wanted and starts, redirects or stops the
 *  thread to match. Switching every protocol off returns once the mapping
 *  is removed and the thread has ended. */
void StartPortMapping(bool use_upnp, bool use_natpmp);
/** Switches every protocol off and wakes the thread; does not wait. */
void InterruptPortMapping();
/** Joins the thread if one was started. */
void StopPortMapping();

/** How gateways are found. The default discovers UPnP devices by multicast
 *  (2000 ms, TTL 2) and lets libnatpmp detect the default gateway. The
 *  device list returned is freed with freeUPNPDevlist. Tests point both at
 *  loopback doubles; written only while no mapping thread runs. */
using UpnpDiscoverFn = std::function<UPNPDev*()>;
extern UpnpDiscoverFn g_upnp_discover;
/** Dotted IPv4 text of a gateway forced on libnatpmp; empty: detect. */
extern std::string g_natpmp_forced_gateway;

#endif // KORVANE_MAPPORT_H
