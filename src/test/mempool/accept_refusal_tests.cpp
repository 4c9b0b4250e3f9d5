// The pre-checks' refusals at their boundaries, one row each: a candidate
// just on the accepted side of a limit and one just past it, built from
// real signed spends over a real chain state.
#include <test/mempool/accept_fixture.h>

#include <consensus/tx_inputs.h>
#include <tinyformat.h>

#include <functional>
#include <string>

namespace {

struct RefusalRow {
    const char* name;
    /** Run the chain in the confidential layout (explicit fee outputs). */
    bool confidential;
    /** Fees payable in any accepted asset. */
    bool any_asset_fees;
    /** Builds the scenario and returns the last submission's result. */
    std::function<MempoolAcceptResult(AcceptFixture&)> run;
    /** Empty: accepted. */
    std::string reason;
    /** Builds the expected debug text after run (empty: not compared). */
    std::function<std::string(AcceptFixture&)> debug;
};

std::ostream& operator<<(std::ostream& os, const RefusalRow& row) { return os << row.name; }

/** One input, one data output, sized without witness to target bytes. */
MempoolAcceptResult NonWitnessSize(AcceptFixture& f, int64_t target)
{
    const auto coin = f.Fund(1);
    const auto make = [&](int64_t len) { return f.Spend(coin, {AcceptFixture::Raw(0, DataScript(size_t(len)), f.Pegged())}); };
    const auto measure = [](const CMutableTransaction& mtx) {
        return int64_t(GetSerializeSize(CTransaction(mtx), NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    };
    return f.Submit(Tune(make, measure, target, 20));
}

/** inputs key-hash inputs (one sigop each) and one output of 3999 bare
 *  signature checks (4 each): 4 * 3999 + inputs. */
MempoolAcceptResult SigopCost(AcceptFixture& f, size_t inputs)
{
    g_args.ForceSetArg("-acceptnonstdtxn", "1");
    const auto coins = f.Fund(inputs);
    CScript checks;
    for (int i = 0; i < 3999; ++i) checks.push_back(OP_CHECKSIG);
    return f.Submit(f.Spend(coins, {AcceptFixture::Raw(1000, checks, f.Pegged())}));
}

CMutableTransaction g_first;

MempoolAcceptResult SameTxidOtherWitness(AcceptFixture& f)
{
    const auto coin = f.Fund(1);
    g_first = f.Spend(coin, {f.Pay(90'000)});
    ExpectAccepted(f.Submit(g_first));
    CMutableTransaction other = g_first;
    // The signature's hash-type byte changed: same txid, another witness.
    other.witness.vtxinwit[0].scriptWitness.stack[0].back() ^= 0x80;
    return f.Submit(other);
}

MempoolAcceptResult Identical(AcceptFixture& f)
{
    const auto coin = f.Fund(1);
    g_first = f.Spend(coin, {f.Pay(90'000)});
    ExpectAccepted(f.Submit(g_first));
    return f.Submit(g_first);
}

MempoolAcceptResult AlreadyMined(AcceptFixture& f)
{
    const auto coin = f.Fund(1);
    const CMutableTransaction tx = f.Spend(coin, {f.Pay(90'000)});
    {
        // As a connected block leaves the coins: the input spent, the
        // output present.
        ChainLock lock(g_chain_lock);
        CCoinsViewCache& tip = f.Chainstate().CoinsTip();
        EXPECT_TRUE(tip.MarkCoinSpent(coin[0].outpoint));
        tip.InsertCoin(COutPoint(CTransaction(tx).GetHash(), 0), Coin(tx.vout[0], f.Chainstate().m_chain.Height(), false), false);
    }
    return f.Submit(tx);
}

/** A parent at its descendant limit (2) and a second child of vsize bytes. */
MempoolAcceptResult ExtraDescendant(AcceptFixture& f, int64_t vsize)
{
    g_args.ForceSetArg("-limitdescendantcount", "2");
    g_args.ForceSetArg("-acceptnonstdtxn", "1");
    const auto coin = f.Fund(1, 1'000'000);
    const CMutableTransaction parent = f.Spend(coin, {f.Pay(400'000), f.Pay(400'000)});
    ExpectAccepted(f.Submit(parent));
    g_first = parent;
    const auto out0 = AcceptFixture::OutputOf(parent, 0, f.m_last_key - 1);
    const auto out1 = AcceptFixture::OutputOf(parent, 1, f.m_last_key);
    ExpectAccepted(f.Submit(f.Spend({out0}, {f.Pay(390'000)})));
    const auto make = [&](int64_t len) {
        return f.Spend({out1}, {AcceptFixture::Raw(0, DataScript(size_t(len)), f.Pegged()), f.Pay(300'000)});
    };
    return f.Submit(Tune(make, AcceptFixture::VSize, vsize, vsize - 200));
}

MempoolAcceptResult NoFee(AcceptFixture& f)
{
    const auto coin = f.Fund(1);
    return f.Submit(f.Spend(coin, {f.Pay(100'000)}));
}

MempoolAcceptResult TwoFeeAssets(AcceptFixture& f)
{
    CAsset other;
    other.id.data()[0] = 0x42;
    auto coins = f.Fund(1);
    const auto second = f.Fund(1, 100'000, other);
    coins.push_back(second[0]);
    return f.Submit(f.Spend(coins, {f.Pay(99'000), AcceptFixture::Raw(1'000, CScript(), f.Pegged()), f.Pay(99'000, other),
                                    AcceptFixture::Raw(1'000, CScript(), other)}));
}

CAmount g_floor = 0;

/** Pays the relay floor for its own size, less delta. */
MempoolAcceptResult RelayFloor(AcceptFixture& f, CAmount delta)
{
    const auto coin = f.Fund(1);
    const uint32_t key = f.m_next_key++;
    const CScript to = p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(key).GetPubKey());
    CMutableTransaction tx;
    for (int round = 0; round < 8; ++round) {
        const int64_t guess = tx.vin.empty() ? 110 : AcceptFixture::VSize(tx);
        g_floor = g_min_relay_fee.GetFee(uint32_t(guess));
        tx = f.Spend(coin, {AcceptFixture::Raw(100'000 - g_floor + delta, to, f.Pegged())});
        if (AcceptFixture::VSize(tx) == guess) break;
    }
    return f.Submit(tx);
}

std::string TxidOf(const CMutableTransaction& mtx) { return CTransaction(mtx).GetHash().GetHex(); }

const RefusalRow ROWS[] = {
    {"size81", false, false, [](AcceptFixture& f) { return NonWitnessSize(f, 81); }, "tx-size-small", nullptr},
    {"size82", false, false, [](AcceptFixture& f) { return NonWitnessSize(f, 82); }, "", nullptr},
    {"sigops16000", false, false, [](AcceptFixture& f) { return SigopCost(f, 4); }, "", nullptr},
    {"sigops16001", false, false, [](AcceptFixture& f) { return SigopCost(f, 5); }, "bad-txns-too-many-sigops",
     [](AcceptFixture&) { return std::string("16001"); }},
    {"sameTxidOtherWitness", false, false, SameTxidOtherWitness, "txn-same-nonwitness-data-in-mempool", nullptr},
    {"identical", false, false, Identical, "txn-already-in-mempool", nullptr},
    {"alreadyMined", false, false, AlreadyMined, "txn-already-known", nullptr},
    {"extraDescendant10000", false, false, [](AcceptFixture& f) { return ExtraDescendant(f, 10000); }, "", nullptr},
    {"extraDescendant10001", false, false, [](AcceptFixture& f) { return ExtraDescendant(f, 10001); }, "too-long-mempool-chain",
     [](AcceptFixture&) { return tinyformat::format("too many descendants for tx %s [limit: 2]", TxidOf(g_first)); }},
    {"noFee", true, true, NoFee, "bad-txns-no-fee", nullptr},
    {"twoFeeAssets", true, true, TwoFeeAssets, "bad-txns-multiple-fee-assets", nullptr},
    {"relayFeeExact", false, false, [](AcceptFixture& f) { return RelayFloor(f, 0); }, "", nullptr},
    {"relayFeeOneShort", false, false, [](AcceptFixture& f) { return RelayFloor(f, 1); }, "min relay fee not met",
     [](AcceptFixture&) { return tinyformat::format("%d < %d", g_floor - 1, g_floor); }},
};

class RefusalTableTest : public AcceptFixture, public ::testing::WithParamInterface<RefusalRow>
{
public:
    RefusalTableTest() { m_confidential = GetParam().confidential; }
};

TEST_P(RefusalTableTest, RefusesPastTheBoundaryOnly)
{
    const RefusalRow& row = GetParam();
    g_con_any_asset_fees = row.any_asset_fees;
    const size_t pool_before = m_pool->size();
    const MempoolAcceptResult result = row.run(*this);
    if (row.reason.empty()) {
        ExpectAccepted(result);
        EXPECT_EQ(m_pool->size(), pool_before + 1 + (std::string(row.name).rfind("extraDescendant", 0) == 0 ? 2 : 0));
    } else {
        ExpectRejected(result, row.reason, row.debug ? row.debug(*this) : std::string());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusalTableTest, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

} // namespace
