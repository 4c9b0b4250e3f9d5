/*
 * Holds a peer address as a network kind plus raw bytes and converts it to and from text, socket
 * structures, the 16-byte legacy form and BIP155 ids. The kind fixes the byte length, and the
 * assertions and fixed offsets throughout rely on that pairing. The range predicates feed IsValid,
 * which feeds IsPubliclyRoutable, and that in turn steers grouping, AS lookup and reachability
 * scores. CService adds a port kept in host byte order. CNetSubnet compares masked addresses with
 * a base address that its constructors have already masked.
 */
#include <netaddress.h>

#include <crypto/check.h>
#include <crypto/sha256.h>
#include <crypto/sha3.h>
#include <tinyformat.h>
#include <util/asmap.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
// The size test comes first so that a short address yields false instead of letting std::equal
// read past its end.
bool HasPrefix(const prevector<ADDR_IPV6_SIZE, uint8_t>& addr, std::initializer_list<uint8_t> prefix)
{
    return addr.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), addr.begin());
}
template <size_t N> bool HasPrefix(std::span<const uint8_t> bytes, const std::array<uint8_t, N>& prefix)
{
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}
uint32_t ReadBE32At(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Lies outside the stored network kinds so that GetReachabilityScore can rank Teredo separately. A
// Teredo address itself is stored as NETWORK_IPV6.
constexpr int NETWORK_TEREDO = NET_MAX + 1;
} // namespace

// Hashes prefix, key and version byte in that order with SHA3-256 and keeps the first two digest
// bytes. SetOnionName verifies names with it and FormatAddr appends it, so parsing and printing
// depend on the same result.
std::array<uint8_t, TORV3_CHECKSUM_SIZE> OnionChecksum(std::span<const uint8_t> key)
{
    static constexpr char PREFIX[] = ".onion checksum";
    const uint8_t version = TORV3_VERSION;
    std::array<uint8_t, 32> digest;
    SHA3_256 hasher;
    // The -1 drops the literal's terminating NUL, which is not part of the hashed text.
    hasher.Write(std::span{reinterpret_cast<const unsigned char*>(PREFIX), sizeof(PREFIX) - 1});
    hasher.Write(key);
    hasher.Write(std::span{&version, 1});
    hasher.Finalize(digest);
    return {digest[0], digest[1]};
}

// Prints lowercase hex groups without leading zeros. For the groups 2001:db8:0:0:1:0:0:1 both zero
// runs have length two and the first is compressed, giving 2001:db8::1:0:0:1. A nonzero scope is
// appended after a percent sign.
std::string FormatIPv6(std::span<const uint8_t> a, uint32_t scope)
{
    KORVANE_CRYPTO_ASSERT(a.size() == ADDR_IPV6_SIZE && "a.size() == ADDR_IPV6_SIZE");
    std::array<uint16_t, 8> groups;
    for (size_t i = 0; i < 8; ++i) groups[i] = uint16_t((a[2 * i] << 8) | a[2 * i + 1]);
    // The leftmost of the longest runs of zero groups; compressed from two groups on.
    int best_start = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // The strict comparison keeps the leftmost run when two are equally long.
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    if (best_len < 2) best_start = -1;
    std::string out;
    out.reserve(39);
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // Writes both colons at once, so the next group sees a trailing colon and adds none.
            // The loop's own increment accounts for the last skipped group, hence best_len - 1. An
            // address of eight zero groups prints as "::".
            out += "::";
            i += best_len - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        out += tinyformat::format("%x", groups[i]);
    }
    if (scope != 0) out += tinyformat::format("%%%u", scope);
    return out;
}

CNetAddr::CNetAddr(NetworkKind net, std::span<const uint8_t> bytes) : m_network(net)
{
    m_addr.assign(bytes.begin(), bytes.end());
}

CNetAddr::CNetAddr(const struct in_addr& ipv4) : m_network(NETWORK_IPV4)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&ipv4);
    m_addr.assign(p, p + ADDR_IPV4_SIZE);
}

// The resulting kind depends on the bytes: an IPv4-mapped in6_addr becomes a four-byte
// NETWORK_IPV4 address, not an IPv6 one.
CNetAddr::CNetAddr(const struct in6_addr& ipv6, uint32_t scope)
{
    SetFromLegacyBytes(std::span{reinterpret_cast<const uint8_t*>(&ipv6), ADDR_IPV6_SIZE});
    m_scope = scope;
}

void CNetAddr::SetFromLegacyBytes(std::span<const uint8_t> ipv6)
{
    KORVANE_CRYPTO_ASSERT(ipv6.size() == ADDR_IPV6_SIZE && "ipv6.size() == ADDR_IPV6_SIZE");
    size_t skip = 0;
    if (HasPrefix(ipv6, IPV4_MAPPED_PREFIX)) {
        m_network = NETWORK_IPV4;
        skip = IPV4_MAPPED_PREFIX.size();
    } else if (HasPrefix(ipv6, TORV2_LEGACY_PREFIX)) {
        // An obsolete Tor v2 address: no usable address.
        m_network = NETWORK_IPV6;
        // The all-zero IPv6 address fails IsValid, so later checks turn it away.
        m_addr.assign(ADDR_IPV6_SIZE, 0x0);
        return;
    } else if (HasPrefix(ipv6, INTERNAL_LEGACY_PREFIX)) {
        m_network = NETWORK_INTERNAL;
        skip = INTERNAL_LEGACY_PREFIX.size();
    } else {
        m_network = NETWORK_IPV6;
    }
    m_addr.assign(ipv6.begin() + skip, ipv6.end());
}

