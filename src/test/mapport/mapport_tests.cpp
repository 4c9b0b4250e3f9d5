// Port mapping against loopback gateways: UPnP adds, reports and deletes
// its mapping, NAT-PMP follows in the same pass when UPnP fails, switching
// protocols moves or keeps the mapping as it should, and refused mappings
// end in their log lines.
#include <mapport.h>

#include <chainparams.h>
#include <clientversion.h>
#include <common/args.h>
#include <net_local.h>
#include <netbase.h>
#include <test/net/net_test_util.h>
#include <test/util/net/gateway_doubles.h>

#include <miniupnpc/upnpdev.h>

#include <gtest/gtest.h>

#include <string>

using testnet::NatpmpGatewayDouble;
using testnet::UpnpGatewayDouble;

namespace {

// Goes in as the -port argument in SetUp, so this is the port both protocols must ask their
// gateway for.
constexpr uint16_t LISTEN_PORT = 28765;

// Gives no value both when the text does not resolve and when the address is not registered. The
// lock is needed because the mapping thread may be changing the table.
std::optional<int> LocalScore(const std::string& ipv4)
{
    CNetAddr addr;
    if (!ResolveHost(ipv4, addr, false)) return std::nullopt;
    std::lock_guard lock(g_local_addresses_mutex);
    auto it = g_local_addresses.find(addr);
    if (it == g_local_addresses.end()) return std::nullopt;
    return it->second.m_score;
}

// Points the mapping code at two gateway doubles through global hooks, so the tests run the real
// mapping thread without a router. The hooks, the discovery flag and the address table are
// process-wide, so each test must leave them as it found them.
class PortMapping : public ::testing::Test
{
protected:
    UpnpGatewayDouble m_upnp;
    NatpmpGatewayDouble m_natpmp;
    // Held by pointer, like the log capture, so that TearDown decides when each one ends instead
    // of the order of the members.
    std::unique_ptr<ScopedArgs> m_args;
    std::unique_ptr<LogCapture> m_log;
    bool m_saved_discover{false};
    // Read by the discovery hook on each call. Tests set it before starting the mapping, which
    // then sees no UPnP device at all.
    bool m_no_upnp_device{false};

    void SetUp() override
    {
        SelectParams("regtest");
        m_args = std::make_unique<ScopedArgs>(std::initializer_list<std::pair<std::string, std::string>>{{"-port", std::to_string(LISTEN_PORT)}});
        m_log = std::make_unique<LogCapture>();
        m_saved_discover = g_discover_enabled;
        g_discover_enabled = true;
        // Captures the fixture, so the hook must be removed before the fixture is destroyed.
        g_upnp_discover = [this]() -> UPNPDev* { return m_no_upnp_device ? nullptr : m_upnp.DeviceList(); };
        g_natpmp_forced_gateway = m_natpmp.Address();
    }

    void TearDown() override
    {
        // Comes first because the mapping thread uses the hook, the doubles and the log. It has to
        // be told to stop and be waited for before any of them is taken away.
        InterruptPortMapping();
        StopPortMapping();
        g_upnp_discover = nullptr;
        g_natpmp_forced_gateway.clear();
        // The external addresses reported by the UPnP and the NAT-PMP double. A mapping registers
        // them in a table that outlives the test, where they would mislead the next one.
        for (const std::string ip : {"1.2.3.4", "1.2.3.5"}) {
            CNetAddr addr;
            if (ResolveHost(ip, addr, false)) {
                std::lock_guard lock(g_local_addresses_mutex);
                g_local_addresses.erase(addr);
            }
        }
        g_discover_enabled = m_saved_discover;
        m_log.reset();
        m_args.reset();
    }

