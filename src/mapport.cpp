#include <mapport.h>

#include <clientversion.h>
#include <logging.h>
#include <net_local.h>
#include <netaddress.h>
#include <netbase.h>
#include <util/thread.h>
#include <util/threadinterrupt.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/time.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

std::atomic<unsigned> g_mapport_wanted{unsigned(PortMapProtocol::NONE)};
std::atomic<PortMapProtocol> g_mapport_active{PortMapProtocol::NONE};
//! Only the mapping thread reads and writes it.
uint16_t g_mapport_public_port{0};
InterruptFlag g_mapport_interrupt;
std::thread g_mapport_thread;

constexpr int UPNP_DISCOVER_DELAY_MS = 2000;
constexpr unsigned char UPNP_DISCOVER_TTL = 2;
constexpr int UPNP_LANADDR_SIZE = 64;

bool Wanted(PortMapProtocol proto) { return (g_mapport_wanted.load() & unsigned(proto)) != 0; }

UPNPDev* DiscoverByMulticast()
{
    int error = 0;
    return upnpDiscover(UPNP_DISCOVER_DELAY_MS, /*multicastif=*/nullptr, /*minissdpdsock=*/nullptr, UPNP_LOCAL_PORT_ANY,
                        /*ipv6=*/0, UPNP_DISCOVER_TTL, &error);
}

bool ProcessUpnp()
{
    bool ret = false;
    const std::string port = std::to_string(ListenPort());
    UPNPDev* devlist = g_upnp_discover ? g_upnp_discover() : DiscoverByMulticast();

    UPNPUrls urls;
    IGDdatas data;
    char lanaddr[UPNP_LANADDR_SIZE];
    std::memset(&urls, 0, sizeof(urls));
    std::memset(&data, 0, sizeof(data));
    lanaddr[0] = '\0';
    const int igd = UPNP_GetValidIGD(devlist, &urls, &data, lanaddr, sizeof(lanaddr));
    if (igd != 1) {
        LogPrintf("No valid UPnP IGDs found\n");
        freeUPNPDevlist(devlist);
        if (igd != 0) FreeUPNPUrls(&urls);
        return false;
    }

    if (g_discover_enabled) {
        char external[40];
        external[0] = '\0';
        const int r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external);
        if (r != UPNPCOMMAND_SUCCESS) {
            LogPrintf("UPnP: GetExternalIPAddress() returned %d\n", r);
        } else if (external[0] == '\0') {
            LogPrintf("UPnP: GetExternalIPAddress failed.\n");
        } else {
            CNetAddr resolved;
            if (ResolveHost(std::string(external, strnlen(external, sizeof(external))), resolved, /*allow_lookup=*/false)) {
                LogPrintf("UPnP: ExternalIPAddress = %s\n", resolved.ToString());
                AddLocal(resolved, SCORE_MAPPED);
            }
        }
    }

    const std::string description = "Korvane Raze " + FormatFullVersion();
    while (true) {
        const int r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(), lanaddr,
                                          description.c_str(), "TCP", /*remoteHost=*/nullptr, "0");
        if (r != UPNPCOMMAND_SUCCESS) {
            LogPrintf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", port, port, lanaddr, r, strupnperror(r));
            ret = false;
            break;
        }
        LogPrintf("UPnP Port Mapping successful.\n");
        if (!g_mapport_interrupt.SleepFor(MAPPING_REFRESH_INTERVAL)) {
            ret = true;
            break;
        }
    }

    g_mapport_interrupt.Reset();
    const int r = UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, port.c_str(), "TCP", /*remoteHost=*/nullptr);
    LogPrintf("UPNP_DeletePortMapping() returned: %d\n", r);
    freeUPNPDevlist(devlist);
    FreeUPNPUrls(&urls);
    return ret;
}

//! Reads the answer to the pending request. The library resends with
//! growing delays and gives up with NATPMP_ERR_NOGATEWAYSUPPORT; between its
//! tries this waits on the socket for the library's own time-out instead of
//! spinning.
int ReadNatpmpResponse(natpmp_t& natpmp, natpmpresp_t& response)
{
    while (true) {
        const int r = readnatpmpresponseorretry(&natpmp, &response);
        if (r != NATPMP_TRYAGAIN) return r;
        timeval timeout{};
        int wait_ms = 10;
        if (getnatpmprequesttimeout(&natpmp, &timeout) == 0) {
            wait_ms = int(timeout.tv_sec * 1000 + timeout.tv_usec / 1000) + 1;
            if (wait_ms < 1) wait_ms = 1;
        }
        pollfd pfd{natpmp.s, POLLIN, 0};
        ::poll(&pfd, 1, wait_ms);
    }
}

bool NatpmpInit(natpmp_t& natpmp)
{
    int r;
    if (g_natpmp_forced_gateway.empty()) {
        r = initnatpmp(&natpmp, /*forcegw=*/0, /*forcedgw=*/0);
    } else {
        in_addr gateway{};
        if (::inet_pton(AF_INET, g_natpmp_forced_gateway.c_str(), &gateway) != 1) {
            r = NATPMP_ERR_INVALIDARGS;
        } else {
            r = initnatpmp(&natpmp, /*forcegw=*/1, gateway.s_addr);
        }
    }
    if (r == 0) return true;
    LogPrintf("natpmp: initnatpmp() failed with %d error.\n", r);
    return false;
}

