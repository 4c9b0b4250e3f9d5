// The raw issuance commands' test fixture: the command table over a
// confidential chain state and real mempool with supervised assets
// scheduled from the first block (as -supervisedassetsheight=1 does on a
// custom chain), transactions whose last output is the fee, and outputs
// found by what they hold, since the commands draw their positions.
#ifndef KORVANE_TEST_RPCRAWTX_RAWISSUE_FIXTURE_H
#define KORVANE_TEST_RPCRAWTX_RAWISSUE_FIXTURE_H

#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <chainparams_globals.h>
#include <supervision.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace rawissue_test {

/** The whole content of a file of the tree's test data. */
inline std::string TestDataText(const std::string& name)
{
    std::ifstream in(std::string(KORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A fixed x-only key, as 64 hex digits. */
inline std::string XOnlyHex(uint32_t seed)
{
    const CPubKey pub = p2wpkh_spends::KeyOf(1000 + seed).GetPubKey();
    return ToHexString(std::span<const unsigned char>(pub.begin() + 1, 32));
}

inline SupervisionPolicy PolicyOf(const std::string& operational, const std::string& recovery, bool pause)
{
    SupervisionPolicy policy;
    policy.operational_key = CSchnorrPubKey(ParseHexBytes(operational));
    policy.recovery_key = CSchnorrPubKey(ParseHexBytes(recovery));
    if (pause) policy.feature_bits = SUPERVISION_FEATURE_PAUSE;
    return policy;
}

class RawIssueFixture : public RawTxCommandFixture
{
protected:
    RawIssueFixture() { m_confidential = true; }
    int m_saved_supervision_height{g_supervised_assets_height};

    void SetUp() override
    {
        RawTxCommandFixture::SetUp();
        // Supervised assets exist from the first block, as on a custom
        // chain started with -supervisedassetsheight=1.
        g_supervised_assets_height = 1;
    }
    void TearDown() override
    {
        g_supervised_assets_height = m_saved_supervision_height;
        RawTxCommandFixture::TearDown();
    }

    /** A transaction of made-up inputs whose outputs are `before`, then the
     *  fee output. */
    CMutableTransaction FeeLast(size_t inputs, std::vector<CTxOut> before = {}, CAmount fee = 10'000) const
    {
        CMutableTransaction mtx;
        for (size_t i = 0; i < inputs; ++i) {
            uint256 txid;
            txid.data()[0] = 0xa0;
            txid.data()[1] = uint8_t(i);
            mtx.vin.emplace_back(COutPoint(txid, uint32_t(i + 3)));
        }
        mtx.vout = std::move(before);
        mtx.vout.push_back(Raw(fee, CScript(), Pegged()));
        return mtx;
    }
    static std::string Hex(const CMutableTransaction& mtx) { return TransactionToHex(CTransaction(mtx)); }
    RpcOutcome Issue(const CMutableTransaction& mtx, const std::string& issuances)
    {
        return CallJson("rawissueasset", "[\"" + Hex(mtx) + "\"," + issuances + "]");
    }
    /** The transaction an answer ends with. */
    static CMutableTransaction Built(const RpcOutcome& out)
    {
        CMutableTransaction mtx;
        EXPECT_TRUE(out.ok()) << out.error.write();
        if (!out.ok() || out.result.empty()) return mtx;
        const UniValue& last = out.result[out.result.size() - 1];
        EXPECT_TRUE(DecodeHexTransaction(mtx, last["hex"].get_str()));
        return mtx;
    }
    static std::vector<size_t> Where(const CMutableTransaction& mtx, const std::function<bool(const CTxOut&)>& match)
    {
        std::vector<size_t> found;
        for (size_t i = 0; i < mtx.vout.size(); ++i) {
            if (match(mtx.vout[i])) found.push_back(i);
        }
        return found;
    }
    /** The one output of value in asset: explicit both, paying script. */
    static size_t OneOutput(const CMutableTransaction& mtx, const CAsset& asset, CAmount value, const CScript& script)
    {
        const std::vector<size_t> found = Where(mtx, [&](const CTxOut& out) {
            return out.nAsset.IsExplicit() && out.nAsset.GetAsset() == asset && out.nValue.IsExplicit() &&
                   out.nValue.GetAmount() == value && out.scriptPubKey == script;
        });
        EXPECT_EQ(found.size(), 1u) << "outputs of " << asset.GetHex() << " worth " << value;
        return found.empty() ? mtx.vout.size() : found[0];
    }
    RpcOutcome Reissue(const CMutableTransaction& mtx, const std::string& reissuances)
    {
        return CallJson("rawreissueasset", "[\"" + Hex(mtx) + "\"," + reissuances + "]");
    }
    /** The witness key-hash address of key. */
    static std::string AddressOf(const CKey& key) { return EncodeDestination(WitnessV0KeyHash(PKHash(key.GetPubKey()))); }
    static CScript ScriptOf(const std::string& address) { return GetScriptForDestination(DecodeDestination(address)); }
    static std::string Obj(const std::string& members) { return "[{" + members + "}]"; }
};

} // namespace rawissue_test

#endif // KORVANE_TEST_RPCRAWTX_RAWISSUE_FIXTURE_H
