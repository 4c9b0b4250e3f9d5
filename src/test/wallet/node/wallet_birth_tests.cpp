// Birth times of a legacy wallet's keys on the generated regtest chain, read
// through the chain interface: a key's own time when known, else the block
// of its earliest confirmed payment, else 144 blocks below the last
// processed block; block times less two hours.
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <key.h>
#include <random.h>
#include <script/standard.h>
#include <util/check.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace wallet;
using wallet_test::InProcessNode;
using wallet_test::NodeChain;

namespace {

int64_t BlockTime(interfaces::Chain& chain, int height)
{
    int64_t time = 0;
    EXPECT_TRUE(chain.findBlock(chain.getBlockHash(height), interfaces::FoundBlock().time(time)));
    return time;
}

void AddConfirmedPayment(CWallet& wallet, interfaces::Chain& chain, const CScript& script, int height)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(GetRandHash(), 0));
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1000), script);
    SharedTransaction tx = MakeTransactionRef(std::move(mtx));
    const uint256 txid = tx->GetHash();
    wallet.mapWallet.emplace(std::piecewise_construct, std::forward_as_tuple(txid),
                             std::forward_as_tuple(std::move(tx), TxStateConfirmed{chain.getBlockHash(height), height, 0}));
}

} // namespace

TEST(WalletKeyBirth, TimesFromMetadataPaymentsAndTheCutOff)
{
    wallet_test::TempDir dir{"korvane_birth"}; // before the node: it selects regtest
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    interfaces::Chain& chain = node.Chain();
    if (node.Height() < 300) node.Mine(CScript() << OP_TRUE, 300 - node.Height());
    const int tip = node.Height();
    ASSERT_GE(tip, 300);

    CWallet wallet(&chain, "birth", g_args, wallet_test::OpenStore(dir.path() / "w", DatabaseFormat::SQLITE));
    std::lock_guard lock(wallet.m_wallet_mutex);
    LegacyScriptPubKeyMan* legacy = wallet.GetOrCreateLegacyScriptPubKeyMan();
    ASSERT_NE(legacy, nullptr);
    CKey timed, paid, silent;
    for (CKey* key : {&timed, &paid, &silent}) {
        key->MakeNewKey(true);
        ASSERT_TRUE(legacy->LoadKey(*key, key->GetPubKey()));
    }
    legacy->LoadKeyMetadata(timed.GetPubKey().GetID(), KeyMetadataRecord(12345));

    // Payments to one key at heights 100 and 50 (both below the cut-off).
    const CScript paid_script = GetScriptForDestination(PKHash(paid.GetPubKey().GetID()));
    AddConfirmedPayment(wallet, chain, paid_script, 100);
    AddConfirmedPayment(wallet, chain, paid_script, 50);
    // A payment above the cut-off does not move the silent key's time.
    AddConfirmedPayment(wallet, chain, GetScriptForDestination(WitnessV0KeyHash(silent.GetPubKey().GetID())), tip - 10);

    wallet.SetLastBlockProcessed(tip, chain.getBlockHash(tip));
    std::map<CKeyHash, int64_t> births;
    wallet.GetKeyBirthTimes(births);
    ASSERT_EQ(births.size(), 3u);
    EXPECT_EQ(births.at(timed.GetPubKey().GetID()), 12345);
    EXPECT_EQ(births.at(paid.GetPubKey().GetID()), BlockTime(chain, 50) - 7200);
    EXPECT_EQ(births.at(silent.GetPubKey().GetID()), BlockTime(chain, tip - 144) - 7200);

    // Near the start of the chain the cut-off is the genesis block.
    wallet.SetLastBlockProcessed(144, chain.getBlockHash(144));
    wallet.mapWallet.clear();
    wallet.GetKeyBirthTimes(births);
    EXPECT_EQ(births.at(silent.GetPubKey().GetID()), BlockTime(chain, 0) - 7200);

    // A last processed block the chain does not know: an internal error.
    wallet.SetLastBlockProcessed(tip, GetRandHash());
    EXPECT_THROW(wallet.GetKeyBirthTimes(births), NonFatalCheckError);
}
