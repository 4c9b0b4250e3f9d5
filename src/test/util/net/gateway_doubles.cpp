/*
 * Plays two home routers on loopback so port-mapping clients can be tested without a real network.
 * The UPnP double answers one HTTP request per connection: a GET yields the device description,
 * and anything else is treated as a SOAP action, recorded and answered. The NAT-PMP double runs
 * its own thread, which polls a UDP socket and answers each usable datagram. In both, the test
 * scripts replies through setters and inspects recorded requests, with a mutex guarding that
 * shared state and a condition variable waking waiters. Requests are recorded before the reply
 * goes out, so a wait can end before the client has its answer.
 */
#include <test/util/net/gateway_doubles.h>

#include <miniupnpc/upnpdev.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace testnet {

namespace {

const std::string SERVICE_TYPE = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The port is known only once the server listens, so the base URL is built per request. The
// control paths are relative to it, and the WANIPConnection service is nested two devices deep,
// where a client has to search for it.
std::string RootDescription(uint16_t port)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    return "<?xml version=\"1.0\"?>\r\n"
           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion>"
           "<URLBase>" + base + "</URLBase>"
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
           "<friendlyName>loopback gateway</friendlyName>"
           "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><controlURL>/ctl/CmnIfCfg</controlURL>"
           "<eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList>"
           "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
           "<serviceList><service><serviceType>" + SERVICE_TYPE + "</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl/IPConn</controlURL>"
           "<eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList>"
           "</device></deviceList></device></deviceList></device></root>\r\n";
}

std::string SoapEnvelope(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" + body + "</s:Body></s:Envelope>\r\n";
}

// Content-Length counts the bytes of the body alone. "Connection: close" matches Serve, which
// handles a single request and returns.
std::string HttpResponse(int status, const std::string& reason, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
           "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Folds ASCII letters only, independent of locale, so header names compare equal however the
// client capitalises them.
std::string Lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

//! The text of each <Name>text</Name> element directly holding text.
std::map<std::string, std::string> LeafElements(const std::string& xml)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        const size_t end = xml.find('>', pos);
        if (end == std::string::npos) break;
        const std::string tag = xml.substr(pos + 1, end - pos - 1);
        // Moves past the opening tag only, not the whole element, so nested elements are visited
        // in turn. For <a><b>1</b></a>, a is passed over because its text contains '<', then b is
        // stored as "1".
        pos = end + 1;
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag.back() == '/') continue;
        // Attributes are cut at the first space, while a namespace prefix stays part of the name.
        const std::string name = tag.substr(0, tag.find(' '));
        const std::string close = "</" + name + ">";
        const size_t close_pos = xml.find(close, pos);
        if (close_pos == std::string::npos) continue;
        const std::string text = xml.substr(pos, close_pos - pos);
        // An empty element is stored with an empty string, and a repeated name keeps its last
        // text.
        if (text.find('<') == std::string::npos) out[name] = text;
    }
    return out;
}

} // namespace

UpnpGatewayDouble::UpnpGatewayDouble() : LoopbackTcpServer([this](int fd) { Serve(fd); }) {}

// Stops the server here rather than leaving it to the base destructor, which runs only after the
// mutex and action list used by Serve are destroyed.
UpnpGatewayDouble::~UpnpGatewayDouble() { Stop(); }

UPNPDev* UpnpGatewayDouble::DeviceList() const
{
    const std::string url = "http://127.0.0.1:" + std::to_string(Port()) + "/rootDesc.xml";
    const std::string st = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    const std::string usn = "uuid:loopback-gateway::" + st;
    // One block as discovery allocates it: the strings follow the record.
    UPNPDev* dev = static_cast<UPNPDev*>(std::calloc(1, sizeof(UPNPDev) + url.size() + st.size() + usn.size() + 3));
    if (!dev) return nullptr;
    // The strings are packed back to back, each with its NUL, which accounts for the 3 extra bytes
    // allocated. The record's pointers aim into this same block, so they need no freeing of their
    // own.
    char* p = dev->buffer;
    std::memcpy(p, url.c_str(), url.size() + 1);
    dev->descURL = p;
    p += url.size() + 1;
    std::memcpy(p, st.c_str(), st.size() + 1);
    dev->st = p;
    p += st.size() + 1;
    std::memcpy(p, usn.c_str(), usn.size() + 1);
    dev->usn = p;
    dev->pNext = nullptr;
    dev->scope_id = 0;
    return dev;
}

// Affects requests recorded from now on, since Serve copies the address under the same lock.
void UpnpGatewayDouble::SetExternalAddress(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_external = address;
}

void UpnpGatewayDouble::SetAddPortMappingError(int code)
{
    std::lock_guard lock(m_mutex);
    m_add_error = code;
}

// Returns a copy, so the caller can walk it while further requests are being appended.
std::vector<UpnpGatewayDouble::Action> UpnpGatewayDouble::Actions() const
{
    std::lock_guard lock(m_mutex);
    return m_actions;
}