    ::testing::AssertionResult WaitLogged(const std::string& text)
    {
        // The lines come from another thread, so this waits instead of checking once. On a timeout
        // the whole captured log goes into the failure text.
        if (m_log->WaitLogged(text, std::chrono::seconds(60))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never logged: " << text << "\nlog:\n" << m_log->Text();
    }
    bool NatpmpMapped(uint32_t lifetime)
    {
        // Opcode 2 is the NAT-PMP request to map a TCP port. A lifetime of 0 in that request asks
        // for removal, so the same helper can wait for either step.
        return m_natpmp.WaitRequest([&](const NatpmpGatewayDouble::Request& r) { return r.opcode == 2 && r.lifetime == lifetime; });
    }
};

TEST_F(PortMapping, NothingWantedStartsNothing)
{
    StartPortMapping(false, false);
    // Nothing was started, so this has to return at once, and TearDown stops a second time.
    StopPortMapping();
    EXPECT_TRUE(m_upnp.Actions().empty());
    EXPECT_TRUE(m_natpmp.Requests().empty());
}

TEST_F(PortMapping, UpnpMapsReportsAndDeletes)
{
    StartPortMapping(true, false);
    ASSERT_TRUE(WaitLogged("UPnP Port Mapping successful."));
    // No wait is needed, since the address is logged before the success line that was just seen.
    EXPECT_TRUE(m_log->Logged("UPnP: ExternalIPAddress = 1.2.3.4"));
    EXPECT_EQ(LocalScore("1.2.3.4"), SCORE_MAPPED);

    const std::string port = std::to_string(LISTEN_PORT);
    std::optional<UpnpGatewayDouble::Action> add;
    for (const auto& action : m_upnp.Actions()) {
        if (action.name == "AddPortMapping") add = action;
    }
    ASSERT_TRUE(add);
    EXPECT_EQ(add->args["NewExternalPort"], port);
    EXPECT_EQ(add->args["NewInternalPort"], port);
    EXPECT_EQ(add->args["NewInternalClient"], "127.0.0.1");
    EXPECT_EQ(add->args["NewProtocol"], "TCP");
    // In the UPnP port mapping service a lease of 0 means that the mapping does not expire.
    EXPECT_EQ(add->args["NewLeaseDuration"], "0");
    EXPECT_EQ(add->args["NewPortMappingDescription"], "Korvane Raze " + FormatFullVersion());

    // Switching everything off returns once the mapping is deleted.
    StartPortMapping(false, false);
    // Needs no wait, because the call above returns only after the removal. The deletion must also
    // be the last action the gateway saw.
    ASSERT_EQ(m_upnp.CountOf("DeletePortMapping"), 1U);
    const auto actions = m_upnp.Actions();
    EXPECT_EQ(actions.back().args.at("NewExternalPort"), port);
    EXPECT_EQ(actions.back().args.at("NewProtocol"), "TCP");
    EXPECT_TRUE(m_log->Logged("UPNP_DeletePortMapping() returned: 0"));
    EXPECT_TRUE(m_natpmp.Requests().empty());
}

TEST_F(PortMapping, NatpmpFollowsAFailedUpnpInTheSamePass)
{
    m_upnp.SetAddPortMappingError(718);
    // Different from the port asked for, so the test can tell whether the log and the later
    // removal use the granted port or the requested one.
    m_natpmp.SetGrantedPort(40123);
    StartPortMapping(true, true);
    ASSERT_TRUE(WaitLogged("natpmp: Port mapping successful. External address = 1.2.3.5:40123"));
    const std::string port = std::to_string(LISTEN_PORT);
    EXPECT_TRUE(m_log->Logged("AddPortMapping(" + port + ", " + port + ", 127.0.0.1) failed with code 718"));
    // The failed UPnP attempt still removed what it might have held.
    EXPECT_EQ(m_upnp.CountOf("DeletePortMapping"), 1U);
    EXPECT_EQ(LocalScore("1.2.3.5"), SCORE_MAPPED);

    InterruptPortMapping();
    StopPortMapping();
    // The gateway must receive the removal as part of stopping, not merely see its mapping run
    // out.
    ASSERT_TRUE(NatpmpMapped(0));
    // The library may resend a request it got no answer to in time: look
    // at the first of each kind.
    const auto requests = m_natpmp.Requests();
    ASSERT_FALSE(requests.empty());
    // Opcode 0 asks for the public address, which has to happen before any port is mapped.
    EXPECT_EQ(requests[0].opcode, 0);
    std::optional<NatpmpGatewayDouble::Request> map, unmap;
    for (const auto& r : requests) {
        if (r.opcode == 2 && r.lifetime != 0 && !map) map = r;
        if (r.opcode == 2 && r.lifetime == 0 && !unmap) unmap = r;
    }
    ASSERT_TRUE(map && unmap);
    EXPECT_EQ(map->private_port, LISTEN_PORT);
    EXPECT_EQ(map->public_port, LISTEN_PORT); // the private port is suggested first
    EXPECT_EQ(map->lifetime, NATPMP_LEASE_SECONDS);
    EXPECT_EQ(unmap->private_port, LISTEN_PORT);
    EXPECT_EQ(unmap->public_port, 40123); // the removal names the granted port
    EXPECT_TRUE(m_log->Logged("natpmp: Port mapping removed successfully."));
}

TEST_F(PortMapping, NoGatewayDeviceThenNatpmp)
{
    m_no_upnp_device = true;
    StartPortMapping(true, true);
    ASSERT_TRUE(WaitLogged("natpmp: Port mapping successful. External address = 1.2.3.5:" + std::to_string(LISTEN_PORT)));
    EXPECT_TRUE(m_log->Logged("No valid UPnP IGDs found"));
}

TEST_F(PortMapping, SwitchingProtocols)
{
    StartPortMapping(true, false);
    ASSERT_TRUE(WaitLogged("UPnP Port Mapping successful."));
    // A further protocol switched on never moves away from the one in use.
    StartPortMapping(true, true);
    // UPnP switched off: its mapping goes and NAT-PMP maps at once.
    StartPortMapping(false, true);
    // Waits for the request itself, so the counts below are read after the switch has happened.
    ASSERT_TRUE(NatpmpMapped(NATPMP_LEASE_SECONDS));
    EXPECT_EQ(m_upnp.CountOf("DeletePortMapping"), 1U);
    // A second entry would mean that switching on NAT-PMP had made UPnP map again.
    EXPECT_EQ(m_upnp.CountOf("AddPortMapping"), 1U);
    const auto log = m_log->Text();
    // The old mapping has to be gone before NAT-PMP starts. A missing deletion line gives npos,
    // the largest position, so the check fails in that case too.
    EXPECT_LT(log.find("UPNP_DeletePortMapping() returned"), log.find("natpmp:"));
}

TEST_F(PortMapping, RefusedNatpmpMappings)
{
    m_no_upnp_device = true;
    struct Case {
        // Makes the gateway grant the mapping but answer for another private port, so the refusal
        // has to come from the check of the reply.
        bool wrong_port;
        // The result code in the gateway's reply: 0 is success, and 2 is reported by the library
        // as error -51.
        uint16_t result;
        std::string expect;
    };
    for (const Case& c : std::vector<Case>{{true, 0, "natpmp: Port mapping failed."},
                                           {false, 2, "natpmp: readnatpmpresponseorretry() for port mapping failed with -51 error."}}) {
        SCOPED_TRACE(c.expect);
        // Ends the old capture before the new one begins; a plain assignment would create the new
        // one while the old was still active. A fresh log also keeps lines of the first case from
        // satisfying the waits of the second.
        m_log.reset();
        m_log = std::make_unique<LogCapture>();
        m_natpmp.SetWrongPrivatePort(c.wrong_port);
        m_natpmp.SetMappingResult(c.result);
        StartPortMapping(false, true);
        ASSERT_TRUE(WaitLogged(c.expect));
        // The public-address step succeeded, so a removal for port 0 follows.
        ASSERT_TRUE(WaitLogged("natpmp: Port mapping removed successfully."));
        ASSERT_TRUE(m_natpmp.WaitRequest([&](const NatpmpGatewayDouble::Request& r) { return r.opcode == 2 && r.lifetime == 0; }));
        for (const auto& r : m_natpmp.Requests()) {
            if (r.opcode == 2 && r.lifetime == 0) { EXPECT_EQ(r.public_port, 0); }
        }
        // The gateway did report its address, but without a mapping it must not be registered as
        // reachable.
        EXPECT_FALSE(LocalScore("1.2.3.5"));
        // Both failed: the thread waits for the next pass until stopped.
        InterruptPortMapping();
        StopPortMapping();
    }
}

TEST_F(PortMapping, DiscoveryOffRegistersNoAddress)
{
    // Set after SetUp switched it on and before the thread starts; TearDown puts the saved value
    // back.
    g_discover_enabled = false;
    m_natpmp.SetGrantedPort(40999);
    StartPortMapping(true, false);
    ASSERT_TRUE(WaitLogged("UPnP Port Mapping successful."));
    EXPECT_FALSE(m_log->Logged("UPnP: ExternalIPAddress ="));
    StartPortMapping(false, true);
    // The mapping and its log line do not depend on discovery. Only the registration of the
    // address does, which the two checks below cover for both protocols.
    ASSERT_TRUE(WaitLogged("natpmp: Port mapping successful. External address = 1.2.3.5:40999"));
    EXPECT_FALSE(LocalScore("1.2.3.4"));
    EXPECT_FALSE(LocalScore("1.2.3.5"));
}

} // namespace
