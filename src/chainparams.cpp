/*
 * Turns a chain name into a parameter object, keeps one such object selected for the process and
 * hands values derived from it to other modules. SelectParams sets the base parameters, builds the
 * object through CreateChainParameters, stores it and then copies its prefixes and a few settings
 * into process-wide variables. Params reads the stored object and so needs a selection first.
 * Small parsing and script helpers for the chain constructors and option readers stand beside
 * this.
 */
#include <chainparams.h>

#include <chainparams_chains.h>
#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <chainparamsbase.h>
#include <chainprefixes.h>
#include <common/args.h>
#include <crypto/check.h>
#include <primitives/chainmode.h>
#include <util/strencodings.h>

#include <stdexcept>

namespace {

std::unique_ptr<const CChainParameters> globalChainParams;

ChainPrefixes PrefixesOf(const CChainParameters& params)
{
    ChainPrefixes prefixes;
    // The cast carries the index over unchanged, so the types below
    // ChainPrefixes::MAX_BASE58_TYPES must have the same numbers in both enums. The two parent
    // prefixes are copied by name after the loop.
    for (int type = 0; type < ChainPrefixes::MAX_BASE58_TYPES; ++type) {
        prefixes.base58Prefixes[type] = params.Base58Prefix(static_cast<CChainParameters::Base58Type>(type));
    }
    prefixes.parent_base58Prefixes[0] = params.Base58Prefix(CChainParameters::PARENT_PUBKEY_ADDRESS);
    prefixes.parent_base58Prefixes[1] = params.Base58Prefix(CChainParameters::PARENT_SCRIPT_ADDRESS);
    prefixes.bech32_hrp = params.Bech32HRP();
    prefixes.blech32_hrp = params.Blech32HRP();
    prefixes.parent_bech32_hrp = params.ParentBech32HRP();
    prefixes.parent_blech32_hrp = params.ParentBlech32HRP();
    return prefixes;
}

} // namespace

std::unique_ptr<const CChainParameters> CreateChainParameters(const ArgsManager& args, const std::string& chain)
{
    if (chain == CBaseChainParams::MAIN) return std::make_unique<MainChainParameters>();
    if (chain == CBaseChainParams::KORVANE) return std::make_unique<KorvaneChainParameters>(args);
    if (chain == CBaseChainParams::TESTNET) return std::make_unique<KorvaneTestChainParameters>(args);
    if (chain == CBaseChainParams::SIGNET) return std::make_unique<SigNetParams>(args);
    if (chain == CBaseChainParams::REGTEST) return std::make_unique<RegTestChainParameters>(args);
    if (chain == CBaseChainParams::ZIZOVOVA1) return std::make_unique<ZizovovA1ChainParameters>(args);
    if (chain == CBaseChainParams::RERAREVI1VIDE) return std::make_unique<RerarevI1VideChainParameters>(args);
    if (chain == CBaseChainParams::REDOREDAREVUZA) return std::make_unique<RedoredArevuzaChainParameters>(chain, args);
    // Matching is exact, so a misspelt or differently cased reserved name ends up here as a custom
    // chain and raises no error by itself. The constructor stores the name as network_id.
    return std::make_unique<CustomChainParameters>(chain, args);
}

const CChainParameters& Params()
{
    KORVANE_CRYPTO_ASSERT(globalChainParams);
    return *globalChainParams;
}

void SelectParams(const std::string& chain)
{
    SelectBaseParams(chain);
    // Built into a local first: if a constructor throws, globalChainParams still holds the earlier
    // object.
    std::unique_ptr<const CChainParameters> params = CreateChainParameters(g_args, chain);
    globalChainParams = std::move(params);
    SelectChainPrefixes(PrefixesOf(*globalChainParams));
    g_con_any_asset_fees = globalChainParams->GetConsensus().quillon_mode;
    g_supervised_assets_height = globalChainParams->GetConsensus().supervised_assets_height;
    g_anyonecanspend_aremine = globalChainParams->AnyoneCanSpendAreMine();
}

CScript ScriptFromHexOrDefault(const std::string& hex, const CScript& default_script)
{
    // Only an empty text selects the default; a text that starts with a non-hex character gives an
    // empty script instead.
    if (hex.empty()) return default_script;
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    return CScript(std::span<const unsigned char>(bytes));
}

std::vector<std::string> SplitByChar(const std::string& text, char sep)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(sep, start);
        if (pos == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, pos - start));
        // After a trailing separator start equals text.size(), which find and substr both accept,
        // so "a:" gives "a" and an empty piece.
        start = pos + 1;
    }
}

namespace chainparams_internal {

// Globals keep what an earlier chain object wrote, so each value is assigned outright, zeros and
// false included.
void SetNoStakeGlobals()
{
    MAX_MONEY = 21000000 * COIN;
    g_con_pos = false;
    g_con_rudezu_anchor = false;
    g_pos_vrf = false;
    g_pos_agg_committee = false;
    g_pos_bls = false;
    g_pos_public_committee = false;
    g_pos_min_stake = 0;
    g_pos_committee_size = 1;
    g_pos_slot_interval = 30;
    g_pos_unbonding = 10;
    g_pos_payout_notice = 2880;
    g_split_payout_height = 0;
    g_coinbase_maturity = 0;
    g_coinbase_maturity_height = 0;
}

std::optional<MessageStartChars> ParseHex4(const std::string& text)
{
    // Eight hex digits give exactly four bytes, which is what makes the copy into the fixed array
    // fit: "5319F20E" becomes 53 19 F2 0E.
    if (text.size() != 8 || !IsHex(text)) return std::nullopt;
    const std::vector<unsigned char> bytes = ParseHexBytes(text);
    MessageStartChars out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// Gives a script that pushes bytes as data; ScriptFromHexOrDefault instead takes its bytes as the
// script itself.
CScript PushScript(const std::vector<unsigned char>& bytes) { return CScript() << bytes; }

std::vector<unsigned char> UnspendablePakEntry()
{
    // x is the first SHA-256 of "korvane unspendable peg-out key:<n>" (n
    // counting from 0) that lies on the curve, with the even y: a point
    // chosen without a secret, so no one can sign for it.
    const std::vector<unsigned char> key =
        ParseHexBytes("0265e0ef6bac32076e07a5683f45d42be49b26ecf3e7327ccbebadc4158dd202b1");
    std::vector<unsigned char> entry(key);
    entry.insert(entry.end(), key.begin(), key.end());
    return entry;
}

void Require(bool condition, const std::string& message)
{
    if (!condition) throw std::runtime_error(message);
}

} // namespace chainparams_internal
