// How one wallet transaction becomes history lines, and how a line's status
// follows the chain kind, on summaries built here (the wallet tests and the
// history tests build them from real wallets).
#include <qt/transactionrecord.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <pubkey.h>
#include <util/strencodings.h>
#include <pos/policy_asset.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <script/standard.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Plain numbers rather than enum values, so the random test can draw one with randrange(3); In()
// and Out() cast them to wallet::OwnershipClass.
constexpr unsigned NONE = 0, WATCH = 1, MINE = 2;

// An asset whose id is one hex digit repeated 64 times: AssetOf(5) is 555...5. The mask keeps the
// low four bits, so there are sixteen distinct assets and AssetOf(17) equals AssetOf(1).
CAsset AssetOf(unsigned char byte)
{
    CAsset asset;
    asset.id = uint256S(std::string(64, "0123456789abcdef"[byte & 15]));
    return asset;
}

// A witness key hash script whose 20 hash bytes all equal the seed. Equal seeds give the same
// address and different seeds different ones. Ownership does not come from the script but from the
// flag passed to Out().
CScript KeyScript(unsigned char seed)
{
    std::vector<unsigned char> hash(20, seed);
    return GetScriptForDestination(WitnessV0KeyHash(Blob160(hash)));
}

/** A summary builder: outputs and inputs with their ownership. */
struct Summary {
    // The transaction and the summary grow side by side: entry i of the txin and txout vectors in
    // wtx describes input or output i of mtx. A test that edits one by hand has to keep the other
    // in step.
    CMutableTransaction mtx;
    interfaces::WalletTxSummary wtx;

    // Adds one input and one entry to each txin vector, so the indexes stay aligned. The previous
    // txid is 63 ones and a digit for the input's position (...10, ...11), which keeps the
    // outpoints distinct for up to ten inputs. The defaults, null assets and zero amounts,
    // describe an input that issues nothing.
    Summary& In(unsigned mine, CAsset issued = CAsset(), CAmount issued_amount = 0, CAsset token = CAsset(), CAmount token_amount = 0)
    {
        mtx.vin.emplace_back(uint256S(std::string(63, '1') + char('0' + mtx.vin.size())), 0);
        wtx.txin_is_mine.push_back(wallet::OwnershipClass(mine));
        wtx.txin_issuance_assets.push_back(issued);
        wtx.txin_issuance_amounts.push_back(issued_amount);
        wtx.txin_tokens.push_back(token);
        wtx.txin_token_amounts.push_back(token_amount);
        return *this;
    }
    // Adds one output and its summary entries. An amount of -1 means the wallet cannot open the
    // output: the summary keeps the -1 while the transaction itself gets 0. Without has_dest, or
    // when the script yields no address, the destination is left empty.
    Summary& Out(CAmount amount, const CAsset& asset, unsigned mine, bool change = false, CScript script = KeyScript(7), bool has_dest = true)
    {
        CTxDestination dest;
        if (has_dest && !ExtractDestination(script, dest)) dest = CNoDestination();
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount < 0 ? 0 : amount), script);
        wtx.txout_is_mine.push_back(wallet::OwnershipClass(mine));
        wtx.txout_is_change.push_back(change);
        wtx.txout_address.push_back(dest);
        wtx.txout_address_is_mine.push_back(wallet::OwnershipClass(mine));
        wtx.txout_amounts.push_back(amount);
        wtx.txout_assets.push_back(asset);
        return *this;
    }
    // Freezes the transaction and returns a copy of the summary, so it has to come after the last
    // In(), Out() or direct edit of mtx and wtx.
    interfaces::WalletTxSummary Done()
    {
        wtx.tx = MakeTransactionRef(CTransaction(mtx));
        return wtx;
    }
};

// Keeps the order of the records, so comparing the result checks kind, count and order at once.
std::vector<TransactionRecord::RecordType> Types(const std::vector<TransactionRecord>& records)
{
    std::vector<TransactionRecord::RecordType> types;
    for (const auto& rec : records) types.push_back(rec.type);
    return types;
}

// The record builder depends on chain-wide globals. The fixture saves them, sets a known state for
// each test and puts them back, so a test may switch g_con_pos without affecting the next one.
class Records : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved_asset = g_policy_asset;
        m_saved_pos = g_con_pos;
        m_saved_quillon = g_con_quillonmode;
        // AssetOf(1) is thereby the policy asset, the one the tests use for fees.
        g_policy_asset = AssetOf(1);
        g_con_pos = false;
        // Explicit fee outputs are the chain's own kind of output.
        g_con_quillonmode = true;
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a failed ASSERT, so the globals are restored on that path
        // too.
        g_policy_asset = m_saved_asset;
        g_con_pos = m_saved_pos;
        g_con_quillonmode = m_saved_quillon;
    }
    CAsset m_saved_asset;
    bool m_saved_pos{false};
    bool m_saved_quillon{false};
};

} // namespace

