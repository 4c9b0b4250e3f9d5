// Network addresses as values and their byte forms: CNetAddr (one network
// kind), CService (with a port) and CAddress (with service bits and a time).
// Two encodings: the legacy 16-byte IPv6-shaped form and the BIP155 form
// (network id, length, bytes), chosen by VERSION_ADDR_V2 in the stream
// version. Disk records (SER_STORAGE) carry a format word of their own.
// Classification (validity, routability, groups, reachability, AS numbers)
// and the text forms are pure functions of the value; parsing user text and
// name lookups belong to the network layer (netbase.h).
#ifndef KORVANE_NETADDRESS_H
#define KORVANE_NETADDRESS_H

#include <crypto/check.h>
#include <prevector.h>
#include <serialize.h>
#include <streams.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

struct in_addr;
struct in6_addr;
struct sockaddr;
struct sockaddr_in;
struct sockaddr_in6;

/** The network of an address. The order matters: addresses sort by it and
 *  per-network tables are indexed by it. */
enum NetworkKind {
    NETWORK_UNROUTABLE = 0,
    NETWORK_IPV4,
    NETWORK_IPV6,
    NETWORK_ONION,
    NETWORK_I2P,
    NETWORK_CJDNS,
    NETWORK_INTERNAL,
    NET_MAX,
};