// Asserts that the source's length fits its kind before taking both over, since readers index the
// bytes by kind alone. The scope id is not copied.
void CNetAddr::CopyAddressFrom(const CNetAddr& ipIn)
{
    switch (ipIn.m_network) {
    case NETWORK_IPV4: KORVANE_CRYPTO_ASSERT(ipIn.m_addr.size() == ADDR_IPV4_SIZE && "ipIn.m_addr.size() == ADDR_IPV4_SIZE"); break;
    case NETWORK_IPV6: KORVANE_CRYPTO_ASSERT(ipIn.m_addr.size() == ADDR_IPV6_SIZE && "ipIn.m_addr.size() == ADDR_IPV6_SIZE"); break;
    case NETWORK_ONION: KORVANE_CRYPTO_ASSERT(ipIn.m_addr.size() == ADDR_TORV3_SIZE && "ipIn.m_addr.size() == ADDR_TORV3_SIZE"); break;
    case NETWORK_I2P: KORVANE_CRYPTO_ASSERT(ipIn.m_addr.size() == ADDR_I2P_SIZE && "ipIn.m_addr.size() == ADDR_I2P_SIZE"); break;
    case NETWORK_CJDNS: KORVANE_CRYPTO_ASSERT(ipIn.m_addr.size() == ADDR_CJDNS_SIZE && "ipIn.m_addr.size() == ADDR_CJDNS_SIZE"); break;
    case NETWORK_INTERNAL: KORVANE_CRYPTO_ASSERT(ipIn.m_addr.size() == ADDR_INTERNAL_SIZE && "ipIn.m_addr.size() == ADDR_INTERNAL_SIZE"); break;
    case NETWORK_UNROUTABLE:
    case NET_MAX: KORVANE_CRYPTO_ASSERT(false && "a stored network kind"); break;
    }
    m_network = ipIn.m_network;
    m_addr = ipIn.m_addr;
}

// Maps a name to a fixed-length address by keeping the leading bytes of its SHA-256. The same name
// gives the same address, but the name cannot be read back; FormatAddr prints the stored bytes in
// base32. An empty name is refused and leaves the address unchanged.
bool CNetAddr::SetInternalName(const std::string& name)
{
    if (name.empty()) return false;
    uint8_t digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(name.data()), name.size()).Finalize(digest);
    m_network = NETWORK_INTERNAL;
    m_addr.assign(digest, digest + ADDR_INTERNAL_SIZE);
    return true;
}

// Accepts only a name whose decoded length, version and checksum all agree, and writes to the
// object after the last check, so a failure leaves it unchanged. The suffix comparison is
// case-sensitive.
bool CNetAddr::SetOnionName(const std::string& name)
{
    static constexpr std::string_view SUFFIX = ".onion";
    if (name.size() <= SUFFIX.size() || name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) return false;
    bool invalid = false;
    const std::string base = name.substr(0, name.size() - SUFFIX.size());
    // ParseBase32Bytes is given a C string, so an embedded NUL is refused here before c_str()
    // drops the length.
    if (base.find('\0') != std::string::npos) return false;
    const std::vector<unsigned char> input = ParseBase32Bytes(base.c_str(), &invalid);
    if (invalid || input.size() != TORV3_ENCODED_SIZE) return false;
    // The size check above makes these fixed offsets valid. The decoded bytes are the key, then
    // two checksum bytes, then the version in last place.
    const std::span<const uint8_t> key{input.data(), ADDR_TORV3_SIZE};
    if (input[TORV3_ENCODED_SIZE - 1] != TORV3_VERSION) return false;
    const auto checksum = OnionChecksum(key);
    if (input[ADDR_TORV3_SIZE] != checksum[0] || input[ADDR_TORV3_SIZE + 1] != checksum[1]) return false;
    m_network = NETWORK_ONION;
    m_addr.assign(key.begin(), key.end());
    return true;
}

// The length is tested first, so the substr split at character 52 is in range. Unlike the onion
// parser, this one ignores the case of the suffix.
bool CNetAddr::SetI2PName(const std::string& name)
{
    static constexpr size_t B32_CHARS = 52;
    static constexpr std::string_view SUFFIX = ".b32.i2p";
    if (name.size() != B32_CHARS + SUFFIX.size()) return false;
    if (AsciiToLower(std::string_view{name}.substr(B32_CHARS)) != SUFFIX) return false;
    // I2P names leave out the base32 padding. Four '=' bring the 52 characters to 56, a multiple
    // of the eight-character base32 block.
    const std::string padded = name.substr(0, B32_CHARS) + "====";
    if (padded.find('\0') != std::string::npos) return false;
    bool invalid = false;
    const std::vector<unsigned char> bytes = ParseBase32Bytes(padded.c_str(), &invalid);
    if (invalid || bytes.size() != ADDR_I2P_SIZE) return false;
    m_network = NETWORK_I2P;
    m_addr.assign(bytes.begin(), bytes.end());
    return true;
}

