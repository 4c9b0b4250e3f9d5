// Peer permissions granted by "-whitebind" and "-whitelist": the flag set,
// the parsing of both option values, and the names shown for a set. An
// entry without a permission list ("addr" rather than "perms@addr") carries
// the implicit marker, which acceptance replaces by the default set.
// Parsing never looks a name up and never throws.
#ifndef KORVANE_NET_PERMISSIONS_H
#define KORVANE_NET_PERMISSIONS_H

#include <netaddress.h>
#include <util/translation.h>

#include <cstdint>
#include <string>
#include <vector>

enum class PeerPermissionFlags : uint32_t {
    None = 0,
    BloomFilter = (1U << 1),
    Relay = (1U << 3),
    ForceRelay = (1U << 2) | Relay,
    Download = (1U << 6),
    NoBan = (1U << 4) | Download,
    Mempool = (1U << 5),
    Addr = (1U << 7),
    Implicit = (1U << 31),
    All = BloomFilter | ForceRelay | Relay | NoBan | Mempool | Download | Addr,
};

constexpr PeerPermissionFlags operator|(PeerPermissionFlags a, PeerPermissionFlags b)
{
    return PeerPermissionFlags(uint32_t(a) | uint32_t(b));
}

/** The help text of each permission, in the order the option help lists them. */
extern const std::vector<std::string> PERMISSION_DOCS;

/** Every bit of permission is in flags. */
inline bool HasPermission(PeerPermissionFlags flags, PeerPermissionFlags permission)
{
    return (uint32_t(flags) & uint32_t(permission)) == uint32_t(permission);
}
inline void AddPermission(PeerPermissionFlags& flags, PeerPermissionFlags permission) { flags = flags | permission; }
inline void ClearPermission(PeerPermissionFlags& flags, PeerPermissionFlags permission)
{
    flags = PeerPermissionFlags(uint32_t(flags) & ~uint32_t(permission));
}

/** The names of the permissions in flags (composites list their parts). */
std::vector<std::string> PermissionNames(PeerPermissionFlags flags);

/** The "perms@" prefix: the set, the characters it takes, or an error. */
bool ParsePermissionPrefix(const std::string& str, PeerPermissionFlags& output, size_t& consumed, bilingual_str& error);

/** The implicit marker replaced by the default set: forcerelay when
 *  whitelist_force_relay, relay when whitelist_relay, mempool and noban. */
void ExpandImplicitPermissions(PeerPermissionFlags& flags, bool whitelist_force_relay, bool whitelist_relay);

struct WhitebindEntry {
    PeerPermissionFlags m_flags{PeerPermissionFlags::None};
    CService m_service;
    /** "[perms@]addr:port"; the address needs no name lookup. */
    static bool TryParse(const std::string& str, WhitebindEntry& output, bilingual_str& error);
};

struct WhitelistEntry {
    PeerPermissionFlags m_flags{PeerPermissionFlags::None};
    CNetSubnet m_subnet;
    /** "[perms@]addr[/prefix|/mask]". */
    static bool TryParse(const std::string& str, WhitelistEntry& output, bilingual_str& error);
};

#endif // KORVANE_NET_PERMISSIONS_H