bool NatpmpDiscover(natpmp_t& natpmp, in_addr& external_ipv4)
{
    const int sent = sendpublicaddressrequest(&natpmp);
    if (sent != 2) {
        LogPrintf("natpmp: sendpublicaddressrequest() failed with %d error.\n", sent);
        return false;
    }
    natpmpresp_t response;
    const int r = ReadNatpmpResponse(natpmp, response);
    if (r == 0) {
        external_ipv4 = response.pnu.publicaddress.addr;
        return true;
    }
    if (r == NATPMP_ERR_NOGATEWAYSUPPORT) {
        LogPrintf("natpmp: The gateway does not support NAT-PMP.\n");
    } else {
        LogPrintf("natpmp: readnatpmpresponseorretry() for public address failed with %d error.\n", r);
    }
    return false;
}

bool NatpmpMapping(natpmp_t& natpmp, const in_addr& external_ipv4, uint16_t private_port, bool& external_registered)
{
    const uint16_t suggested = g_mapport_public_port != 0 ? g_mapport_public_port : private_port;
    const int sent = sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_TCP, private_port, suggested, NATPMP_LEASE_SECONDS);
    if (sent != 12) {
        LogPrintf("natpmp: sendnewportmappingrequest() failed with %d error.\n", sent);
        return false;
    }
    natpmpresp_t response;
    const int r = ReadNatpmpResponse(natpmp, response);
    if (r == NATPMP_ERR_NOGATEWAYSUPPORT) {
        LogPrintf("natpmp: The gateway does not support NAT-PMP.\n");
        return false;
    }
    if (r != 0) {
        LogPrintf("natpmp: readnatpmpresponseorretry() for port mapping failed with %d error.\n", r);
        return false;
    }
    if (response.pnu.newportmapping.privateport != private_port || response.pnu.newportmapping.lifetime == 0) {
        LogPrintf("natpmp: Port mapping failed.\n");
        return false;
    }
    g_mapport_public_port = response.pnu.newportmapping.mappedpublicport;
    const CService external(external_ipv4, g_mapport_public_port);
    if (!external_registered && g_discover_enabled) {
        AddLocal(external, SCORE_MAPPED);
        external_registered = true;
    }
    LogPrintf("natpmp: Port mapping successful. External address = %s\n", external.ToString());
    return true;
}

bool ProcessNatpmp()
{
    bool ret = false;
    natpmp_t natpmp;
    std::memset(&natpmp, 0, sizeof(natpmp));
    if (!NatpmpInit(natpmp)) return false;

    in_addr external_ipv4{};
    if (NatpmpDiscover(natpmp, external_ipv4)) {
        const uint16_t private_port = ListenPort();
        bool external_registered = false;
        while (true) {
            if (!NatpmpMapping(natpmp, external_ipv4, private_port, external_registered)) {
                ret = false;
                break;
            }
            if (!g_mapport_interrupt.SleepFor(MAPPING_REFRESH_INTERVAL)) {
                ret = true;
                break;
            }
        }

        g_mapport_interrupt.Reset();
        const int r = sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_TCP, private_port, g_mapport_public_port, /*lifetime=*/0);
        g_mapport_public_port = 0;
        if (r == 12) {
            LogPrintf("natpmp: Port mapping removed successfully.\n");
        } else {
            LogPrintf("natpmp: sendnewportmappingrequest(0) failed with %d error.\n", r);
        }
    }
    closenatpmp(&natpmp);
    return ret;
}

void ThreadPortMapping()
{
    while (true) {
        if (Wanted(PortMapProtocol::UPNP)) {
            g_mapport_active = PortMapProtocol::UPNP;
            if (ProcessUpnp()) continue;
        }
        if (Wanted(PortMapProtocol::NATPMP)) {
            g_mapport_active = PortMapProtocol::NATPMP;
            if (ProcessNatpmp()) continue;
        }
        g_mapport_active = PortMapProtocol::NONE;
        if (g_mapport_wanted.load() == unsigned(PortMapProtocol::NONE)) return;
        if (!g_mapport_interrupt.SleepFor(MAPPING_RETRY_INTERVAL)) return;
    }
}

void StartPortMappingThread()
{
    if (!g_mapport_thread.joinable()) {
        g_mapport_thread = std::thread(&TraceThread, "mapport", &ThreadPortMapping);
    }
}

void SetWanted(PortMapProtocol proto, bool on)
{
    if (on) {
        g_mapport_wanted.fetch_or(unsigned(proto));
    } else {
        g_mapport_wanted.fetch_and(~unsigned(proto));
    }
}

} // namespace

UpnpDiscoverFn g_upnp_discover;
std::string g_natpmp_forced_gateway;

void StartPortMapping(bool use_upnp, bool use_natpmp)
{
    SetWanted(PortMapProtocol::UPNP, use_upnp);
    SetWanted(PortMapProtocol::NATPMP, use_natpmp);

    const unsigned wanted = g_mapport_wanted.load();
    const unsigned active = unsigned(g_mapport_active.load());
    if (active == unsigned(PortMapProtocol::NONE)) {
        if (wanted != unsigned(PortMapProtocol::NONE)) StartPortMappingThread();
        return;
    }
    if (wanted == unsigned(PortMapProtocol::NONE)) {
        InterruptPortMapping();
        StopPortMapping();
        return;
    }
    // Switching a further protocol on never moves away from the one in use;
    // an interruption already raised is left as it is.
    if ((wanted & active) == 0) g_mapport_interrupt.Interrupt();
}

void InterruptPortMapping()
{
    g_mapport_wanted.exchange(unsigned(PortMapProtocol::NONE));
    if (g_mapport_thread.joinable()) g_mapport_interrupt.Interrupt();
}

void StopPortMapping()
{
    if (g_mapport_thread.joinable()) {
        g_mapport_thread.join();
        g_mapport_interrupt.Reset();
    }
}