// Trying the parsers in turn works because each one leaves the object untouched when it fails. An
// embedded NUL is refused before either is called.
bool CNetAddr::SetOverlayName(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos) return false;
    const std::string text{name};
    return SetOnionName(text) || SetI2PName(text);
}

// Fills all 16 bytes in every case that returns. IPv4 and internal addresses are shorter and get
// their prefix in front, and the assertions check that prefix and address add up to exactly the
// array size.
void CNetAddr::WriteLegacyBytes(std::array<uint8_t, ADDR_IPV6_SIZE>& arr) const
{
    size_t prefix_size = 0;
    switch (m_network) {
    case NETWORK_IPV6:
        KORVANE_CRYPTO_ASSERT(m_addr.size() == sizeof(arr) && "m_addr.size() == sizeof(arr)");
        std::memcpy(arr.data(), m_addr.data(), m_addr.size());
        return;
    case NETWORK_IPV4:
        prefix_size = IPV4_MAPPED_PREFIX.size();
        KORVANE_CRYPTO_ASSERT(prefix_size + m_addr.size() == sizeof(arr) && "prefix_size + m_addr.size() == sizeof(arr)");
        std::memcpy(arr.data(), IPV4_MAPPED_PREFIX.data(), prefix_size);
        std::memcpy(arr.data() + prefix_size, m_addr.data(), m_addr.size());
        return;
    case NETWORK_INTERNAL:
        prefix_size = INTERNAL_LEGACY_PREFIX.size();
        KORVANE_CRYPTO_ASSERT(prefix_size + m_addr.size() == sizeof(arr) && "prefix_size + m_addr.size() == sizeof(arr)");
        std::memcpy(arr.data(), INTERNAL_LEGACY_PREFIX.data(), prefix_size);
        std::memcpy(arr.data() + prefix_size, m_addr.data(), m_addr.size());
        return;
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS:
        // No legacy form: the peer receives the empty address.
        arr.fill(0);
        return;
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        break;
    }
    KORVANE_CRYPTO_ASSERT(false && "a stored network kind");
}

// Tells whether the 16-byte form can carry the address without loss. Onion, I2P and CJDNS answer
// false because WriteLegacyBytes would reduce them to zeros.
bool CNetAddr::HasV1Form() const
{
    switch (m_network) {
    case NETWORK_IPV4:
    case NETWORK_IPV6:
    case NETWORK_INTERNAL: return true;
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS: return false;
    case NETWORK_UNROUTABLE:
    case NET_MAX: break;
    }
    KORVANE_CRYPTO_ASSERT(false && "a stored network kind");
    return false;
}

// IPv4 therefore yields 16 bytes with the mapped prefix, while onion, I2P and CJDNS yield their
// raw bytes. Code that needs the four IPv4 bytes alone cannot use this.
std::vector<unsigned char> CNetAddr::GetAddressBytes() const
{
    if (HasV1Form()) {
        const auto arr = LegacyBytes();
        return {arr.begin(), arr.end()};
    }
    return {m_addr.begin(), m_addr.end()};
}

bool CNetAddr::ToInAddr(struct in_addr* pipv4Addr) const
{
    if (!IsIPv4()) return false;
    std::memcpy(pipv4Addr, m_addr.data(), ADDR_IPV4_SIZE);
    return true;
}

// CJDNS addresses are accepted too, as they have the size of an IPv6 address and are reached
// through the same socket structure.
bool CNetAddr::ToIn6Addr(struct in6_addr* pipv6Addr) const
{
    if (!IsIPv6() && !IsCJDNS()) return false;
    std::memcpy(pipv6Addr, m_addr.data(), ADDR_IPV6_SIZE);
    return true;
}

CNetAddr::Bip155NetworkId CNetAddr::GetBip155Network() const
{
    switch (m_network) {
    case NETWORK_IPV4: return Bip155NetworkId::IPV4;
    case NETWORK_IPV6: return Bip155NetworkId::IPV6;
    case NETWORK_ONION: return Bip155NetworkId::TORV3;
    case NETWORK_I2P: return Bip155NetworkId::I2P;
    case NETWORK_CJDNS: return Bip155NetworkId::CJDNS;
    case NETWORK_INTERNAL:
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        break;
    }
    // Writers handle internal addresses first; unroutable ones have no id.
    KORVANE_CRYPTO_ASSERT(false && "an address with a BIP155 id");
    return Bip155NetworkId::IPV6;
}