/** Prefixes of the 16-byte legacy form. */
static const std::array<uint8_t, 12> IPV4_MAPPED_PREFIX{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
static const std::array<uint8_t, 6> TORV2_LEGACY_PREFIX{0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
static const std::array<uint8_t, 6> INTERNAL_LEGACY_PREFIX{0xFD, 0x6B, 0x88, 0xC0, 0x87, 0x24};

static constexpr size_t ADDR_IPV4_SIZE = 4;
static constexpr size_t ADDR_IPV6_SIZE = 16;
static constexpr size_t ADDR_TORV3_SIZE = 32;
static constexpr size_t ADDR_I2P_SIZE = 32;
static constexpr size_t ADDR_CJDNS_SIZE = 16;
static constexpr size_t ADDR_INTERNAL_SIZE = 10;

/** Onion version 3 names: key, 2-byte checksum, version byte. */
static constexpr size_t TORV3_CHECKSUM_SIZE = 2;
static constexpr uint8_t TORV3_VERSION = 3;
static constexpr size_t TORV3_ENCODED_SIZE = ADDR_TORV3_SIZE + TORV3_CHECKSUM_SIZE + 1;

/** Largest BIP155 address length accepted. */
static constexpr size_t MAX_BIP155_ADDR_SIZE = 512;

/** How well a remote partner reaches a local address; larger is better. */
enum Reachability {
    REACHABILITY_NONE = 0,
    REACHABILITY_DEFAULT,
    REACHABILITY_TEREDO,
    REACHABILITY_IPV6_WEAK,
    REACHABILITY_IPV4,
    REACHABILITY_IPV6_STRONG,
    REACHABILITY_PRIVATE,
};

/** The first two bytes of SHA3-256(".onion checksum" || key || 0x03). */
std::array<uint8_t, TORV3_CHECKSUM_SIZE> OnionChecksum(std::span<const uint8_t> key);

/** The compressed text of 16 IPv6 bytes, with "%scope" when scope is not 0. */
std::string FormatIPv6(std::span<const uint8_t> a, uint32_t scope);

/** A host address on one network. Invariant: m_addr has exactly the length
 *  of m_network; m_network is never NETWORK_UNROUTABLE or NET_MAX. The
 *  default value, the all-zero IPv6 address, is invalid and means "none". */
class CNetAddr
{
protected:
    prevector<ADDR_IPV6_SIZE, uint8_t> m_addr = prevector<ADDR_IPV6_SIZE, uint8_t>(ADDR_IPV6_SIZE, 0x0);
    NetworkKind m_network{NETWORK_IPV6};
    /** IPv6 zone id; 0 for none. Shown in the text form only, never compared. */
    uint32_t m_scope{0};

public:
    enum Bip155NetworkId : uint8_t { IPV4 = 1, IPV6 = 2, TORV2 = 3, TORV3 = 4, I2P = 5, CJDNS = 6 };

    CNetAddr() = default;
    /** An address of the given kind from its raw bytes (length must match). */
    CNetAddr(NetworkKind net, std::span<const uint8_t> bytes);
    explicit CNetAddr(const struct in_addr& ipv4);
    CNetAddr(const struct in6_addr& ipv6, uint32_t scope = 0);

    /** Decodes the 16-byte legacy form (exactly 16 bytes). */
    void SetFromLegacyBytes(std::span<const uint8_t> ipv6);
    /** Copies network and bytes; the scope stays. */
    void CopyAddressFrom(const CNetAddr& ipIn);
    /** The internal address of a non-empty name (first 10 bytes of its SHA-256). */
    bool SetInternalName(const std::string& name);
    /** A valid onion version 3 name ("<56 base32>.onion"). */
    bool SetOnionName(const std::string& name);
    /** A valid I2P name ("<52 base32>.b32.i2p", suffix in any case). */
    bool SetI2PName(const std::string& name);
    /** An onion or I2P name; false for a text holding a NUL. The address is
     *  unchanged whenever a setter returns false. */
    bool SetOverlayName(std::string_view name);

    NetworkKind GetNetwork() const { return m_network; }
    std::span<const uint8_t> GetAddrBytes() const { return {m_addr.data(), m_addr.size()}; }
    uint32_t GetScopeId() const { return m_scope; }

    /** The legacy form: IPv4, IPv6 and internal fit it; others give zeros. */
    void WriteLegacyBytes(std::array<uint8_t, ADDR_IPV6_SIZE>& arr) const;
    std::array<uint8_t, ADDR_IPV6_SIZE> LegacyBytes() const
    {
        std::array<uint8_t, ADDR_IPV6_SIZE> arr{};
        WriteLegacyBytes(arr);
        return arr;
    }
    bool HasV1Form() const;
    /** The key form: the legacy bytes where they exist, else the raw bytes. */
    std::vector<unsigned char> GetAddressBytes() const;
    bool ToInAddr(struct in_addr* pipv4Addr) const;
    bool ToIn6Addr(struct in6_addr* pipv6Addr) const;

    std::string FormatAddr() const;
    std::string ToString() const { return FormatAddr(); }

    bool IsIPv4() const { return m_network == NETWORK_IPV4; }
    bool IsIPv6() const { return m_network == NETWORK_IPV6; }
    bool IsOnion() const { return m_network == NETWORK_ONION; }
    bool IsI2P() const { return m_network == NETWORK_I2P; }
    bool IsCJDNS() const { return m_network == NETWORK_CJDNS; }
    bool IsInternal() const { return m_network == NETWORK_INTERNAL; }

    bool IsPrivateIPv4() const;     // 10/8, 172.16/12, 192.168/16
    bool IsBenchmarkIPv4() const;   // 198.18/15
    bool IsLinkLocalIPv4() const;   // 169.254/16
    bool IsSharedSpaceIPv4() const; // 100.64/10
    bool IsDocumentationIPv4() const; // 192.0.2/24, 198.51.100/24, 203.0.113/24
    bool IsDocumentationIPv6() const; // 2001:db8::/32
    bool Is6to4IPv6() const;        // 2002::/16
    bool IsNat64IPv6() const;       // 64:ff9b::/96
    bool IsTeredoIPv6() const;      // 2001::/32
    bool IsLinkLocalIPv6() const;   // fe80::/64
    bool IsUniqueLocalIPv6() const; // fc00::/7
    bool IsTranslatedIPv6() const;  // ::ffff:0:0/96
    bool IsOrchidIPv6() const;      // 2001:10::/28
    bool IsOrchidV2IPv6() const;    // 2001:20::/28
    bool IsPrefix2001_470() const;  // 2001:470::/32
    bool IsLocalHost() const;       // 0/8, 127/8, ::1

    bool IsValid() const;
    bool IsPubliclyRoutable() const;
    bool IsUnspecified() const;
    NetworkKind GetRoutingNetwork() const;
    NetworkKind GetGroupNetwork() const;
    bool HasEmbeddedIPv4() const;
    /** The carried IPv4 address in host order; only for IPv4 or HasEmbeddedIPv4. */
    uint32_t GetEmbeddedIPv4() const;
    /** How well partner (may be null) reaches this local address. */
    int GetReachabilityScore(const CNetAddr* partner = nullptr) const;
    /** The AS number under asmap; 0 for none or an empty map. */
    uint32_t GetAsNumber(const std::vector<bool>& asmap) const;
    /** Two addresses with equal keys are in the same group. */
    std::vector<unsigned char> GetGroupKey(const std::vector<bool>& asmap) const;

    Bip155NetworkId GetBip155Network() const;
    /** True for a known id of the right length; throws the length message for
     *  a known id of another length; false for an id that names no network. */
    bool SetNetworkFromBip155(uint8_t possible_bip155_net, size_t address_size);

    friend bool operator==(const CNetAddr& a, const CNetAddr& b) { return a.m_network == b.m_network && a.m_addr == b.m_addr; }
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b) { return !(a == b); }
    friend bool operator<(const CNetAddr& a, const CNetAddr& b)
    {
        if (a.m_network != b.m_network) return a.m_network < b.m_network;
        if (a.m_addr.size() != b.m_addr.size()) return a.m_addr.size() < b.m_addr.size();
        return std::memcmp(a.m_addr.data(), b.m_addr.data(), a.m_addr.size()) < 0;
    }

    friend class CNetSubnet;

    template <typename Stream> void Serialize(Stream& s) const
    {
        if (s.GetVersion() & VERSION_ADDR_V2) {
            SerializeBip155(s);
        } else {
            const auto bytes = LegacyBytes();
            s.write(std::as_bytes(std::span{bytes}));
        }
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        if (s.GetVersion() & VERSION_ADDR_V2) {
            UnserializeBip155(s);
        } else {
            std::array<uint8_t, ADDR_IPV6_SIZE> raw;
            s.read(std::as_writable_bytes(std::span{raw}));
            SetFromLegacyBytes(raw);
        }
    }

    template <typename Stream> void SerializeBip155(Stream& s) const
    {
        if (IsInternal()) {
            // Internal addresses travel as IPv6 carrying their legacy form, so
            // they survive a round trip through the address-manager file.
            ::Serialize(s, uint8_t(Bip155NetworkId::IPV6));
            WriteCompactSize(s, ADDR_IPV6_SIZE);
            const auto bytes = LegacyBytes();
            s.write(std::as_bytes(std::span{bytes}));
            return;
        }
        ::Serialize(s, uint8_t(GetBip155Network()));
        ::Serialize(s, m_addr);
    }
    template <typename Stream> void UnserializeBip155(Stream& s)
    {
        uint8_t bip155_net;
        s >> bip155_net;
        size_t address_size = size_t(ReadCompactSize(s));
        if (address_size > MAX_BIP155_ADDR_SIZE) ThrowIoFailure(FormatTooLong(address_size).c_str());
        m_scope = 0;
        if (SetNetworkFromBip155(bip155_net, address_size)) {
            m_addr.resize(uint32_t(address_size));
            s.read(std::as_writable_bytes(std::span{m_addr.data(), m_addr.size()}));
            if (m_network != NETWORK_IPV6) return;
            // Embedded legacy forms are legal only in the legacy encoding.
            if (std::equal(INTERNAL_LEGACY_PREFIX.begin(), INTERNAL_LEGACY_PREFIX.end(), m_addr.begin())) {
                m_network = NETWORK_INTERNAL;
                std::memmove(m_addr.data(), m_addr.data() + INTERNAL_LEGACY_PREFIX.size(), ADDR_INTERNAL_SIZE);
                m_addr.resize(ADDR_INTERNAL_SIZE);
                return;
            }
            if (!std::equal(IPV4_MAPPED_PREFIX.begin(), IPV4_MAPPED_PREFIX.end(), m_addr.begin()) &&
                !std::equal(TORV2_LEGACY_PREFIX.begin(), TORV2_LEGACY_PREFIX.end(), m_addr.begin())) {
                return;
            }
            // An IPv4 or old onion address inside a BIP155 IPv6 record: no usable address.
        } else {
            // An unknown network: skip it so that the records behind it still read.
            s.ignore(address_size);
        }
        m_network = NETWORK_IPV6;
        m_addr.assign(ADDR_IPV6_SIZE, 0x0);
    }

private:
    static std::string FormatTooLong(size_t size);
};

/** An address with a port (host order). */
class CService : public CNetAddr
{
protected:
    uint16_t m_port{0};

public:
    CService() = default;
    CService(const CNetAddr& ip, uint16_t port) : CNetAddr(ip), m_port(port) {}
    CService(const struct in_addr& ipv4, uint16_t port);
    CService(const struct in6_addr& ipv6, uint16_t port);
    explicit CService(const struct sockaddr_in& addr);
    explicit CService(const struct sockaddr_in6& addr);

    /** From an IPv4 or IPv6 socket address; false (unchanged) for other families. */
    bool SetFromSockAddr(const struct sockaddr* paddr);
    /** Fills an IPv4 or IPv6 socket address; false when the buffer is short
     *  or the address has no socket form. */
    bool ToSockAddr(struct sockaddr* paddr, unsigned int* addrlen) const;

    uint16_t GetPort() const { return m_port; }
    std::string PortToString() const;
    /** "a.b.c.d:port", "name:port" or "[v6]:port". */
    std::string FormatAddrPort() const;
    std::string ToString() const { return FormatAddrPort(); }
    /** GetAddressBytes then the port, high byte first. */
    std::vector<unsigned char> GetKeyBytes() const;

    friend bool operator==(const CService& a, const CService& b)
    {
        return static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) && a.m_port == b.m_port;
    }
    friend bool operator!=(const CService& a, const CService& b) { return !(a == b); }
    friend bool operator<(const CService& a, const CService& b)
    {
        return static_cast<const CNetAddr&>(a) < static_cast<const CNetAddr&>(b) ||
               (static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) && a.m_port < b.m_port);
    }

    /** The address, then the port big-endian. */
    template <typename Stream> void Serialize(Stream& s) const
    {
        CNetAddr::Serialize(s);
        ser_writedata16be(s, m_port);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        CNetAddr::Unserialize(s);
        m_port = ser_readdata16be(s);
    }
};

