// Network addresses as values and their byte forms: CNetAddr (one network
// kind), CService (with a port) and CAddress (with service bits and a time).
// Two encodings: the legacy 16-byte IPv6-shaped form and the BIP155 form
// (network id, length, bytes), chosen by VERSION_ADDR_V2 in the stream
// version. Disk records (SER_STORAGE) carry a format word of their own.
// Parsing, classification and printing of addresses belong to the network
// layer; this unit holds what their byte forms need.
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

static const std::array<uint8_t, 12> IPV4_IN_IPV6_PREFIX{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
static const std::array<uint8_t, 6> TORV2_IN_IPV6_PREFIX{0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
static const std::array<uint8_t, 6> INTERNAL_IN_IPV6_PREFIX{0xFD, 0x6B, 0x88, 0xC0, 0x87, 0x24};

static constexpr size_t ADDR_IPV4_SIZE = 4;
static constexpr size_t ADDR_IPV6_SIZE = 16;
static constexpr size_t ADDR_TORV3_SIZE = 32;
static constexpr size_t ADDR_I2P_SIZE = 32;
static constexpr size_t ADDR_CJDNS_SIZE = 16;
static constexpr size_t ADDR_INTERNAL_SIZE = 10;

/** Largest BIP155 address length accepted. */
static constexpr size_t MAX_ADDRV2_SIZE = 512;

class CNetAddr
{
protected:
    prevector<ADDR_IPV6_SIZE, uint8_t> m_addr = prevector<ADDR_IPV6_SIZE, uint8_t>(ADDR_IPV6_SIZE, 0x0);
    NetworkKind m_net{NETWORK_IPV6};
    uint32_t m_scope_id{0};

public:
    enum BIP155Network : uint8_t { IPV4 = 1, IPV6 = 2, TORV2 = 3, TORV3 = 4, I2P = 5, CJDNS = 6 };

    /** The all-zero IPv6 address. */
    CNetAddr() = default;
    /** Sets the address from its kind and raw bytes (length must match the kind). */
    CNetAddr(NetworkKind net, std::span<const uint8_t> bytes);

    /** Sets the address from the 16-byte legacy form. */
    void SetFromLegacyBytes(std::span<const uint8_t> ipv6);
    /** The 16-byte legacy form (zero for networks without one). */
    std::array<uint8_t, ADDR_IPV6_SIZE> LegacyBytes() const;

    NetworkKind GetNetwork() const { return m_net; }
    std::span<const uint8_t> GetAddrBytes() const { return {m_addr.data(), m_addr.size()}; }
    uint32_t GetScopeId() const { return m_scope_id; }
    bool IsIPv4() const { return m_net == NETWORK_IPV4; }
    bool IsIPv6() const { return m_net == NETWORK_IPV6; }
    bool IsInternal() const { return m_net == NETWORK_INTERNAL; }
    /** False for the all-zero and other unusable addresses. */
    bool IsValid() const;
    /** Plain text for IPv4 and IPv6; a tagged hex form for the others. */
    std::string FormatAddr() const;

    BIP155Network GetBIP155Network() const;
    /** Sets the kind from a BIP155 id and length: true for a known id of the
     *  right length; throws for a known id of another length; false otherwise. */
    bool SetNetFromBIP155Network(uint8_t possible_bip155_net, size_t address_size);

    friend bool operator==(const CNetAddr& a, const CNetAddr& b) { return a.m_net == b.m_net && a.m_addr == b.m_addr; }
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b) { return !(a == b); }
    friend bool operator<(const CNetAddr& a, const CNetAddr& b)
    {
        if (a.m_net != b.m_net) return a.m_net < b.m_net;
        return a.m_addr < b.m_addr;
    }

    template <typename Stream> void Serialize(Stream& s) const
    {
        if (s.GetVersion() & VERSION_ADDR_V2) {
            SerializeV2Stream(s);
        } else {
            SerializeV1Stream(s);
        }
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        if (s.GetVersion() & VERSION_ADDR_V2) {
            UnserializeV2Stream(s);
        } else {
            UnserializeV1Stream(s);
        }
    }

private:
    template <typename Stream> void SerializeV1Stream(Stream& s) const
    {
        const auto bytes = LegacyBytes();
        s.write(std::as_bytes(std::span{bytes}));
    }
    template <typename Stream> void SerializeV2Stream(Stream& s) const
    {
        if (IsInternal()) {
            // Internal addresses travel as IPv6 carrying their legacy form, so
            // they survive a round trip through the address-manager file.
            ::Serialize(s, uint8_t(BIP155Network::IPV6));
            WriteCompactSize(s, ADDR_IPV6_SIZE);
            SerializeV1Stream(s);
            return;
        }
        ::Serialize(s, uint8_t(GetBIP155Network()));
        ::Serialize(s, m_addr);
    }
    template <typename Stream> void UnserializeV1Stream(Stream& s)
    {
        std::array<uint8_t, ADDR_IPV6_SIZE> raw;
        s.read(std::as_writable_bytes(std::span{raw}));
        SetFromLegacyBytes(raw);
    }
    template <typename Stream> void UnserializeV2Stream(Stream& s)
    {
        uint8_t bip155_net;
        s >> bip155_net;
        size_t address_size = size_t(ReadCompactSize(s));
        if (address_size > MAX_ADDRV2_SIZE) ThrowIoFailure(FormatTooLong(address_size).c_str());
        m_scope_id = 0;
        if (SetNetFromBIP155Network(bip155_net, address_size)) {
            m_addr.resize(uint32_t(address_size));
            s.read(std::as_writable_bytes(std::span{m_addr.data(), m_addr.size()}));
            if (m_net != NETWORK_IPV6) return;
            // Embedded legacy forms are legal only in the legacy encoding.
            if (std::equal(INTERNAL_IN_IPV6_PREFIX.begin(), INTERNAL_IN_IPV6_PREFIX.end(), m_addr.begin())) {
                m_net = NETWORK_INTERNAL;
                std::memmove(m_addr.data(), m_addr.data() + INTERNAL_IN_IPV6_PREFIX.size(), ADDR_INTERNAL_SIZE);
                m_addr.resize(ADDR_INTERNAL_SIZE);
                return;
            }
            if (!std::equal(IPV4_IN_IPV6_PREFIX.begin(), IPV4_IN_IPV6_PREFIX.end(), m_addr.begin()) &&
                !std::equal(TORV2_IN_IPV6_PREFIX.begin(), TORV2_IN_IPV6_PREFIX.end(), m_addr.begin())) {
                return;
            }
            // An IPv4 or old onion address inside a BIP155 IPv6 record: no usable address.
        } else {
            // An unknown network: skip it so that the records behind it still read.
            s.ignore(address_size);
        }
        m_net = NETWORK_IPV6;
        m_addr.assign(ADDR_IPV6_SIZE, 0x0);
    }
    static std::string FormatTooLong(size_t size);
};

class CService : public CNetAddr
{
protected:
    uint16_t port{0};

public:
    CService() = default;
    CService(const CNetAddr& ip, uint16_t portIn) : CNetAddr(ip), port(portIn) {}

    uint16_t GetPort() const { return port; }
    std::string FormatAddrPort() const;

    friend bool operator==(const CService& a, const CService& b)
    {
        return static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) && a.port == b.port;
    }
    friend bool operator!=(const CService& a, const CService& b) { return !(a == b); }
    friend bool operator<(const CService& a, const CService& b)
    {
        return static_cast<const CNetAddr&>(a) < static_cast<const CNetAddr&>(b) ||
               (static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) && a.port < b.port);
    }

    /** The address, then the port big-endian. */
    template <typename Stream> void Serialize(Stream& s) const
    {
        CNetAddr::Serialize(s);
        ser_writedata16be(s, port);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        CNetAddr::Unserialize(s);
        port = ser_readdata16be(s);
    }
};