// Separates two failures: an unknown id returns false and leaves the network unchanged, while a
// known id with the wrong length throws. On success only the kind is set, so the caller must still
// supply address_size bytes to match it.
bool CNetAddr::SetNetworkFromBip155(uint8_t possible_bip155_net, size_t address_size)
{
    struct Known {
        uint8_t id;
        NetworkKind net;
        size_t size;
        const char* name;
    };
    static constexpr Known known[] = {
        {Bip155NetworkId::IPV4, NETWORK_IPV4, ADDR_IPV4_SIZE, "IPv4"},
        {Bip155NetworkId::IPV6, NETWORK_IPV6, ADDR_IPV6_SIZE, "IPv6"},
        {Bip155NetworkId::TORV3, NETWORK_ONION, ADDR_TORV3_SIZE, "TORv3"},
        {Bip155NetworkId::I2P, NETWORK_I2P, ADDR_I2P_SIZE, "I2P"},
        {Bip155NetworkId::CJDNS, NETWORK_CJDNS, ADDR_CJDNS_SIZE, "CJDNS"},
    };
    for (const auto& k : known) {
        if (k.id != possible_bip155_net) continue;
        if (address_size != k.size) {
            ThrowIoFailure(tinyformat::format("BIP155 %s address with length %u (should be %u)", k.name, address_size, k.size).c_str());
        }
        m_network = k.net;
        return true;
    }
    return false;
}

std::string CNetAddr::FormatTooLong(size_t size) { return tinyformat::format("Address too long: %u > %u", size, MAX_BIP155_ADDR_SIZE); }

std::string CNetAddr::FormatAddr() const
{
    switch (m_network) {
    case NETWORK_IPV4: return tinyformat::format("%u.%u.%u.%u", m_addr[0], m_addr[1], m_addr[2], m_addr[3]);
    case NETWORK_IPV6: return FormatIPv6(GetAddrBytes(), m_scope);
    case NETWORK_ONION: {
        // The checksum and version are not stored, so they are computed again to rebuild the text
        // that SetOnionName accepts.
        const auto checksum = OnionChecksum(GetAddrBytes());
        std::vector<unsigned char> encoded(m_addr.begin(), m_addr.end());
        encoded.insert(encoded.end(), checksum.begin(), checksum.end());
        encoded.push_back(TORV3_VERSION);
        return ToBase32String(encoded) + ".onion";
    }
    case NETWORK_I2P: return ToBase32String(GetAddrBytes(), /*pad=*/false) + ".b32.i2p";
    // The scope is passed as 0, so a CJDNS address prints without a scope suffix even if one is
    // stored.
    case NETWORK_CJDNS: return FormatIPv6(GetAddrBytes(), 0);
    case NETWORK_INTERNAL: return ToBase32String(GetAddrBytes()) + ".internal";
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        break;
    }
    KORVANE_CRYPTO_ASSERT(false && "a stored network kind");
    return {};
}

// Ranges, bytes compared from the first (network order).
bool CNetAddr::IsPrivateIPv4() const
{
    return IsIPv4() && (m_addr[0] == 10 || (m_addr[0] == 192 && m_addr[1] == 168) || (m_addr[0] == 172 && m_addr[1] >= 16 && m_addr[1] <= 31));
}
bool CNetAddr::IsBenchmarkIPv4() const { return IsIPv4() && m_addr[0] == 198 && (m_addr[1] == 18 || m_addr[1] == 19); }
bool CNetAddr::IsLinkLocalIPv4() const { return IsIPv4() && m_addr[0] == 169 && m_addr[1] == 254; }
bool CNetAddr::IsSharedSpaceIPv4() const { return IsIPv4() && m_addr[0] == 100 && m_addr[1] >= 64 && m_addr[1] <= 127; }
bool CNetAddr::IsDocumentationIPv4() const
{
    return IsIPv4() && (HasPrefix(m_addr, {192, 0, 2}) || HasPrefix(m_addr, {198, 51, 100}) || HasPrefix(m_addr, {203, 0, 113}));
}
bool CNetAddr::IsDocumentationIPv6() const { return IsIPv6() && HasPrefix(m_addr, {0x20, 0x01, 0x0D, 0xB8}); }
bool CNetAddr::Is6to4IPv6() const { return IsIPv6() && HasPrefix(m_addr, {0x20, 0x02}); }
bool CNetAddr::IsNat64IPv6() const { return IsIPv6() && HasPrefix(m_addr, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}); }
bool CNetAddr::IsTeredoIPv6() const { return IsIPv6() && HasPrefix(m_addr, {0x20, 0x01, 0x00, 0x00}); }
bool CNetAddr::IsLinkLocalIPv6() const { return IsIPv6() && HasPrefix(m_addr, {0xFE, 0x80, 0, 0, 0, 0, 0, 0}); }
// Masking the lowest bit lets both 0xFC and 0xFD match, which is fc00::/7. CJDNS addresses also
// start with 0xFC but have their own kind, so the IsIPv6 test keeps them out.
bool CNetAddr::IsUniqueLocalIPv6() const { return IsIPv6() && (m_addr[0] & 0xFE) == 0xFC; }
bool CNetAddr::IsTranslatedIPv6() const { return IsIPv6() && HasPrefix(m_addr, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}); }
// Only the upper half of the fourth byte counts, making this a 28-bit prefix: 2001:10:: to
// 2001:1f:ffff:.... IsOrchidV2IPv6 does the same for 2001:20::/28.
bool CNetAddr::IsOrchidIPv6() const { return IsIPv6() && HasPrefix(m_addr, {0x20, 0x01, 0x00}) && (m_addr[3] & 0xF0) == 0x10; }
bool CNetAddr::IsOrchidV2IPv6() const { return IsIPv6() && HasPrefix(m_addr, {0x20, 0x01, 0x00}) && (m_addr[3] & 0xF0) == 0x20; }
bool CNetAddr::IsPrefix2001_470() const { return IsIPv6() && HasPrefix(m_addr, {0x20, 0x01, 0x04, 0x70}); }
bool CNetAddr::IsLocalHost() const
{
    if (IsIPv4()) return m_addr[0] == 0 || m_addr[0] == 127;
    static constexpr uint8_t LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return IsIPv6() && std::memcmp(m_addr.data(), LOOPBACK, 16) == 0;
}

