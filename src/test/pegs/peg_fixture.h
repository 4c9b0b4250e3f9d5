// Shared pieces of the peg tests: a custom chain with a parent chain chosen
// through the process-wide argument manager (reselecting regtest after each
// test), a 2-of-3 test federation, and a parent block mined under the easy
// limit that holds a deposit to the federation's tweaked script with a merkle
// proof of it, for a proof-of-work or a signed parent.
#ifndef KORVANE_TEST_PEGS_PEG_FIXTURE_H
#define KORVANE_TEST_PEGS_PEG_FIXTURE_H

#include <chainparams.h>
#include <common/args.h>
#include <common/settings.h>
#include <fedpegscript.h>
#include <key.h>
#include <merkleblock.h>
#include <pegin_witness.h>
#include <pegins.h>
#include <primitives/block.h>
#include <primitives/rudezu/block.h>
#include <primitives/rudezu/transaction.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <arith_uint256.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pegtest {

inline CKey KeyFromByte(unsigned char b)
{
    std::vector<unsigned char> secret(32, 0);
    secret[31] = b;
    secret[0] = 0x11;
    CKey key;
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

/** OP_2 <k1> <k2> <k3> OP_3 OP_CHECKMULTISIG over keys 1, 2, 3. */
inline CScript FederationScript()
{
    CScript script;
    script << OP_2;
    for (unsigned char b = 1; b <= 3; ++b) {
        const CPubKey pub = KeyFromByte(b).GetPubKey();
        script << std::vector<unsigned char>(pub.begin(), pub.end());
    }
    script << OP_3 << OP_CHECKMULTISIG;
    return script;
}

/** A version-0 key-hash script of key 9: the claimant's script. */
inline CScript ClaimScript()
{
    const CPubKey pub = KeyFromByte(9).GetPubKey();
    const auto id = pub.GetID();
    CScript script;
    script << OP_0 << std::vector<unsigned char>(id.begin(), id.end());
    return script;
}

/** The parent genesis header the tests' chains name. */
inline CParentBlockHeader ParentGenesis()
{
    CParentBlockHeader header;
    header.nVersion = 1;
    header.nTime = 1700000000;
    header.nBits = 0x207fffff;
    return header;
}

/** Puts options on g_args as command-line values (replacing earlier ones)
 *  and selects chain. */
inline void SelectChainWith(const std::string& chain, const std::vector<std::string>& options)
{
    std::map<std::string, std::vector<std::string>> values;
    for (const std::string& option : options) {
        const size_t eq = option.find('=');
        values[option.substr(0, eq)].push_back(eq == std::string::npos ? "1" : option.substr(eq + 1));
    }
    g_args.LockSettings([&](util::Settings& settings) {
        settings.command_line_values.clear();
        for (const auto& [name, list] : values) {
            auto& slot = settings.command_line_values[SettingKey(name)];
            for (const std::string& value : list) slot.emplace_back(value);
        }
    });
    SelectParams(chain);
}

inline std::vector<std::string> ParentChainOptions(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> options{"-con_has_parent_chain=1", "-parentgenesisblockhash=" + ParentGenesis().GetHash().GetHex(),
                                      "-fedpegscript=" + ToHexString(FederationScript()), "-peginconfirmationdepth=6", "-validatepegin=1"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

class PegChainTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectChainWith("pegtest", ParentChainOptions()); }
    void TearDown() override
    {
        SetParentBlockConfirmation({});
        SelectChainWith("regtest", {});
    }
};

/** A parent block with a coinbase, fillers and the deposit at position
 *  deposit_pos (0: the coinbase itself pays the federation). */
struct ParentDeposit {
    Sidechain::Rudezu::SharedTransaction tx;
    ParentMerkleBlock proof;
    CParentBlock block;
    uint32_t vout{0};
    CAmount value{0};
};

inline CScript DepositScript(bool wrapped, const CScript& claim = ClaimScript())
{
    CScript script = WitnessV0ScriptHashScript(*CalculateContract(FederationScript(), claim));
    return wrapped ? ScriptHashScript(script) : script;
}

/** Mines header until it meets its own nBits under the easy limit. */
inline void Mine(CParentBlockHeader& header)
{
    while (UintToArith256(header.GetHash()) > arith_uint256().SetCompact(header.nBits)) ++header.nNonce;
}

inline ParentDeposit MakeParentDeposit(uint32_t deposit_pos, bool wrapped, size_t tx_count = 4, CAmount value = 100000000)
{
    namespace R = Sidechain::Rudezu;
    ParentDeposit out;
    out.value = value;
    out.vout = 1;
    std::vector<uint256> txids;
    for (size_t i = 0; i < tx_count; ++i) {
        R::CMutableTransaction mtx;
        if (i == 0) {
            mtx.vin.emplace_back(R::COutPoint(), CScript() << OP_1 << std::vector<unsigned char>{0x01, 0x02});
        } else {
            mtx.vin.emplace_back(uint256(std::vector<unsigned char>(32, uint8_t(i))), 0);
        }
        mtx.vout.emplace_back(5000 + CAmount(i), CScript() << OP_TRUE);
        if (i == deposit_pos) mtx.vout.emplace_back(value, DepositScript(wrapped));
        auto tx = std::make_shared<const R::CTransaction>(std::move(mtx));
        txids.push_back(tx->GetHash());
        out.block.vtx.push_back(tx);
        if (i == deposit_pos) out.tx = tx;
    }
    std::vector<bool> match(tx_count, false);
    match[deposit_pos] = true;
    PartialMerkleTree tree(txids, match);
    std::vector<uint256> matched;
    std::vector<uint32_t> positions;
    CParentBlockHeader header;
    header.nVersion = 0x20000000;
    header.hashPrevBlock = ParentGenesis().GetHash();
    header.hashMerkleRoot = PartialMerkleTree(txids, match).ExtractMatchedTxids(matched, positions);
    header.nTime = 1700000600;
    header.nBits = 0x207fffff;
    Mine(header);
    out.block.header = header;
    out.proof.header = header;
    out.proof.txn = tree;
    return out;
}

inline CWitnessStack WitnessFor(const ParentDeposit& deposit, const CScript& claim = ClaimScript())
{
    return CreatePeginWitness(deposit.value, Params().GetConsensus().pegged_asset, Params().ParentGenesisBlockHash(), claim, deposit.tx,
                              deposit.proof);
}

inline COutPoint PrevoutFor(const ParentDeposit& deposit) { return COutPoint(deposit.tx->GetHash(), deposit.vout); }

/** A version-2 claim of deposit carrying witness as its peg-in witness:
 *  all but a 10,000 fee to OP_TRUE, the fee as an explicit fee output,
 *  signed with the claim key (byte 9). */
inline CMutableTransaction SignedClaim(const ParentDeposit& deposit, const CWitnessStack& witness)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CMutableTransaction claim;
    claim.nVersion = 2;
    claim.vin.emplace_back(PrevoutFor(deposit));
    claim.vin[0].m_is_pegin = true;
    claim.witness.vtxinwit.resize(1);
    claim.witness.vtxinwit[0].m_pegin_witness = witness;
    const CAmount fee = 10000;
    claim.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(deposit.value - fee), CScript() << OP_TRUE);
    claim.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fee), CScript());
    FillableSigningProvider keys;
    keys.AddKey(KeyFromByte(9));
    std::map<int, bilingual_str> errors;
    EXPECT_TRUE(SignTransactionInputs(claim, keys, {}, SIGHASH_ALL, Params().GenesisBlock().GetHash(), errors));
    return claim;
}

/** The pairs before any dynamic-federation transition: the wrapped and the
 *  native program of the genesis federation script. */
inline FedpegScriptList GenesisPairs(bool wrapped)
{
    const CScript fed = FederationScript();
    const CScript program = wrapped ? ScriptHashScript(WitnessV0ScriptHashScript(fed)) : WitnessV0ScriptHashScript(fed);
    return {{program, fed}};
}

} // namespace pegtest

#endif // KORVANE_TEST_PEGS_PEG_FIXTURE_H
