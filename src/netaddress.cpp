#include <crypto/check.h>
#include <netaddress.h>

#include <tinyformat.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cassert>
#include <cstring>

CNetAddr::CNetAddr(NetworkKind net, std::span<const uint8_t> bytes) : m_net(net)
{
    m_addr.assign(bytes.begin(), bytes.end());
}

void CNetAddr::SetFromLegacyBytes(std::span<const uint8_t> ipv6)
{
    KORVANE_CRYPTO_ASSERT(ipv6.size() == ADDR_IPV6_SIZE && "ipv6.size() == ADDR_IPV6_SIZE");
    size_t skip = 0;
    if (std::equal(IPV4_IN_IPV6_PREFIX.begin(), IPV4_IN_IPV6_PREFIX.end(), ipv6.begin())) {
        m_net = NETWORK_IPV4;
        skip = IPV4_IN_IPV6_PREFIX.size();
    } else if (std::equal(TORV2_IN_IPV6_PREFIX.begin(), TORV2_IN_IPV6_PREFIX.end(), ipv6.begin())) {
        // An obsolete Tor v2 address: no usable address.
        m_net = NETWORK_IPV6;
        m_addr.assign(ADDR_IPV6_SIZE, 0x0);
        return;
    } else if (std::equal(INTERNAL_IN_IPV6_PREFIX.begin(), INTERNAL_IN_IPV6_PREFIX.end(), ipv6.begin())) {
        m_net = NETWORK_INTERNAL;
        skip = INTERNAL_IN_IPV6_PREFIX.size();
    } else {
        m_net = NETWORK_IPV6;
    }
    m_addr.assign(ipv6.begin() + skip, ipv6.end());
}

std::array<uint8_t, ADDR_IPV6_SIZE> CNetAddr::LegacyBytes() const
{
    std::array<uint8_t, ADDR_IPV6_SIZE> arr{};
    size_t prefix_size = 0;
    switch (m_net) {
    case NETWORK_IPV6:
        KORVANE_CRYPTO_ASSERT(m_addr.size() == sizeof(arr) && "m_addr.size() == sizeof(arr)");
        std::memcpy(arr.data(), m_addr.data(), m_addr.size());
        return arr;
    case NETWORK_IPV4:
        prefix_size = IPV4_IN_IPV6_PREFIX.size();
        KORVANE_CRYPTO_ASSERT(prefix_size + m_addr.size() == sizeof(arr) && "prefix_size + m_addr.size() == sizeof(arr)");
        std::memcpy(arr.data(), IPV4_IN_IPV6_PREFIX.data(), prefix_size);
        std::memcpy(arr.data() + prefix_size, m_addr.data(), m_addr.size());
        return arr;
    case NETWORK_INTERNAL:
        prefix_size = INTERNAL_IN_IPV6_PREFIX.size();
        KORVANE_CRYPTO_ASSERT(prefix_size + m_addr.size() == sizeof(arr) && "prefix_size + m_addr.size() == sizeof(arr)");
        std::memcpy(arr.data(), INTERNAL_IN_IPV6_PREFIX.data(), prefix_size);
        std::memcpy(arr.data() + prefix_size, m_addr.data(), m_addr.size());
        return arr;
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS:
        // No legacy form: the peer receives the empty address.
        return arr;
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        break;
    }
    // Unroutable addresses have no byte form.
    KORVANE_CRYPTO_ASSERT(false);
    return arr;
}

CNetAddr::BIP155Network CNetAddr::GetBIP155Network() const
{
    switch (m_net) {
    case NETWORK_IPV4: return BIP155Network::IPV4;
    case NETWORK_IPV6: return BIP155Network::IPV6;
    case NETWORK_ONION: return BIP155Network::TORV3;
    case NETWORK_I2P: return BIP155Network::I2P;
    case NETWORK_CJDNS: return BIP155Network::CJDNS;
    case NETWORK_INTERNAL:
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        break;
    }
    // Callers handle internal addresses first; unroutable ones have no id.
    KORVANE_CRYPTO_ASSERT(false);
    return BIP155Network::IPV6;
}

bool CNetAddr::SetNetFromBIP155Network(uint8_t possible_bip155_net, size_t address_size)
{
    struct Known {
        uint8_t id;
        NetworkKind net;
        size_t size;
        const char* name;
    };
    static constexpr Known known[] = {
        {BIP155Network::IPV4, NETWORK_IPV4, ADDR_IPV4_SIZE, "IPv4"},
        {BIP155Network::IPV6, NETWORK_IPV6, ADDR_IPV6_SIZE, "IPv6"},
        {BIP155Network::TORV3, NETWORK_ONION, ADDR_TORV3_SIZE, "TORv3"},
        {BIP155Network::I2P, NETWORK_I2P, ADDR_I2P_SIZE, "I2P"},
        {BIP155Network::CJDNS, NETWORK_CJDNS, ADDR_CJDNS_SIZE, "CJDNS"},
    };
    for (const auto& k : known) {
        if (k.id != possible_bip155_net) continue;
        if (address_size != k.size) {
            ThrowIoFailure(tinyformat::format("BIP155 %s address with length %u (should be %u)", k.name, address_size, k.size).c_str());
        }
        m_net = k.net;
        return true;
    }
    return false;
}

std::string CNetAddr::FormatTooLong(size_t size) { return tinyformat::format("Address too long: %u > %u", size, MAX_ADDRV2_SIZE); }

bool CNetAddr::IsValid() const
{
    if (m_net == NETWORK_UNROUTABLE) return false;
    const bool all_zero = std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0; });
    if (m_net == NETWORK_IPV6 && all_zero) return false;
    if (m_net == NETWORK_IPV4) {
        if (all_zero) return false;
        if (std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0xff; })) return false;
    }
    return true;
}

std::string CNetAddr::FormatAddr() const
{
    if (m_net == NETWORK_IPV4) return tinyformat::format("%u.%u.%u.%u", m_addr[0], m_addr[1], m_addr[2], m_addr[3]);
    if (m_net == NETWORK_IPV6) {
        std::string out;
        for (size_t i = 0; i < 16; i += 2) {
            if (i) out += ':';
            out += tinyformat::format("%x", (unsigned(m_addr[i]) << 8) | m_addr[i + 1]);
        }
        return out;
    }
    return ToHexString(GetAddrBytes());
}

std::string CService::FormatAddrPort() const
{
    if (IsIPv6()) return "[" + FormatAddr() + "]:" + std::to_string(port);
    return FormatAddr() + ":" + std::to_string(port);
}