bool CNetAddr::IsValid() const
{
    const bool all_zero = std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0; });
    if (IsIPv6() && all_zero) return false;
    if (IsCJDNS()) return m_addr[0] == 0xFC;
    if (IsDocumentationIPv6()) return false;
    if (IsInternal()) return false;
    if (IsIPv4()) {
        if (all_zero) return false;
        if (std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0xFF; })) return false;
    }
    return true;
}

bool CNetAddr::IsPubliclyRoutable() const
{
    return IsValid() && !(IsPrivateIPv4() || IsBenchmarkIPv4() || IsLinkLocalIPv4() || IsLinkLocalIPv6() || IsSharedSpaceIPv4() ||
                          IsDocumentationIPv4() || IsUniqueLocalIPv6() || IsOrchidIPv6() || IsOrchidV2IPv6() || IsLocalHost() ||
                          IsInternal());
}

bool CNetAddr::IsUnspecified() const
{
    if (!IsIPv4() && !IsIPv6()) return false;
    return std::all_of(m_addr.begin(), m_addr.end(), [](uint8_t b) { return b == 0; });
}

// Keeps the stored kind for a routable address, so a 6to4 address counts as IPv6 here, whereas
// GetGroupNetwork reports it as IPv4.
NetworkKind CNetAddr::GetRoutingNetwork() const
{
    if (IsInternal()) return NETWORK_INTERNAL;
    if (!IsPubliclyRoutable()) return NETWORK_UNROUTABLE;
    return m_network;
}

// The embedded-IPv4 test has to precede the final return, otherwise tunnelled addresses would be
// grouped as IPv6.
NetworkKind CNetAddr::GetGroupNetwork() const
{
    if (IsInternal()) return NETWORK_INTERNAL;
    if (!IsPubliclyRoutable()) return NETWORK_UNROUTABLE;
    if (HasEmbeddedIPv4()) return NETWORK_IPV4;
    return m_network;
}

bool CNetAddr::HasEmbeddedIPv4() const
{
    return IsPubliclyRoutable() && (IsIPv4() || IsTranslatedIPv6() || IsNat64IPv6() || Is6to4IPv6() || IsTeredoIPv6());
}

// Call only when HasEmbeddedIPv4() holds, since any address without an embedded IPv4 ends in the
// assertion. The result is a number with the first octet highest. 6to4 keeps the IPv4 right after
// its two-byte prefix, the other IPv6 forms in the last four bytes.
uint32_t CNetAddr::GetEmbeddedIPv4() const
{
    if (IsIPv4()) return ReadBE32At(m_addr.data());
    if (IsNat64IPv6() || IsTranslatedIPv6()) return ReadBE32At(m_addr.data() + 12);
    if (Is6to4IPv6()) return ReadBE32At(m_addr.data() + 2);
    // Teredo stores the client's IPv4 with every bit inverted: trailing bytes 3F FF FD FE stand
    // for C0 00 02 01, which is 192.0.2.1.
    if (IsTeredoIPv6()) return ~ReadBE32At(m_addr.data() + 12);
    KORVANE_CRYPTO_ASSERT(false && "HasEmbeddedIPv4()");
    return 0;
}