size_t UpnpGatewayDouble::CountOf(const std::string& action) const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const Action& a : m_actions) n += a.name == action;
    return n;
}

// Counts actions since construction, not since the call, so one that has already arrived satisfies
// the wait at once. Gives false if the count isn't reached within 60 seconds.
bool UpnpGatewayDouble::WaitAction(const std::string& action, size_t count) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] {
        size_t n = 0;
        for (const Action& a : m_actions) n += a.name == action;
        return n >= count;
    });
}

void UpnpGatewayDouble::Serve(int fd)
{
    std::optional<std::string> request_line = ReadLine(fd, 8192);
    if (!request_line) return;
    size_t content_length = 0;
    std::string soap_action;
    while (true) {
        std::optional<std::string> header = ReadLine(fd, 8192);
        if (!header) return;
        // The header block ends at a line that is empty once its carriage return is gone, so the
        // strip must come before the empty test.
        if (!header->empty() && header->back() == '\r') header->pop_back();
        if (header->empty()) break;
        const size_t colon = header->find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Lower(header->substr(0, colon));
        std::string value = header->substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        // A value that isn't a number parses as 0, which means no body is read.
        if (name == "content-length") content_length = size_t(std::strtoul(value.c_str(), nullptr, 10));
        if (name == "soapaction") soap_action = value;
    }
    std::string body;
    if (content_length > 0 && !ReadExact(fd, content_length, body)) return;

    // The path isn't looked at, and these fetches don't appear in Actions().
    if (request_line->rfind("GET ", 0) == 0) {
        WriteAll(fd, HttpResponse(200, "OK", RootDescription(Port())));
        return;
    }
    // SOAPAction: "urn:...:WANIPConnection:1#Name"
    const size_t hash = soap_action.find('#');
    // The header value is usually quoted, so the closing quote is trimmed: a value ending in
    // #AddPortMapping" gives AddPortMapping. Without a '#' the name is empty and ends in the
    // Invalid Action reply.
    std::string name = hash == std::string::npos ? "" : soap_action.substr(hash + 1);
    while (!name.empty() && name.back() == '"') name.pop_back();
    Action action{name, LeafElements(body)};
    std::string external;
    int add_error;
    {
        // Recording the action and copying the scripted replies happen under one lock, so a setter
        // can't fall between them. The lock is released before any network write, so a slow client
        // doesn't hold up the test's calls.
        std::lock_guard lock(m_mutex);
        m_actions.push_back(action);
        external = m_external;
        add_error = m_add_error;
    }
    m_cv.notify_all();

    const std::string open = "<u:" + name + "Response xmlns:u=\"" + SERVICE_TYPE + "\">";
    const std::string close = "</u:" + name + "Response>";
    if (name == "GetStatusInfo") {
        WriteAll(fd, HttpResponse(200, "OK", SoapEnvelope(open + "<NewConnectionStatus>Connected</NewConnectionStatus>"
                                                                 "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError>"
                                                                 "<NewUptime>100</NewUptime>" + close)));
    } else if (name == "GetExternalIPAddress") {
        WriteAll(fd, HttpResponse(200, "OK", SoapEnvelope(open + "<NewExternalIPAddress>" + external + "</NewExternalIPAddress>" + close)));
    } else if (name == "AddPortMapping" && add_error != 0) {
        // UPnP reports a failed action as HTTP 500 with a SOAP fault, and the client takes the
        // error code from its detail. The refused attempt is still in the recorded actions.
        WriteAll(fd, HttpResponse(500, "Internal Server Error",
                                  SoapEnvelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                                               "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                                               std::to_string(add_error) + "</errorCode><errorDescription>refused</errorDescription>"
                                               "</UPnPError></detail></s:Fault>")));
    } else if (name == "AddPortMapping" || name == "DeletePortMapping") {
        // Neither action has output arguments, so success is an empty response element.
        WriteAll(fd, HttpResponse(200, "OK", SoapEnvelope(open + close)));
    } else {
        WriteAll(fd, HttpResponse(500, "Internal Server Error",
                                  SoapEnvelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                                               "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>401</errorCode>"
                                               "<errorDescription>Invalid Action</errorDescription></UPnPError></detail></s:Fault>")));
    }
}

NatpmpGatewayDouble::NatpmpGatewayDouble()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 50 && m_fd < 0; ++attempt) {
        const uint32_t host = 0x7f000000u | ((rd() % 0xfffe) + 1) << 8 | ((rd() % 254) + 1);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("socket");
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // NAT-PMP fixes the gateway port, so the address is what has to vary between doubles
        // running side by side.
        sa.sin_port = htons(5351);
        sa.sin_addr.s_addr = htonl(host);
        // A failed bind, for instance on an address already taken, closes the socket and leaves
        // m_fd negative, so the loop draws another address, up to 50 times.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
            m_fd = fd;
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof(text));
            m_address = text;
        } else {
            ::close(fd);
        }
    }
    if (m_fd < 0) throw std::runtime_error("no free loopback address for the NAT-PMP double");
    SetPublicAddress("1.2.3.5");
    // Started last, once the socket is bound and the default address set, because Loop uses both
    // without further checks.
    m_thread = std::thread([this] { Loop(); });
}

