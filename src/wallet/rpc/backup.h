// Import and export commands of the wallet: the pieces the import commands
// share (the creation-time reader, the rescan that follows an import) and
// the readers that turn one multi-import request into the keys, scripts and
// key origins it imports.
//
// Errors are thrown as JSON-RPC error objects (MakeRPCError); a request
// member of the wrong JSON type throws the JSON library's type error. The
// readers never put a private key into an error or a warning.
#ifndef KORVANE_WALLET_RPC_BACKUP_H
#define KORVANE_WALLET_RPC_BACKUP_H

#include <key.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <univalue.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wallet {

class CWallet;
class RescanReservation;

/** Scripts in import sets: shorter first, then bytewise (unsigned). */
struct ImportScriptLess {
    bool operator()(const CScript& a, const CScript& b) const
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};
using ImportScriptSet = std::set<CScript, ImportScriptLess>;

/** What one multi-import request gives beyond its output scripts. */
struct ImportData {
    /** Taken out (reset) once the script walk uses it. */
    std::optional<CScript> redeem_script;
    std::optional<CScript> witness_script;
    /** Redeem and witness scripts, and native witness outputs, to store. */
    ImportScriptSet solving_scripts;
    /** Keys the script uses; true when the key is required to solve it. */
    std::map<CKeyHash, bool> needed_keys;
    /** Key origins; filled by descriptor requests only. */
    std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>> origins;
};

/** Everything one request imports: ImportData and its companion sets. */
struct ImportRequestSets {
    ImportData data;
    std::map<CKeyHash, CPubKey> public_keys;
    std::map<CKeyHash, CKey> private_keys;
    ImportScriptSet output_scripts;
    /** Public keys in the order given; may repeat, never trimmed. */
    std::vector<CKeyHash> public_key_order;
    bool has_solving_data{false};
};

/** The creation time of one import entry: its "timestamp" number, or `now`
 *  for the exact string "now". -3 when the member is missing or of another
 *  kind (null included). No range check. */
int64_t ReadImportTimestamp(const UniValue& request, int64_t now);

/** Rescans the wallet from `start_time` (seconds) under the held
 *  reservation, the wallet lock not held by the caller. -1 "Rescan aborted
 *  by user." when an abort stopped the scan, -4 when part of the chain could
 *  not be read. What the import wrote stays either way. */
void RescanAfterImport(CWallet& wallet, const RescanReservation& reservation, int64_t start_time, bool update);

/** Reads a "desc" request: parses the descriptor (checksum required),
 *  expands it over its range and adds the keys of "keys" that belong to it.
 *  Returns the warnings. */
UniValue ReadDescriptorRequest(const UniValue& request, ImportRequestSets& sets);

/** A label for a dump line: bytes up to 0x20, from 0x80 and "%" become "%"
 *  and two lower-case hex digits. */
std::string EscapeDumpLabel(const std::string& label);
/** The reverse: "%" with two more characters becomes one byte; a "%" near
 *  the end stays as it is. */
std::string UnescapeDumpLabel(const std::string& text);

/** What a dump file's lines give, in file order. */
struct DumpKeyEntry {
    std::string label;
    bool labelled{true};
    int64_t time{0};
    CKey key;
};
struct DumpScriptEntry {
    CScript script;
    int64_t time{0};
};
struct DumpFileEntries {
    std::vector<DumpKeyEntry> keys;
    std::vector<DumpScriptEntry> scripts;
};

/** Reads one line of a dump file (its line feed removed) into entries:
 *  comment, empty and unrecognised lines add nothing. A carriage return
 *  that ends the line is not part of its last field. */
void ReadDumpLine(std::string line, DumpFileEntries& entries);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_BACKUP_H
