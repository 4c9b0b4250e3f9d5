/*
 * Puts the wallet's name in front of log lines, and finds a script's key ids by inferring a
 * descriptor from it and expanding that.
 */
#include <wallet/scriptpubkeyman.h>

#include <logging.h>
#include <script/descriptor.h>
#include <util/time.h>

#include <algorithm>

namespace wallet {

std::string WalletLogFormat(const char* fmt) { return std::string("%s ") + fmt; }

void WalletLogLine(const std::string& display_name, const std::string& message)
{
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    WalletLogFormatted(display_name, "%s", message);
}

std::optional<int64_t> ScriptPubKeyMan::GetOldestKeyPoolTime() const { return GetTimeSeconds(); }

std::vector<CKeyHash> KeysOfScript(const CScript& script, const SigningProvider& provider)
{
    std::vector<CKeyHash> ids;
    std::unique_ptr<Descriptor> desc = InferDescriptorFromScript(script, provider);
    if (!desc) return ids;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    if (!desc->Expand(0, g_empty_signing_provider, scripts, out)) return ids;
    for (const auto& [id, pubkey] : out.pubkeys) ids.push_back(id);
    for (const auto& [id, entry] : out.origins) ids.push_back(id);
    // An id can be in both maps, and std::unique drops only neighbouring duplicates, so the sort
    // comes first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace wallet
