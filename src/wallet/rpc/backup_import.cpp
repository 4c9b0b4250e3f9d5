// The pieces every import command shares, and the descriptor form of a
// multi-import request.
#include <wallet/rpc/backup.h>

#include <key_io.h>
#include <outputtype.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <tinyformat.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <string>

namespace wallet {

// Reads parts of an import request and judges afterwards whether the rescan went far enough back.
// ReadDescriptorRequest fills an ImportRequestSets with scripts, keys and origins and returns
// warnings, without touching a wallet. After the import, RescanAfterImport throws if its single
// start time was not reached, while RescanAfterBatchImport passes a scan that fell short to
// MarkUnreachedImports, which turns the affected results into errors. Requests and results are
// matched by index, so both arrays must keep the same length and order.
int64_t ReadImportTimestamp(const UniValue& request, int64_t now)
{
    // A member present with the value null is not missing: it is of the
    // wrong kind.
    if (!request.exists("timestamp")) throw MakeRPCError(-3, "Missing required timestamp field for key");
    const UniValue& value = request["timestamp"];
    if (value.isNum()) return value.getInt<int64_t>();
    if (value.isStr() && value.get_str() == "now") return now;
    throw MakeRPCError(-3, tinyformat::format("Expected number or \"now\" timestamp value for key. got type %s",
                                              uvTypeName(value.type())));
}

// Compares the requested start with the time the scan returns: equal or earlier means the range
// was covered, later means part of it was not. With a start of 1000, a return of 1000 passes and
// 3000 throws.
void RescanAfterImport(CWallet& wallet, const RescanReservation& reservation, int64_t start_time, bool update)
{
    const int64_t scanned = wallet.RescanFromTime(start_time, reservation, update);
    // An aborted scan is reported as aborted whatever time it returned. The
    // reservation cleared any abort left from before, so only one asked for
    // during this import's scan counts.
    if (wallet.m_abort_rescan.load()) throw MakeRPCError(-1, "Rescan aborted by user.");
    if (start_time < scanned) {
        throw MakeRPCError(-4, "Rescan was unable to fully rescan the blockchain. Some transactions may be missing.");
    }
}

// A scan that falls short does not throw here, unlike in RescanAfterImport, because some requests
// of the batch may still be covered. Only an abort fails the whole call.
UniValue RescanAfterBatchImport(CWallet& wallet, const RescanReservation& reservation, const UniValue& requests,
                                UniValue results, int64_t now, int64_t lowest_timestamp, const char* failure_format)
{
    const int64_t scanned = wallet.RescanFromTime(lowest_timestamp, reservation, /*update=*/true);
    // Takes the wallet lock itself, batch by batch.
    wallet.ResubmitPendingTransactions();
    if (wallet.m_abort_rescan.load()) throw MakeRPCError(-1, "Rescan aborted by user.");
    // If even the earliest timestamp was reached, the later ones were too, and the results go back
    // unchanged.
    if (scanned <= lowest_timestamp) return results;
    return MarkUnreachedImports(requests, results, now, scanned, failure_format);
}

// Builds a new array with one entry per request. With timestamps 1000 and 5000 and a scan that
// reached back to 3000, the first result becomes an error and the second is kept.
UniValue MarkUnreachedImports(const UniValue& requests, const UniValue& results, int64_t now, int64_t scanned,
                              const char* failure_format)
{
    UniValue checked(UniValue::VARR);
    for (size_t i = 0; i < requests.size(); ++i) {
        const int64_t timestamp = ReadImportTimestamp(requests[i], now);
        // A request that already failed keeps its own error, which says more than the scan failure
        // would.
        if (scanned <= timestamp || results[i].exists("error")) {
            checked.push_back(results[i]);
            continue;
        }
        UniValue failed(UniValue::VOBJ);
        failed.pushKV("success", false);
        failed.pushKV("error", MakeRPCError(-1, tinyformat::format(failure_format, timestamp, scanned - TIMESTAMP_WINDOW - 1,
                                                                     TIMESTAMP_WINDOW)));
        checked.push_back(failed);
    }
    return checked;
}

UniValue ReadDescriptorRequest(const UniValue& request, ImportRequestSets& sets)
{
    UniValue warnings(UniValue::VARR);

    const std::string& text = request["desc"].get_str();
    FlatSigningProvider keys_in_text;
    std::string error;
    // The checksum is mandatory here. Private keys written inside the descriptor end up in
    // keys_in_text, which both expansions below need.
    const auto descriptor = ParseDescriptor(text, keys_in_text, error, /*require_checksum=*/true);
    if (!descriptor) throw MakeRPCError(-5, error);
    if (descriptor->GetOutputType() == OutputType::BECH32M) {
        throw MakeRPCError(-5, "Bech32m descriptors cannot be imported into legacy wallets");
    }
    sets.has_solving_data = descriptor->IsSolvable();

    const bool watch_only = request.exists("watchonly") ? request["watchonly"].get_bool() : false;

    int64_t range_begin = 0;
    int64_t range_end = 0;
    if (!descriptor->IsRange() && request.exists("range")) {
        throw MakeRPCError(-8, "Range should not be specified for an un-ranged descriptor");
    } else if (descriptor->IsRange()) {
        if (!request.exists("range")) throw MakeRPCError(-8, "Descriptor is ranged, please specify the range");
        std::tie(range_begin, range_end) = ParseDescriptorRange(request["range"]);
    }

    const UniValue empty_keys(UniValue::VARR);
    const UniValue& extra_keys = request.exists("keys") ? request["keys"].get_array() : empty_keys;

    // Both ends are included. A descriptor without a range keeps 0 and 0, so the loop runs once,
    // at position 0.
    for (int64_t position = range_begin; position <= range_end; ++position) {
        FlatSigningProvider expanded;
        std::vector<CScript> scripts;
        // A position that does not expand adds nothing.
        (void)descriptor->Expand(uint32_t(position), keys_in_text, scripts, expanded);
        sets.output_scripts.insert(scripts.begin(), scripts.end());
        // The ids are also kept in a list, in expansion order, because the key map does not
        // preserve that order.
        for (const auto& [id, key] : expanded.pubkeys) sets.public_key_order.push_back(id);
        for (const auto& [id, script] : expanded.scripts) sets.data.solving_scripts.insert(script);
        // Adds the private keys that can be had from the descriptor text to the same provider, so
        // it has to run before expanded.keys is copied.
        descriptor->ExpandPrivate(uint32_t(position), keys_in_text, expanded);
        sets.public_keys.insert(expanded.pubkeys.begin(), expanded.pubkeys.end());
        sets.private_keys.insert(expanded.keys.begin(), expanded.keys.end());
        sets.data.origins.insert(expanded.origins.begin(), expanded.origins.end());
    }

    for (size_t i = 0; i < extra_keys.size(); ++i) {
        const CKey key = DecodeSecret(extra_keys[i].get_str());
        if (!key.IsValid()) throw MakeRPCError(-5, "Invalid private key encoding");
        const CKeyHash id = key.GetPubKey().GetID();
        // An extra key is taken only if its public key occurred in the expansion, so this check
        // must come after the loop. Others give a warning, not an error.
        if (sets.public_keys.count(id) == 0) {
            warnings.push_back("Ignoring irrelevant private key.");
            continue;
        }
        sets.private_keys.emplace(id, key);
    }

    // Each public key and each origin needs its private key. A 2-of-3 multisig with two private
    // keys could sign but still counts as not spendable here.
    bool spendable = true;
    for (const auto& [id, key] : sets.public_keys) spendable = spendable && sets.private_keys.count(id) > 0;
    for (const auto& [id, origin] : sets.data.origins) spendable = spendable && sets.private_keys.count(id) > 0;
    if (!watch_only && !spendable) {
        warnings.push_back("Some private keys are missing, outputs will be considered watchonly. If this is intentional, specify the watchonly flag.");
    }
    if (watch_only && spendable) {
        warnings.push_back("All private keys are provided, outputs will be considered spendable. If this is intentional, do not specify the watchonly flag.");
    }
    return warnings;
}

} // namespace wallet
