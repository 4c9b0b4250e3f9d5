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

#include <fs.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

/** The rescan that follows a batch import (importdescriptors,
 *  importmulti), the wallet lock not held by the caller: rescans from
 *  lowest_timestamp, resubmits the wallet's pending transactions, -1
 *  "Rescan aborted by user." on an abort. Returns results, marked by
 *  MarkUnreachedImports when the scan stopped short of lowest_timestamp. */
UniValue RescanAfterBatchImport(CWallet& wallet, const RescanReservation& reservation, const UniValue& requests,
                                UniValue results, int64_t now, int64_t lowest_timestamp, const char* failure_format);

/** results (one per entry of requests) after a scan that could read no
 *  block before scanned: each entry created before then (its creation time
 *  read from requests with `now`) that holds no error yet becomes
 *  {"success": false, "error": -1 with failure_format}, which takes the
 *  entry's creation time, the time of the block that could not be read and
 *  the creation-time window, in that order. */
UniValue MarkUnreachedImports(const UniValue& requests, const UniValue& results, int64_t now, int64_t scanned,
                              const char* failure_format);

/** Where the script walk is: the output script, a redeem script, a
 *  witness script. */
enum class ScriptNesting { Top = 0, InsideP2SH = 1, InsideP2WSH = 2 };

/** Walks script by its template, taking the redeem and witness scripts out
 *  of data as the levels use them and recording the keys it needs. Returns
 *  why the script cannot be solved with what was given ("" when it can);
 *  throws -5 for a nesting that can never be spent. */
std::string RecurseImportData(const CScript& script, ImportData& data, ScriptNesting nesting);

/** Reads a "scriptPubKey" request: the output script (hex or address) and
 *  the solving data that fits it; data that does not fit leaves the script
 *  watched without solving data. Returns the warnings. */
UniValue ReadScriptRequest(const UniValue& request, ImportRequestSets& sets);

/** One importmulti request under the wallet lock: its result object
 *  ("success", "error", "warnings"); never throws for the request's own
 *  faults. */
UniValue ProcessImportRequest(CWallet& wallet, const UniValue& request, int64_t timestamp);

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

/** The file a wallet dump goes to. Created exclusively (nothing may exist
 *  at its path, a link included), mode 0600 whatever the umask; every
 *  write is checked, and Commit flushes the data to the disk and closes the
 *  file. After any failure, and when the writer is dropped uncommitted, the
 *  file is removed: a dump is either whole or absent. */
class DumpFileWriter
{
public:
    enum class OpenResult { OK, EXISTS, FAILED };

    DumpFileWriter() = default;
    DumpFileWriter(const DumpFileWriter&) = delete;
    DumpFileWriter& operator=(const DumpFileWriter&) = delete;
    ~DumpFileWriter();

    OpenResult Open(const fs::path& path);
    /** Appends text; nothing after a failure. */
    void Write(std::string_view text);
    /** Empty when the whole file is on the disk; else the system's error
     *  text of the first failure (the file is then removed). */
    std::string Commit();

private:
    fs::path m_path;
    FILE* m_file{nullptr};
    int m_error{0};

    void Discard();
};

} // namespace wallet

#endif // KORVANE_WALLET_RPC_BACKUP_H