/** Service bits a peer advertises. */
enum ServiceFlags : uint64_t { NODE_NONE = 0 };

/** A gossiped address record: a service, its services and a last-seen time. */
class CAddress : public CService
{
    static constexpr uint32_t TIME_INIT{100000000};
    /** Disk format word; the low 19 bits are ignored when reading. */
    static constexpr uint32_t DISK_VERSION_INIT{220000};
    static constexpr uint32_t DISK_VERSION_IGNORE_MASK{0b00000000'00000111'11111111'11111111};
    static constexpr uint32_t DISK_VERSION_ADDRV2{1 << 29};

public:
    uint32_t m_time{TIME_INIT};
    uint64_t m_services{NODE_NONE};

    CAddress() = default;
    CAddress(CService ipIn, uint64_t servicesIn, uint32_t timeIn = TIME_INIT) : CService(ipIn), m_time(timeIn), m_services(servicesIn) {}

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
            uint32_t stored_format_version = DISK_VERSION_INIT;
            if (use_v2) stored_format_version |= DISK_VERSION_ADDRV2;
            ::Serialize(s, stored_format_version);
        } else {
            KORVANE_CRYPTO_ASSERT(s.GetType() & SER_NETWORK);
            use_v2 = s.GetVersion() & VERSION_ADDR_V2;
        }
        ::Serialize(s, m_time);
        if (use_v2) {
            WriteCompactSize(s, m_services);
        } else {
            ::Serialize(s, m_services);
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
            stored_format_version &= ~DISK_VERSION_IGNORE_MASK;
            if (stored_format_version == 0) {
                use_v2 = false;
            } else if (stored_format_version == DISK_VERSION_ADDRV2 && (s.GetVersion() & VERSION_ADDR_V2)) {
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
            m_services = ReadCompactSize(s, false);
        } else {
            ::Unserialize(s, m_services);
        }
        VersionOverrideStream<Stream> os(&s, s.GetType(), use_v2 ? VERSION_ADDR_V2 : 0);
        CService::Unserialize(os);
    }
};

#endif // KORVANE_NETADDRESS_H