TEST_F(Records, BlockRewardAndMixedInputs)
{
    Summary reward;
    reward.wtx.is_coinbase = true;
    // One reward line per output, each carrying its output's position as index.
    reward.In(NONE).Out(50, AssetOf(1), MINE).Out(7, AssetOf(1), MINE, false, KeyScript(8));
    const auto rewards = TransactionRecord::recordsForTransaction(reward.Done());
    ASSERT_EQ(rewards.size(), 2u);
    EXPECT_EQ(Types(rewards), (std::vector{TransactionRecord::BlockReward, TransactionRecord::BlockReward}));
    EXPECT_EQ(rewards[0].index, 0);
    EXPECT_EQ(rewards[1].index, 1);
    EXPECT_EQ(rewards[1].amount, 7);
    EXPECT_TRUE(rewards[0].feeLines.empty());

    Summary mixed;
    mixed.In(MINE).In(NONE).Out(30, AssetOf(1), MINE).Out(40, AssetOf(1), NONE);
    // With inputs of both the wallet and others, the outputs are not listed one by one. A single
    // line shows credit minus debit, 30 - 100 = -70, with a null asset and no fee line.
    mixed.wtx.credit[AssetOf(1)] = 30;
    mixed.wtx.debit[AssetOf(1)] = 100;
    const auto other = TransactionRecord::recordsForTransaction(mixed.Done());
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].type, TransactionRecord::Other);
    EXPECT_EQ(other[0].amount, -70);
    EXPECT_TRUE(other[0].asset.IsNull());
    EXPECT_TRUE(other[0].feeLines.empty());
}

TEST_F(Records, PaymentsToOthersAndToSelf)
{
    // To a foreign address with change: one "Sent to", nothing for change.
    Summary pay;
    pay.In(MINE).Out(-0, AssetOf(1), NONE).Out(20, AssetOf(1), MINE, /*change=*/true, KeyScript(9));
    // The amount is set after Out(), in the summary and in the transaction alike, so that both say
    // 25.
    pay.wtx.txout_amounts[0] = 25;
    pay.mtx.vout[0].nValue = CBlindableValue(25);
    const auto sent = TransactionRecord::recordsForTransaction(pay.Done());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, TransactionRecord::SentToAddress);
    EXPECT_EQ(sent[0].amount, -25);
    EXPECT_EQ(sent[0].index, 0);
    EXPECT_FALSE(sent[0].address.empty());

    // To an own non-change address: sent then received at one index.
    Summary self;
    self.In(MINE).Out(10, AssetOf(1), MINE);
    const auto both = TransactionRecord::recordsForTransaction(self.Done());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(Types(both), (std::vector{TransactionRecord::SentToAddress, TransactionRecord::ReceivedWithAddress}));
    EXPECT_EQ(both[0].index, both[1].index);
    // Both lines get the same status, so their order keys can differ just by what the lines
    // themselves are.
    interfaces::WalletTxStatus status;
    status.block_height = 5;
    status.depth_in_main_chain = 3;
    auto sent_rec = both[0];
    auto recv_rec = both[1];
    sent_rec.refreshStatus(status, uint256::ONE, {});
    recv_rec.refreshStatus(status, uint256::ONE, {});
    // The two lines share one output index, so the last character of the key tells them apart: '2'
    // for sent, '3' for received. With all else equal, the sent line sorts first.
    EXPECT_EQ(sent_rec.orderKey.back(), '2');
    EXPECT_EQ(recv_rec.orderKey.back(), '3');
}

