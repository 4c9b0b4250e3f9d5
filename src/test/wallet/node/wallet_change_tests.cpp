// Change destinations and blinding keys of single scripts on the in-process
// confidential chain: a blinded payment to a confidential change address is
// opened by the wallet; one blinded to a foreign key stays closed (and
// cached so) until that key is imported for its script; a coin of a change
// address is spent with the wallet's own signature and the node accepts it.
#include <test/util/wallet/wallet_node.h>

#include <key.h>
#include <script/standard.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

using namespace wallet;
using wallet_test::LoadTx;
using wallet_test::WalletNodeTest;

namespace {

CTxDestination ChangeDestination(CWallet& wallet, bool blinded)
{
    CTxDestination dest;
    bilingual_str error;
    EXPECT_TRUE(wallet.GetNewChangeDestination(OutputType::BECH32, dest, error, blinded)) << error.untranslated;
    return dest;
}

const CPubKey& BlindingOf(const CTxDestination& dest) { return std::get<WitnessV0KeyHash>(dest).blinding_pubkey; }

} // namespace

TEST_F(WalletNodeTest, ConfidentialChangeAndImportedScriptKeys)
{
    const CTxDestination change = ChangeDestination(*m_wallet, /*blinded=*/true);
    ASSERT_TRUE(BlindingOf(change).IsFullyValid());
    const CScript change_script = GetScriptForDestination(change);

    // A second change script, paid blinded to a key only the payer knows.
    const CScript other_script = GetScriptForDestination(ChangeDestination(*m_wallet, /*blinded=*/false));
    CKey foreign;
    foreign.MakeNewKey(true);

    const auto tx = m_node->Pay({{change_script, 3 * COIN, BlindingOf(change)}, {other_script, 2 * COIN, foreign.GetPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    ASSERT_TRUE(tx->vout[0].nValue.IsCommitment());
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    const CWalletTx& wtx = LoadTx(*m_wallet, *tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));

    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(m_wallet->IsMine(tx->vout[0]), ISMINE_SPENDABLE);
    EXPECT_EQ(m_wallet->IsMine(tx->vout[1]), ISMINE_SPENDABLE);
    EXPECT_EQ(wtx.GetOutputValueOut(*m_wallet, 0), 3 * COIN);
    EXPECT_EQ(wtx.GetOutputAsset(*m_wallet, 0), m_pegged);
    EXPECT_EQ(wtx.GetOutputBlindingPubKey(*m_wallet, 0), BlindingOf(change));
    EXPECT_EQ(wtx.GetOutputValueOut(*m_wallet, 1), -1);

    // Importing the payer's key for that one script opens the output once
    // the transaction is marked dirty.
    ASSERT_TRUE(m_wallet->AddSpecificBlindingKey(CScriptID(other_script), uint256(std::vector<unsigned char>(foreign.begin(), foreign.end()))));
    EXPECT_EQ(wtx.GetOutputValueOut(*m_wallet, 1), -1) << "the unopened result stays cached";
    m_wallet->MarkDirty();
    EXPECT_EQ(wtx.GetOutputValueOut(*m_wallet, 1), 2 * COIN);
    EXPECT_EQ(wtx.GetOutputBlindingPubKey(*m_wallet, 1), foreign.GetPubKey());
}

TEST_F(WalletNodeTest, AChangeCoinIsSpentWithTheWalletsSignature)
{
    const CTxDestination change = ChangeDestination(*m_wallet, /*blinded=*/false);
    const auto tx = m_node->Pay({{GetScriptForDestination(change), COIN, CPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    LoadTx(*m_wallet, *tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));

    const CTransaction spend = Spend({COutPoint(tx->GetHash(), 0), tx->vout[0]}, COIN);
    const MempoolAcceptResult result = m_node->Submit(spend);
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
}
