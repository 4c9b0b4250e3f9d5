/*
 * Turns the text of a permission option into a flag set plus an address or subnet, and turns a
 * flag set back into names. Both TryParse methods first call ParsePermissionPrefix, which reports
 * how many characters it consumed, and then parse the rest of the string as the network part. An
 * entry is written only after both halves pass, so a failed parse leaves the caller's entry as it
 * was and puts the reason in error. ExpandImplicitPermissions is a separate later step, because
 * the defaults depend on two settings the parser does not receive.
 */
#include <net_permissions.h>

#include <netbase.h>
#include <util/error.h>

const std::vector<std::string> PERMISSION_DOCS{
    "bloomfilter (allow requesting BIP37 filtered blocks and transactions)",
    "noban (do not ban for misbehavior; implies download)",
    "forcerelay (relay transactions that are already in the mempool; implies relay)",
    "relay (relay even in -blocksonly mode, and unlimited transaction announcements)",
    "mempool (allow requesting BIP35 mempool contents)",
    "download (allow getheaders during IBD, no disconnect after maxuploadtarget limit)",
    "addr (responses to GETADDR avoid hitting the cache and contain random records with the most up-to-date info)",
};

// For "noban,relay@host" the '@' is at 11, consumed goes 0, 6, 11 and finally 12, where "host"
// starts. On failure output is untouched, but consumed may already have moved, so use it only
// after a true result.
bool ParsePermissionPrefix(const std::string& str, PeerPermissionFlags& output, size_t& consumed, bilingual_str& error)
{
    PeerPermissionFlags flags = PeerPermissionFlags::None;
    const auto atSeparator = str.find('@');
    if (atSeparator == std::string::npos) {
        // No list: the implicit marker, expanded at acceptance.
        AddPermission(flags, PeerPermissionFlags::Implicit);
        consumed = 0;
    } else {
        // An empty list, as in "@host", skips the loop and yields None without the implicit
        // marker, so such an entry gets no permissions and no defaults later.
        consumed = 0;
        const std::string list = str.substr(0, atSeparator);
        while (consumed < list.size()) {
            const auto comma = list.find(',', consumed);
            const size_t len = comma == std::string::npos ? list.size() - consumed : comma - consumed;
            const std::string permission = list.substr(consumed, len);
            consumed += len;
            // Stepping over the comma guarantees progress even when the name is empty; without it
            // ",relay" would loop forever.
            if (comma != std::string::npos) consumed += 1;
            if (permission == "bloomfilter" || permission == "bloom") {
                AddPermission(flags, PeerPermissionFlags::BloomFilter);
            } else if (permission == "noban") {
                AddPermission(flags, PeerPermissionFlags::NoBan);
            } else if (permission == "forcerelay") {
                AddPermission(flags, PeerPermissionFlags::ForceRelay);
            } else if (permission == "mempool") {
                AddPermission(flags, PeerPermissionFlags::Mempool);
            } else if (permission == "download") {
                AddPermission(flags, PeerPermissionFlags::Download);
            } else if (permission == "all") {
                AddPermission(flags, PeerPermissionFlags::All);
            } else if (permission == "relay") {
                AddPermission(flags, PeerPermissionFlags::Relay);
            } else if (permission == "addr") {
                AddPermission(flags, PeerPermissionFlags::Addr);
            } else if (permission.empty()) {
                // Two commas in a row, or one at either end.
            } else {
                error = tinyformat::format(Translate("Invalid P2P permission: '%s'"), permission);
                return false;
            }
        }
        consumed += 1; // the '@'
    }
    output = flags;
    error.clear();
    return true;
}

// Composite flags need all of their bits: Relay alone does not list "forcerelay", while ForceRelay
// lists both "forcerelay" and "relay". The implicit marker has no name, so a set holding only that
// gives an empty list.
std::vector<std::string> PermissionNames(PeerPermissionFlags flags)
{
    std::vector<std::string> strings;
    if (HasPermission(flags, PeerPermissionFlags::BloomFilter)) strings.emplace_back("bloomfilter");
    if (HasPermission(flags, PeerPermissionFlags::NoBan)) strings.emplace_back("noban");
    if (HasPermission(flags, PeerPermissionFlags::ForceRelay)) strings.emplace_back("forcerelay");
    if (HasPermission(flags, PeerPermissionFlags::Relay)) strings.emplace_back("relay");
    if (HasPermission(flags, PeerPermissionFlags::Mempool)) strings.emplace_back("mempool");
    if (HasPermission(flags, PeerPermissionFlags::Download)) strings.emplace_back("download");
    if (HasPermission(flags, PeerPermissionFlags::Addr)) strings.emplace_back("addr");
    return strings;
}

void ExpandImplicitPermissions(PeerPermissionFlags& flags, bool whitelist_force_relay, bool whitelist_relay)
{
    // A set that came from an explicit list stays exactly as written; the two settings do not
    // widen it.
    if (!HasPermission(flags, PeerPermissionFlags::Implicit)) return;
    ClearPermission(flags, PeerPermissionFlags::Implicit);
    if (whitelist_force_relay) AddPermission(flags, PeerPermissionFlags::ForceRelay);
    if (whitelist_relay) AddPermission(flags, PeerPermissionFlags::Relay);
    AddPermission(flags, PeerPermissionFlags::Mempool);
    // NoBan includes the Download bit, so the default set grants download as well.
    AddPermission(flags, PeerPermissionFlags::NoBan);
}

bool WhitebindEntry::TryParse(const std::string& str, WhitebindEntry& output, bilingual_str& error)
{
    PeerPermissionFlags flags;
    size_t offset;
    if (!ParsePermissionPrefix(str, flags, offset, error)) return false;
    const std::string strBind = str.substr(offset);
    CService addrBind;
    // The default port of 0 stands for "no port given", which the check below turns into its own
    // error message.
    if (!ResolveService(strBind, addrBind, 0, /*allow_lookup=*/false, g_dns_resolver)) {
        error = UnresolvedAddressMessage("whitebind", strBind);
        return false;
    }
    if (addrBind.GetPort() == 0) {
        error = tinyformat::format(Translate("Need to specify a port with -whitebind: '%s'"), strBind);
        return false;
    }
    output.m_flags = flags;
    output.m_service = addrBind;
    error.clear();
    return true;
}

bool WhitelistEntry::TryParse(const std::string& str, WhitelistEntry& output, bilingual_str& error)
{
    PeerPermissionFlags flags;
    size_t offset;
    if (!ParsePermissionPrefix(str, flags, offset, error)) return false;
    const std::string net = str.substr(offset);
    CNetSubnet subnet;
    // The outcome is judged by the subnet's own validity, not by what ParseSubnet returns.
    ParseSubnet(net, subnet);
    if (!subnet.IsValid()) {
        error = tinyformat::format(Translate("Invalid netmask specified in -whitelist: '%s'"), net);
        return false;
    }
    output.m_flags = flags;
    output.m_subnet = subnet;
    error.clear();
    return true;
}