TEST_F(Records, PaymentsAndFeesKeepTheirSignAndSizeBeyondThirtyOneBits)
{
    // A sent line and its fee line are the exact negatives of the output and
    // the fee output, however many units they hold.
    constexpr CAmount UNIT = 100000000;
    struct Case {
        const char* what;
        CAmount amount;
        CAsset asset;
        CAmount fee;
    };
    // Each row holds an amount that a 32-bit integer would spoil: 30 coins are 3000000000, above
    // 2147483647, and 2^32 would be cut to 0. UNIT is a CAmount, so the products are computed in
    // 64 bits.
    const Case cases[] = {
        {"30 coins, small fee", 30 * UNIT, AssetOf(1), 2820},
        {"one unit past 2^31", (CAmount{1} << 31) + 1, AssetOf(1), (CAmount{1} << 31) + 1},
        {"exactly 2^32", CAmount{1} << 32, AssetOf(1), 1},
        {"100 of an issued asset", 100 * UNIT, AssetOf(2), 4470},
        {"the money supply", 21000000 * UNIT, AssetOf(1), 50 * UNIT},
    };
    for (const Case& c : cases) {
        Summary pay;
        // The second output, with an empty script and no destination, is the fee. It makes no
        // record of its own but becomes a fee line of the payment, which is why one record is
        // expected.
        pay.In(MINE).Out(c.amount, c.asset, NONE).Out(c.fee, AssetOf(1), NONE, false, CScript(), false);
        const auto records = TransactionRecord::recordsForTransaction(pay.Done());
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].type, TransactionRecord::SentToAddress) << c.what;
        EXPECT_EQ(records[0].amount, -c.amount) << c.what;
        // The record keeps the asset of its output, even where the fee is paid in the policy
        // asset.
        EXPECT_EQ(records[0].asset, c.asset) << c.what;
        ASSERT_EQ(records[0].feeLines.size(), 1u) << c.what;
        EXPECT_EQ(records[0].feeLines[0].type, TransactionRecord::Fee) << c.what;
        EXPECT_EQ(records[0].feeLines[0].amount, -c.fee) << c.what;
    }
}

TEST_F(Records, UnblindableAmountsMakeNoLineAndEnterNoSum)
{
    // An own send whose output the wallet cannot open: no "+0.00000001"
    // line; and the -1 does not mark the asset as paid to others, so the
    // issued amount still counts as landing wholly in the wallet.
    Summary send;
    // Asset 5 is issued with 100 units and one own output receives 100. The two unopened outputs
    // add nothing, so the sum still matches the issuance and a single Issuance line replaces the
    // sent and received lines.
    send.In(MINE, AssetOf(5), 100).Out(-1, AssetOf(1), MINE).Out(100, AssetOf(5), MINE).Out(-1, AssetOf(5), MINE);
    const auto records = TransactionRecord::recordsForTransaction(send.Done());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, TransactionRecord::Issuance);
    EXPECT_EQ(records[0].amount, 100);
    // Negating the -1 marker as if it were an amount would give +1, the smallest unit.
    for (const auto& rec : records) EXPECT_NE(rec.amount, 1);
}

TEST_F(Records, WholeAndPartialIssuances)
{
    Summary whole;
    // The asset (100) and its token (1) both land wholly in the wallet, so each gets an Issuance
    // line and their outputs add no payment lines.
    whole.In(MINE, AssetOf(5), 100, AssetOf(6), 1).Out(100, AssetOf(5), MINE).Out(1, AssetOf(6), MINE, false, KeyScript(3));
    EXPECT_EQ(Types(TransactionRecord::recordsForTransaction(whole.Done())), (std::vector{TransactionRecord::Issuance, TransactionRecord::Issuance}));

    Summary partial;
    // Here 60 of the 100 issued units stay and 40 go to others. The Issuance line still comes
    // first and shows the full 100, and payment lines follow.
    partial.In(MINE, AssetOf(5), 100).Out(60, AssetOf(5), MINE).Out(40, AssetOf(5), NONE, false, KeyScript(4));
    const auto records = TransactionRecord::recordsForTransaction(partial.Done());
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].type, TransactionRecord::Issuance);
    EXPECT_EQ(records[0].amount, 100);
    EXPECT_EQ(records[0].index, 0);
    EXPECT_EQ(records[1].type, TransactionRecord::SentToAddress);

    // A blinded issuance amount (-1) makes no line.
    Summary blinded;
    blinded.In(MINE, AssetOf(5), -1).Out(60, AssetOf(5), MINE).Out(40, AssetOf(5), NONE, false, KeyScript(4));
    for (const auto& rec : TransactionRecord::recordsForTransaction(blinded.Done())) EXPECT_NE(rec.type, TransactionRecord::Issuance);
}

