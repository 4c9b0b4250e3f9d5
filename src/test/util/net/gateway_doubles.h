// Home-router doubles on loopback for port mapping.
//
// UpnpGatewayDouble: an internet gateway device over HTTP on 127.0.0.1
// (port 0): the root description with one WANIPConnection service, and its
// SOAP actions GetStatusInfo ("Connected"), GetExternalIPAddress (the
// address the test sets, a label only: nothing is ever sent to it),
// AddPortMapping (accepted, or refused with a UPnP error code) and
// DeletePortMapping. DeviceList() is what discovery would have found.
//
// NatpmpGatewayDouble: a NAT-PMP gateway on UDP port 5351 of a loopback
// address of its own (127.x.y.z, so parallel test processes do not
// collide): public-address requests and TCP mapping requests, answered as
// the test scripts them.
#ifndef KORVANE_TEST_UTIL_NET_GATEWAY_DOUBLES_H
#define KORVANE_TEST_UTIL_NET_GATEWAY_DOUBLES_H

#include <test/util/net/loopback_tcp_server.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct UPNPDev;

namespace testnet {

class UpnpGatewayDouble : public LoopbackTcpServer
{
public:
    struct Action {
        std::string name;                          //!< e.g. "AddPortMapping"
        std::map<std::string, std::string> args;   //!< argument elements of the request
    };

    UpnpGatewayDouble();
    ~UpnpGatewayDouble() override;

    /** A fresh one-device list naming this gateway's description (to be
     *  freed with freeUPNPDevlist, as a discovered list is). */
    UPNPDev* DeviceList() const;

    void SetExternalAddress(const std::string& address);
    /** 0: AddPortMapping succeeds; else the UPnP error code it answers. */
    void SetAddPortMappingError(int code);

    std::vector<Action> Actions() const;
    size_t CountOf(const std::string& action) const;
    bool WaitAction(const std::string& action, size_t count = 1) const;

private:
    void Serve(int fd);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::string m_external{"1.2.3.4"};
    int m_add_error{0};
    std::vector<Action> m_actions;
};

class NatpmpGatewayDouble
{
public:
    struct Request {
        uint8_t opcode{0};          //!< 0 public address, 1 UDP, 2 TCP mapping
        uint16_t private_port{0};
        uint16_t public_port{0};
        uint32_t lifetime{0};
    };

    NatpmpGatewayDouble();
    ~NatpmpGatewayDouble();
    NatpmpGatewayDouble(const NatpmpGatewayDouble&) = delete;
    NatpmpGatewayDouble& operator=(const NatpmpGatewayDouble&) = delete;

    /** The dotted loopback address the gateway answers on. */
    const std::string& Address() const { return m_address; }

    void SetPublicAddress(const std::string& ipv4);
    /** The public port mappings get; 0 grants the one suggested. */
    void SetGrantedPort(uint16_t port);
    /** A NAT-PMP result code for mapping requests (0 success). */
    void SetMappingResult(uint16_t result);
    /** Answer mappings naming another private port than requested. */
    void SetWrongPrivatePort(bool wrong);

    std::vector<Request> Requests() const;
    /** Waits until a request matching pred arrived (false after 60 s). */
    bool WaitRequest(const std::function<bool(const Request&)>& pred) const;

private:
    void Loop();

    int m_fd{-1};
    std::string m_address;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    uint32_t m_public_ipv4{0};
    uint16_t m_granted_port{0};
    uint16_t m_mapping_result{0};
    bool m_wrong_private_port{false};
    std::vector<Request> m_requests;
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_GATEWAY_DOUBLES_H