/** A network address with a prefix mask: the unit of bans and allow-lists.
 *  Bits outside the mask are cleared by every constructor. Onion, I2P and
 *  CJDNS subnets hold one address (all-zero mask, exact match). */
class CNetSubnet
{
    CNetAddr network;
    uint8_t netmask[16];
    bool is_valid{false};

public:
    /** Invalid; matches nothing; prints as "::/0". */
    CNetSubnet();
    /** IPv4 with prefix ≤ 32 or IPv6 with prefix ≤ 128; otherwise invalid. */
    CNetSubnet(const CNetAddr& addr, uint8_t mask);
    /** mask must be a prefix mask of the same network (IPv4 or IPv6). */
    CNetSubnet(const CNetAddr& addr, const CNetAddr& mask);
    /** The single-address subnet; invalid for internal addresses. */
    explicit CNetSubnet(const CNetAddr& addr);

    bool Match(const CNetAddr& addr) const;
    bool IsValid() const { return is_valid; }
    bool IsNormalized() const;
    std::string ToString() const;
    const CNetAddr& Network() const { return network; }

    friend bool operator==(const CNetSubnet& a, const CNetSubnet& b)
    {
        return a.is_valid == b.is_valid && a.network == b.network && std::memcmp(a.netmask, b.netmask, 16) == 0;
    }
    friend bool operator!=(const CNetSubnet& a, const CNetSubnet& b) { return !(a == b); }
    friend bool operator<(const CNetSubnet& a, const CNetSubnet& b)
    {
        return a.network < b.network || (a.network == b.network && std::memcmp(a.netmask, b.netmask, 16) < 0);
    }
};