TEST_F(Records, StakingUnbondingAndUnstakeInProofOfStakeMode)
{
    // Curve operations on public keys need the verification context, which this handle holds until
    // the test ends.
    ECCVerifyHandle verify;
    const std::vector<unsigned char> generator = ParseHexBytes("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    const CScript unbond = MakeUnbondingScript(CPubKey(generator));

    // Outside proof-of-stake mode the script is an ordinary output.
    Summary plain;
    plain.In(MINE).Out(30, AssetOf(1), NONE, false, unbond, false);
    EXPECT_EQ(Types(TransactionRecord::recordsForTransaction(plain.Done())), (std::vector{TransactionRecord::SentToOther}));

    // From here on the same script is recognised as unbonding. TearDown resets the mode.
    g_con_pos = true;
    Summary own;
    own.In(MINE).Out(30, AssetOf(1), NONE, false, unbond, false);
    const auto leaving = TransactionRecord::recordsForTransaction(own.Done());
    ASSERT_EQ(leaving.size(), 2u);
    EXPECT_EQ(Types(leaving), (std::vector{TransactionRecord::SentToOther, TransactionRecord::Unbonding}));
    // The 30 units sit in unbondingAmount while amount stays 0, so this line changes no total
    // taken over the amounts.
    EXPECT_EQ(leaving[1].amount, 0);
    EXPECT_EQ(leaving[1].unbondingAmount, 30);
    EXPECT_EQ(leaving[1].index, leaving[0].index);

    Summary foreign;
    // With no own input there is no sent line, and the unbonding line stands alone.
    foreign.In(NONE).Out(30, AssetOf(1), NONE, false, unbond, false);
    EXPECT_EQ(Types(TransactionRecord::recordsForTransaction(foreign.Done())), (std::vector{TransactionRecord::Unbonding}));

    Summary withdraw;
    // This flag turns what would be a plain receipt into an Unstake line.
    withdraw.wtx.spends_stake_output = true;
    withdraw.In(NONE).Out(30, AssetOf(1), MINE);
    EXPECT_EQ(Types(TransactionRecord::recordsForTransaction(withdraw.Done())), (std::vector{TransactionRecord::Unstake}));
}

TEST_F(Records, ReplacementMarksAndSaturatingSums)
{
    Summary replaced;
    replaced.wtx.value_map["replaced_by_txid"] = "ab";
    // The output has no destination, so the line shows this text as it is, without requiring a
    // valid address.
    replaced.wtx.value_map["to"] = "<not an address>";
    replaced.In(MINE).Out(5, AssetOf(1), NONE, false, CScript() << OP_RETURN, false);
    const auto records = TransactionRecord::recordsForTransaction(replaced.Done());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].replacedByTx);
    EXPECT_FALSE(records[0].replacesTx);
    EXPECT_EQ(records[0].address, "<not an address>");

    Summary huge;
    huge.In(MINE).In(NONE).Out(1, AssetOf(1), MINE);
    // Credit minus debit would be 2^64 - 1, which overflows a signed 64-bit amount. The net is
    // expected to stop at the maximum instead.
    huge.wtx.credit[AssetOf(1)] = std::numeric_limits<CAmount>::max();
    huge.wtx.debit[AssetOf(1)] = std::numeric_limits<CAmount>::min();
    EXPECT_EQ(TransactionRecord::recordsForTransaction(huge.Done())[0].amount, std::numeric_limits<CAmount>::max());
}