// Rates how well this address suits being reached by partner. The partner's network picks the case
// and this address's network picks the score within it. A null partner is treated like an
// unroutable one and falls to the default case.
int CNetAddr::GetReachabilityScore(const CNetAddr* partner) const
{
    if (!IsPubliclyRoutable() || IsInternal()) return REACHABILITY_NONE;
    const int ours = IsTeredoIPv6() ? NETWORK_TEREDO : int(m_network);
    const bool tunnel = Is6to4IPv6() || IsNat64IPv6() || IsTranslatedIPv6();
    int theirs;
    // Teredo has to be tested before m_network is used, because by its stored kind the partner
    // would count as plain IPv6.
    if (partner && partner->IsTeredoIPv6()) {
        theirs = NETWORK_TEREDO;
    } else if (!partner || partner->IsInternal() || !partner->IsPubliclyRoutable()) {
        theirs = NETWORK_UNROUTABLE;
    } else {
        theirs = partner->m_network;
    }
    switch (theirs) {
    case NETWORK_IPV4:
        return ours == NETWORK_IPV4 ? REACHABILITY_IPV4 : REACHABILITY_DEFAULT;
    case NETWORK_IPV6:
        if (ours == NETWORK_TEREDO) return REACHABILITY_TEREDO;
        if (ours == NETWORK_IPV4) return REACHABILITY_IPV4;
        // An IPv6 address that merely wraps an IPv4 one ranks below native IPv6.
        if (ours == NETWORK_IPV6) return tunnel ? REACHABILITY_IPV6_WEAK : REACHABILITY_IPV6_STRONG;
        return REACHABILITY_DEFAULT;
    case NETWORK_ONION:
        if (ours == NETWORK_IPV4) return REACHABILITY_IPV4;
        if (ours == NETWORK_ONION) return REACHABILITY_PRIVATE;
        return REACHABILITY_DEFAULT;
    case NETWORK_I2P:
        return ours == NETWORK_I2P ? REACHABILITY_PRIVATE : REACHABILITY_DEFAULT;
    case NETWORK_CJDNS:
        return ours == NETWORK_CJDNS ? REACHABILITY_PRIVATE : REACHABILITY_DEFAULT;
    case NETWORK_TEREDO:
        if (ours == NETWORK_TEREDO) return REACHABILITY_TEREDO;
        if (ours == NETWORK_IPV6) return REACHABILITY_IPV6_WEAK;
        if (ours == NETWORK_IPV4) return REACHABILITY_IPV4;
        return REACHABILITY_DEFAULT;
    default: // no partner, or one that is not routable
        if (ours == NETWORK_IPV4) return REACHABILITY_IPV4;
        if (ours == NETWORK_IPV6) return REACHABILITY_IPV6_WEAK;
        if (ours == NETWORK_TEREDO) return REACHABILITY_TEREDO;
        if (ours == NETWORK_ONION) return REACHABILITY_PRIVATE;
        return REACHABILITY_DEFAULT;
    }
}

// Looks the address up in asmap as 128 bits, most significant bit of each byte first. It returns 0
// for an empty map and for addresses that have no AS, which GetGroupKey takes as the sign to group
// by prefix instead.
uint32_t CNetAddr::GetAsNumber(const std::vector<bool>& asmap) const
{
    if (asmap.empty() || IsInternal() || !IsPubliclyRoutable()) return 0;
    std::vector<bool> ip_bits(128);
    if (HasEmbeddedIPv4()) {
        // Rebuilds the mapped form ::ffff:a.b.c.d, so that native IPv4 and every tunnel form of
        // the same IPv4 address take the same path through the map. Bits 0 to 95 hold the prefix
        // and 96 to 127 the address.
        for (size_t i = 0; i < 12; ++i) {
            for (int b = 0; b < 8; ++b) ip_bits[i * 8 + b] = (IPV4_MAPPED_PREFIX[i] >> (7 - b)) & 1;
        }
        const uint32_t ipv4 = GetEmbeddedIPv4();
        for (int i = 0; i < 32; ++i) ip_bits[96 + i] = (ipv4 >> (31 - i)) & 1;
        return Interpret(asmap, ip_bits);
    }
    if (!IsIPv6()) return 0; // onion, I2P and CJDNS have no AS
    KORVANE_CRYPTO_ASSERT(IsIPv6() && "IsIPv6()");
    for (size_t i = 0; i < 16; ++i) {
        for (int b = 0; b < 8; ++b) ip_bits[i * 8 + b] = (m_addr[i] >> (7 - b)) & 1;
    }
    return Interpret(asmap, ip_bits);
}

// Addresses with equal keys belong to the same group. The first byte is a network kind, which
// keeps groups of different networks apart, and the bytes after it are the AS number or an address
// prefix.
std::vector<unsigned char> CNetAddr::GetGroupKey(const std::vector<bool>& asmap) const
{
    std::vector<unsigned char> key;
    if (const uint32_t asn = GetAsNumber(asmap); asn != 0) {
        // Both IPv4 and IPv6 use this tag, so all addresses of one AS share a group across the two
        // protocols. The number follows lowest byte first: AS 258 adds 02 01 00 00.
        key.push_back(NETWORK_IPV6);
        for (int i = 0; i < 4; ++i) key.push_back(uint8_t(asn >> (8 * i)));
        return key;
    }
    key.push_back(uint8_t(GetGroupNetwork()));
    // The key holds just the unroutable kind here, so all local addresses share one group with the
    // other unroutable ones.
    if (IsLocalHost()) return key;
    if (IsInternal()) {
        key.insert(key.end(), m_addr.begin(), m_addr.end());
        return key;
    }
    if (!IsPubliclyRoutable()) return key;
    if (HasEmbeddedIPv4()) {
        const uint32_t ipv4 = GetEmbeddedIPv4();
        key.push_back(uint8_t(ipv4 >> 24));
        key.push_back(uint8_t(ipv4 >> 16));
        return key;
    }
    if (IsOnion() || IsI2P()) {
        // Only the upper four bits tell groups apart, because the lower four are forced to one:
        // 0x31 and 0x3A both become 0x3F. That leaves at most 16 groups per network.
        key.push_back(m_addr[0] | 0x0F);
        return key;
    }
    if (IsCJDNS()) {
        key.push_back(m_addr[0]);
        // The first byte is 0xFC for each valid CJDNS address, so the four free bits of this
        // second byte make the actual distinction.
        key.push_back(m_addr[1] | 0x0F);
        return key;
    }
    // Other IPv6 addresses are grouped by their first 32 bits. Under 2001:470::/32 four further
    // bits are added, which splits that block into up to 16 groups.
    key.insert(key.end(), m_addr.begin(), m_addr.begin() + 4);
    if (IsPrefix2001_470()) key.push_back(m_addr[4] | 0x0F);
    return key;
}