/** The service flags a node advertises (a 64-bit set). */
enum NodeServices : uint64_t {
    NODE_NONE = 0,
    NODE_NETWORK = (1 << 0),
    NODE_BLOOM = (1 << 2),
    NODE_WITNESS = (1 << 3),
    NODE_COMPACT_FILTERS = (1 << 6),
    NODE_NETWORK_LIMITED = (1 << 10),
    NODE_REPLACE_BY_FEE = (1 << 26),
};
constexpr NodeServices operator|(NodeServices a, NodeServices b) { return NodeServices(uint64_t(a) | uint64_t(b)); }
constexpr NodeServices operator&(NodeServices a, NodeServices b) { return NodeServices(uint64_t(a) & uint64_t(b)); }
constexpr NodeServices& operator|=(NodeServices& a, NodeServices b) { return a = a | b; }
constexpr NodeServices& operator&=(NodeServices& a, NodeServices b) { return a = a & b; }

/** The time of a new record and of one before a read fills it. */
static constexpr uint32_t CADDR_TIME_DEFAULT{100000000};
/** The format version CAddress writes in its disk form. */
static constexpr uint32_t CADDR_DISK_VERSION_BASE{220000};
/** Low bits of a stored format version that readers ignore. */
static constexpr uint32_t CADDR_DISK_VERSION_IGNORED_BITS{0x7FFFF};

