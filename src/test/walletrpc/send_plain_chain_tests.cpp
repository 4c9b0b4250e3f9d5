// send on a chain without confidential transactions (regtest): an output
// to a confidential address is paid unblinded, as sendtoaddress pays it,
// whether committed or handed back as a PSBT; no output of the result
// carries a commitment, which the plain wire format cannot hold.
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <core_io.h>
#include <primitives/chainmode.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <string>

using namespace walletrpc_test;

namespace {

class PlainChainSendTest : public WalletRpcTest
{
protected:
    /** A confidential address of the wallet (its own blinding key attached). */
    std::string ConfidentialAddress()
    {
        const CScript script = wallet_test::NewScript(*m_wallet);
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(script, dest));
        auto* witness = std::get_if<WitnessV0KeyHash>(&dest);
        EXPECT_TRUE(witness != nullptr);
        if (witness) witness->blinding_pubkey = wallet_test::BlindingKeyOf(*m_wallet, script);
        return EncodeDestination(dest);
    }
};

} // namespace

TEST_F(PlainChainSendTest, AConfidentialDestinationIsPaidUnblinded)
{
    ASSERT_FALSE(g_con_quillonmode);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_broadcast_transactions = true;
    }
    wallet_test::ListenToChain(m_wallet);
    m_node->Mine(wallet_test::NewScript(*m_wallet), 101);
    const std::string address = ConfidentialAddress();
    ASSERT_TRUE(IsBlindedDestination(DecodeDestination(address))) << address;

    UniValue outputs(UniValue::VOBJ);
    outputs.pushKV(address, 1);
    UniValue options(UniValue::VOBJ);
    options.pushKV("add_to_wallet", false);
    const UniValue n;
    for (const bool psbt : {true, false}) {
        UniValue asked = options;
        asked.pushKV("psbt", psbt);
        const RpcOutcome r = Call("send", Args(outputs, n, "unset", 2, asked));
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_TRUE(r.result["complete"].get_bool());
        CMutableTransaction tx;
        ASSERT_TRUE(DecodeHexTransaction(tx, r.result["hex"].get_str()));
        for (const CTxOut& out : tx.vout) EXPECT_TRUE(out.nValue.IsExplicit());
    }
    const RpcOutcome sent = Call("send", Args(outputs, n, "unset", 2));
    ASSERT_TRUE(sent.ok()) << sent.message();
    EXPECT_TRUE(m_node->InMempool(uint256S(sent.result["txid"].get_str())));
}