// CService

CService::CService(const struct in_addr& ipv4, uint16_t port) : CNetAddr(ipv4), m_port(port) {}

CService::CService(const struct in6_addr& ipv6, uint16_t port) : CNetAddr(ipv6), m_port(port) {}

// Socket structures hold the port in network byte order, and ntohs brings it to the host order in
// which m_port is kept.
CService::CService(const struct sockaddr_in& addr) : CNetAddr(addr.sin_addr), m_port(ntohs(addr.sin_port))
{
    KORVANE_CRYPTO_ASSERT(addr.sin_family == AF_INET && "addr.sin_family == AF_INET");
}

CService::CService(const struct sockaddr_in6& addr) : CNetAddr(addr.sin6_addr, addr.sin6_scope_id), m_port(ntohs(addr.sin6_port))
{
    KORVANE_CRYPTO_ASSERT(addr.sin6_family == AF_INET6 && "addr.sin6_family == AF_INET6");
}

// Reads only the family before choosing the structure, so the memory behind paddr must be large
// enough for the family it names. Other families return false and leave the object unchanged.
bool CService::SetFromSockAddr(const struct sockaddr* paddr)
{
    switch (paddr->sa_family) {
    case AF_INET: *this = CService(*reinterpret_cast<const struct sockaddr_in*>(paddr)); return true;
    case AF_INET6: *this = CService(*reinterpret_cast<const struct sockaddr_in6*>(paddr)); return true;
    default: return false;
    }
}

// On entry *addrlen is the room available at paddr, on success the size written. If the room is
// too small or the network has no socket form, as with onion and I2P, it returns false before
// touching either.
bool CService::ToSockAddr(struct sockaddr* paddr, unsigned int* addrlen) const
{
    if (IsIPv4()) {
        if (*addrlen < sizeof(struct sockaddr_in)) return false;
        *addrlen = sizeof(struct sockaddr_in);
        auto* paddrin = reinterpret_cast<struct sockaddr_in*>(paddr);
        // Zeroed first so that padding and fields not set below have a defined value.
        std::memset(paddrin, 0, *addrlen);
        if (!ToInAddr(&paddrin->sin_addr)) return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(m_port);
        return true;
    }
    if (IsIPv6() || IsCJDNS()) {
        if (*addrlen < sizeof(struct sockaddr_in6)) return false;
        *addrlen = sizeof(struct sockaddr_in6);
        auto* paddrin6 = reinterpret_cast<struct sockaddr_in6*>(paddr);
        std::memset(paddrin6, 0, *addrlen);
        if (!ToIn6Addr(&paddrin6->sin6_addr)) return false;
        paddrin6->sin6_scope_id = m_scope;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(m_port);
        return true;
    }
    return false;
}

std::string CService::PortToString() const { return tinyformat::format("%u", m_port); }

std::string CService::FormatAddrPort() const
{
    // The brackets separate the colons of the address from the one before the port, as in
    // [::1]:80.
    if (IsIPv6() || IsCJDNS()) return "[" + FormatAddr() + "]:" + PortToString();
    return FormatAddr() + ":" + PortToString();
}

// Appends the port high byte first, so port 8333 adds 20 8D in hex. The address part has a
// different length for networks without a legacy form.
std::vector<unsigned char> CService::GetKeyBytes() const
{
    std::vector<unsigned char> key = GetAddressBytes();
    key.push_back(uint8_t(m_port >> 8));
    key.push_back(uint8_t(m_port & 0xFF));
    return key;
}

// CNetSubnet

CNetSubnet::CNetSubnet() { std::memset(netmask, 0, sizeof(netmask)); }