/** A gossiped address record: a service, its services and a last-seen time. */
class CAddress : public CService
{
    static constexpr uint32_t DISK_VERSION_BIP155{1 << 29};

public:
    uint32_t m_time{CADDR_TIME_DEFAULT};
    NodeServices m_services{NODE_NONE};

    CAddress() = default;
    CAddress(CService ipIn, uint64_t servicesIn, uint32_t timeIn = CADDR_TIME_DEFAULT)
        : CService(ipIn), m_time(timeIn), m_services(NodeServices(servicesIn)) {}

    friend bool operator==(const CAddress& a, const CAddress& b)
    {
        return a.m_time == b.m_time && a.m_services == b.m_services && static_cast<const CService&>(a) == static_cast<const CService&>(b);
    }

    template <typename Stream> void Serialize(Stream& s) const
    {
        KORVANE_CRYPTO_ASSERT(!(s.GetType() & SER_GETHASH));
        bool use_v2;
        if (s.GetType() & SER_STORAGE) {
            use_v2 = s.GetVersion() & VERSION_ADDR_V2;
            uint32_t stored_format_version = CADDR_DISK_VERSION_BASE;
            if (use_v2) stored_format_version |= DISK_VERSION_BIP155;
            ::Serialize(s, stored_format_version);
        } else {
            KORVANE_CRYPTO_ASSERT(s.GetType() & SER_NETWORK);
            use_v2 = s.GetVersion() & VERSION_ADDR_V2;
        }
        ::Serialize(s, m_time);
        if (use_v2) {
            WriteCompactSize(s, uint64_t(m_services));
        } else {
            ::Serialize(s, uint64_t(m_services));
        }
        VersionOverrideStream<Stream> os(&s, s.GetType(), use_v2 ? VERSION_ADDR_V2 : 0);
        CService::Serialize(os);
    }

    template <typename Stream> void Unserialize(Stream& s)
    {
        KORVANE_CRYPTO_ASSERT(!(s.GetType() & SER_GETHASH));
        bool use_v2;
        if (s.GetType() & SER_STORAGE) {
            uint32_t stored_format_version;
            ::Unserialize(s, stored_format_version);
            stored_format_version &= ~CADDR_DISK_VERSION_IGNORED_BITS;
            if (stored_format_version == 0) {
                use_v2 = false;
            } else if (stored_format_version == DISK_VERSION_BIP155 && (s.GetVersion() & VERSION_ADDR_V2)) {
                use_v2 = true;
            } else {
                ThrowIoFailure("Unsupported CAddress disk format version");
            }
        } else {
            KORVANE_CRYPTO_ASSERT(s.GetType() & SER_NETWORK);
            use_v2 = s.GetVersion() & VERSION_ADDR_V2;
        }
        ::Unserialize(s, m_time);
        if (use_v2) {
            m_services = NodeServices(ReadCompactSize(s, false));
        } else {
            uint64_t services;
            ::Unserialize(s, services);
            m_services = NodeServices(services);
        }
        VersionOverrideStream<Stream> os(&s, s.GetType(), use_v2 ? VERSION_ADDR_V2 : 0);
        CService::Unserialize(os);
    }
};

#endif // KORVANE_NETADDRESS_H