// No fixture is needed, because refreshStatus is given the chain kind through FinalityInfo.
TEST(RecordStatus, FollowsTheChainKind)
{
    struct Case {
        const char* name;
        interfaces::FinalityInfo finality;
        int depth;
        int height;
        TransactionRecord::TxDisplayStatus status;
        bool final;
    };
    interfaces::FinalityInfo plain;
    interfaces::FinalityInfo signed_blocks;
    signed_blocks.signed_blocks = true;
    interfaces::FinalityInfo pos;
    pos.pos_enabled = true;
    pos.finalized_height = 10;
    interfaces::FinalityInfo pos_none = pos;
    pos_none.finalized_height = -1;
    // A plain chain confirms at depth 2 without calling the line final, while signed blocks are
    // final at depth 1. Under proof of stake the height decides, not the depth: with height 10
    // finalized, a block at 11 is still confirming at depth 3, and with nothing finalized (-1)
    // even depth 30 is not enough.
    const Case cases[] = {
        {"plain depth 1", plain, 1, 10, TransactionRecord::Confirming, false},
        {"plain depth 2", plain, 2, 10, TransactionRecord::Confirmed, false},
        {"signed depth 1", signed_blocks, 1, 10, TransactionRecord::Confirmed, true},
        {"pos above finalized", pos, 3, 11, TransactionRecord::Confirming, false},
        {"pos at finalized", pos, 3, 10, TransactionRecord::Confirmed, true},
        {"pos nothing finalized", pos_none, 30, 1, TransactionRecord::Confirming, false},
        {"conflicted", plain, -2, 10, TransactionRecord::Conflicted, false},
    };
    for (const Case& c : cases) {
        TransactionRecord rec;
        rec.type = TransactionRecord::SentToAddress;
        interfaces::WalletTxStatus status;
        status.depth_in_main_chain = c.depth;
        status.block_height = c.height;
        rec.refreshStatus(status, uint256::ONE, c.finality);
        EXPECT_EQ(rec.displayStatus, c.status) << c.name;
        EXPECT_EQ(rec.isFinal, c.final) << c.name;
        EXPECT_FALSE(rec.statusOutdated(uint256::ONE)) << c.name;
    }

    TransactionRecord unconfirmed;
    interfaces::WalletTxStatus status;
    // The largest int as height gives a key starting with 2147483647, which sorts behind the keys
    // of lower block heights.
    status.block_height = std::numeric_limits<int>::max();
    status.is_abandoned = true;
    status.refusal_reason = "bad-txns-asset-frozen";
    unconfirmed.refreshStatus(status, uint256::ONE, {});
    // A refusal reason is set as well, but being abandoned takes precedence.
    EXPECT_EQ(unconfirmed.displayStatus, TransactionRecord::Abandoned);
    EXPECT_EQ(unconfirmed.orderKey.rfind("2147483647-", 0), 0u);
    // A pending refresh makes the status outdated even though the block hash is unchanged. A
    // record that was never refreshed is outdated too.
    unconfirmed.refreshPending = true;
    EXPECT_TRUE(unconfirmed.statusOutdated(uint256::ONE));
    EXPECT_TRUE(TransactionRecord().statusOutdated(uint256::ONE));

    TransactionRecord reward;
    reward.type = TransactionRecord::BlockReward;
    interfaces::WalletTxStatus immature;
    immature.blocks_to_maturity = 50;
    immature.is_in_main_chain = true;
    reward.refreshStatus(immature, uint256::ONE, {});
    EXPECT_EQ(reward.displayStatus, TransactionRecord::Immature);
    EXPECT_EQ(reward.blocksUntilMature, 50);
    // The same record is refreshed again: a reward outside the main chain is NotAccepted, although
    // 50 blocks to maturity are still set.
    immature.is_in_main_chain = false;
    reward.refreshStatus(immature, uint256::ONE, {});
    EXPECT_EQ(reward.displayStatus, TransactionRecord::NotAccepted);
}

TEST_F(Records, RandomConsistentSummariesNeverBreakTheBuilder)
{
    // The fixed seed repeats the same 2000 summaries on every run, so a failure can be reproduced.
    FastRandomContext rng(/*fDeterministic=*/true);
    for (int round = 0; round < 2000; ++round) {
        Summary s;
        s.wtx.is_coinbase = (rng.randrange(2) == 1) && (rng.randrange(2) == 1);
        g_con_pos = (rng.randrange(2) == 1);
        const int ins = int(rng.randrange(4));
        for (int i = 0; i < ins; ++i) {
            // Issued amounts run from -1 to 198 and token amounts from -1 to 1, which covers
            // blinded, absent and ordinary issuances.
            s.In(unsigned(rng.randrange(3)), AssetOf(rng.randrange(4)), CAmount(rng.randrange(200)) - 1, AssetOf(rng.randrange(4)),
                 CAmount(rng.randrange(3)) - 1);
        }
        // The first round may have up to 499 outputs, later ones at most 5, and zero is possible.
        const int outs = int(rng.randrange(round == 0 ? 500 : 6));
        for (int i = 0; i < outs; ++i) {
            s.Out(CAmount(rng.randrange(300)) - 1, AssetOf(rng.randrange(4)), unsigned(rng.randrange(3)), (rng.randrange(2) == 1), KeyScript(rng.randrange(3)),
                  (rng.randrange(2) == 1));
        }
        // Any 64-bit pattern may appear here, negative ones included, so the net of a mixed
        // transaction also meets the saturating case.
        s.wtx.credit[AssetOf(1)] = CAmount(rng.rand64());
        s.wtx.debit[AssetOf(1)] = CAmount(rng.rand64());
        for (const auto& rec : TransactionRecord::recordsForTransaction(s.Done())) {
            EXPECT_NE(rec.type, TransactionRecord::PaymentToSelf);
            // Other and Issuance lines are not tied to a single output, so their index is left
            // unchecked. For the rest it must name an existing output.
            if (rec.type != TransactionRecord::Other && rec.type != TransactionRecord::Issuance) {
                EXPECT_LT(rec.index, outs);
            }
        }
    }
}