// A mask longer than the address, or a network other than IPv4 and IPv6, leaves the subnet as the
// default constructor made it. Otherwise the prefix length is spread over the bytes: /20 becomes
// FF FF F0 00.
CNetSubnet::CNetSubnet(const CNetAddr& addr, uint8_t mask) : CNetSubnet()
{
    if (!(addr.IsIPv4() && mask <= ADDR_IPV4_SIZE * 8) && !(addr.IsIPv6() && mask <= ADDR_IPV6_SIZE * 8)) return;
    is_valid = true;
    network = addr;
    uint8_t n = mask;
    for (size_t i = 0; i < network.m_addr.size(); ++i) {
        const uint8_t bits = n < 8 ? n : 8;
        // With bits at 0 the shift gives 0xFF00 and the cast keeps 0x00, so bytes past the prefix
        // need no separate case.
        netmask[i] = uint8_t(0xFF << (8 - bits));
        // Clearing the host bits here is what lets Match mask only the candidate address.
        network.m_addr[i] &= netmask[i];
        n -= bits;
    }
}

namespace {
/** Bits a mask byte contributes to a prefix; -1 for a byte that is no prefix. */
int NetmaskBits(uint8_t x)
{
    switch (x) {
    case 0x00: return 0;
    case 0x80: return 1;
    case 0xC0: return 2;
    case 0xE0: return 3;
    case 0xF0: return 4;
    case 0xF8: return 5;
    case 0xFC: return 6;
    case 0xFE: return 7;
    case 0xFF: return 8;
    default: return -1;
    }
}
} // namespace

CNetSubnet::CNetSubnet(const CNetAddr& addr, const CNetAddr& mask) : CNetSubnet()
{
    if ((!addr.IsIPv4() && !addr.IsIPv6()) || addr.m_network != mask.m_network) return;
    bool zeros_found = false;
    for (auto b : mask.m_addr) {
        const int bits = NetmaskBits(b);
        if (bits == -1 || (zeros_found && bits != 0)) return;
        if (bits < 8) zeros_found = true;
    }
    KORVANE_CRYPTO_ASSERT(mask.m_addr.size() <= sizeof(netmask) && "mask.m_addr.size() <= sizeof(netmask)");
    std::memcpy(netmask, mask.m_addr.data(), mask.m_addr.size());
    network = addr;
    for (size_t i = 0; i < network.m_addr.size(); ++i) network.m_addr[i] &= netmask[i];
    is_valid = true;
}

// Makes a subnet of a single address. IPv4 and IPv6 get a full mask; onion, I2P and CJDNS keep the
// zero mask, since Match compares them as whole addresses. Internal addresses return early and
// form no subnet.
CNetSubnet::CNetSubnet(const CNetAddr& addr) : CNetSubnet()
{
    switch (addr.m_network) {
    case NETWORK_IPV4:
    case NETWORK_IPV6:
        is_valid = true;
        std::memset(netmask, 0xFF, addr.m_addr.size());
        break;
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS:
        is_valid = true;
        break;
    case NETWORK_INTERNAL:
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        return;
    }
    network = addr;
}

// An address matches only within its own stored network, so an IPv4 subnet does not cover a 6to4
// address that wraps a matching IPv4. Invalid addresses never match, not even a /0.
bool CNetSubnet::Match(const CNetAddr& addr) const
{
    if (!is_valid || !addr.IsValid() || network.m_network != addr.m_network) return false;
    switch (network.m_network) {
    case NETWORK_IPV4:
    case NETWORK_IPV6:
        break;
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS:
    case NETWORK_INTERNAL:
        return addr == network;
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        return false;
    }
    KORVANE_CRYPTO_ASSERT(network.m_addr.size() == addr.m_addr.size() && "network.m_addr.size() == addr.m_addr.size()");
    for (size_t x = 0; x < addr.m_addr.size(); ++x) {
        if ((addr.m_addr[x] & netmask[x]) != network.m_addr[x]) return false;
    }
    return true;
}

// Checks the condition Match depends on, that no address bit is set outside the mask. The networks
// matched as whole addresses have no mask to check.
bool CNetSubnet::IsNormalized() const
{
    switch (network.m_network) {
    case NETWORK_IPV4:
    case NETWORK_IPV6:
        for (size_t x = 0; x < network.m_addr.size(); ++x) {
            if (network.m_addr[x] & ~netmask[x]) return false;
        }
        return true;
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS:
        return true;
    case NETWORK_INTERNAL:
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        return false;
    }
    return false;
}

std::string CNetSubnet::ToString() const
{
    switch (network.m_network) {
    case NETWORK_IPV4:
    case NETWORK_IPV6: {
        uint8_t cidr = 0;
        for (size_t i = 0; i < network.m_addr.size(); ++i) {
            // The masks set by the constructors are contiguous, so the first zero byte ends the
            // prefix. For FF FF F0 00 the sum is 8 + 8 + 4, printed as /20.
            if (netmask[i] == 0x00) break;
            cidr = uint8_t(cidr + NetmaskBits(netmask[i]));
        }
        return network.FormatAddr() + tinyformat::format("/%u", cidr);
    }
    case NETWORK_ONION:
    case NETWORK_I2P:
    case NETWORK_CJDNS:
    case NETWORK_INTERNAL:
        return network.FormatAddr();
    case NETWORK_UNROUTABLE:
    case NET_MAX:
        break;
    }
    return {};
}