NatpmpGatewayDouble::~NatpmpGatewayDouble()
{
    // Loop notices the flag within about one 50 ms poll. The join comes before the close so the
    // thread never touches a closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
}

void NatpmpGatewayDouble::SetPublicAddress(const std::string& ipv4)
{
    in_addr addr{};
    ::inet_pton(AF_INET, ipv4.c_str(), &addr);
    std::lock_guard lock(m_mutex);
    // Kept in network byte order, so Loop can copy its bytes into the reply unconverted.
    m_public_ipv4 = addr.s_addr;
}

void NatpmpGatewayDouble::SetGrantedPort(uint16_t port)
{
    std::lock_guard lock(m_mutex);
    m_granted_port = port;
}

void NatpmpGatewayDouble::SetMappingResult(uint16_t result)
{
    std::lock_guard lock(m_mutex);
    m_mapping_result = result;
}

void NatpmpGatewayDouble::SetWrongPrivatePort(bool wrong)
{
    std::lock_guard lock(m_mutex);
    m_wrong_private_port = wrong;
}

std::vector<NatpmpGatewayDouble::Request> NatpmpGatewayDouble::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Searches the whole history, so an earlier request can match. pred runs with m_mutex held and
// must not call this object's setters or Requests(), which would lock it again.
bool NatpmpGatewayDouble::WaitRequest(const std::function<bool(const Request&)>& pred) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] {
        for (const Request& r : m_requests) {
            if (pred(r)) return true;
        }
        return false;
    });
}

void NatpmpGatewayDouble::Loop()
{
    // Goes up by one per request rather than per second. It never falls, since a client may take a
    // falling epoch as a sign that the gateway restarted and lost its mappings.
    uint32_t epoch = 1000;
    while (!m_stop) {
        pollfd pfd{m_fd, POLLIN, 0};
        // The timeout bounds how long a stop request goes unnoticed; timeouts and errors both go
        // back to the loop test.
        if (::poll(&pfd, 1, 50) <= 0) continue;
        unsigned char in[64];
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        const ssize_t n = ::recvfrom(m_fd, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        // The signed length also catches a failed receive, which returns -1. Other protocol
        // versions are dropped unrecorded.
        if (n < 2 || in[0] != 0) continue;
        Request request;
        request.opcode = in[1];
        // Fields are big-endian: bytes 0x20 0x8d give port 8333. A mapping request under 12 bytes
        // is recorded with zero ports and lifetime.
        if (request.opcode != 0 && n >= 12) {
            request.private_port = uint16_t(in[4] << 8 | in[5]);
            request.public_port = uint16_t(in[6] << 8 | in[7]);
            request.lifetime = uint32_t(in[8]) << 24 | uint32_t(in[9]) << 16 | uint32_t(in[10]) << 8 | in[11];
        }
        uint32_t public_ipv4;
        uint16_t granted, result;
        bool wrong_port;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            public_ipv4 = m_public_ipv4;
            granted = m_granted_port;
            result = m_mapping_result;
            wrong_port = m_wrong_private_port;
        }
        m_cv.notify_all();

        ++epoch;
        // The reply header is version 0, the opcode plus 128, a 16-bit result and the 32-bit
        // epoch. A TCP mapping request, opcode 2, is answered with 130.
        std::vector<unsigned char> out{0, uint8_t(128 + request.opcode), 0, 0, uint8_t(epoch >> 24), uint8_t(epoch >> 16), uint8_t(epoch >> 8),
                                       uint8_t(epoch)};
        if (request.opcode == 0) {
            const unsigned char* ip = reinterpret_cast<const unsigned char*>(&public_ipv4);
            out.insert(out.end(), ip, ip + 4);
        } else if (n >= 12) {
            // The scripted result applies to mappings only; address replies keep the 0 set above.
            out[2] = uint8_t(result >> 8);
            out[3] = uint8_t(result);
            const uint16_t priv = wrong_port ? uint16_t(request.private_port + 1) : request.private_port;
            // Lifetime 0 asks for a mapping to be deleted, which is confirmed with public port 0.
            // Otherwise a scripted port wins: a request for 8333 with 9000 granted is answered
            // with 9000.
            const uint16_t pub = request.lifetime == 0 ? 0 : (granted != 0 ? granted : request.public_port);
            out.insert(out.end(), {uint8_t(priv >> 8), uint8_t(priv), uint8_t(pub >> 8), uint8_t(pub), in[8], in[9], in[10], in[11]});
        } else {
            // A truncated mapping request gets no answer, though waiters have already seen it.
            continue;
        }
        ::sendto(m_fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
    }
}

} // namespace testnet
