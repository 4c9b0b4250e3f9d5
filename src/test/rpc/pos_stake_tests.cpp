// The stake commands over a real stake chain and the process's real stake
// registry (seeded through its own operations): stakers by signer and by
// controller, recent producers and their fees, the staking and record
// scripts' known answers, payout policies, pools; and the orders and the
// median the commands share.
#include <test/rpc/pos_rpc_fixture.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <pos/block_challenge.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <util/strencodings.h>

namespace {

// The cast matters: std::toupper is undefined for negative values other than EOF, and a plain char
// may be negative.
std::string Upper(std::string s)
{
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string Hex(const CPubKey& k) { return ToHexString(std::span<const uint8_t>(k.data(), k.size())); }

// An empty list gives 0, and an even count gives the mean of the two middle values cut toward
// zero: {-3, 0} sums to -3, and half of that is -1, not -2. The two values of the last row add up
// to more than an int64_t holds, so the mean cannot come from a plain signed 64-bit sum.
TEST(PosRpcUtil, TruncatedMedianSortsAndHalvesTowardZero)
{
    struct Case {
        std::vector<int64_t> values;
        int64_t median;
        std::vector<int64_t> sorted;
    };
    const std::vector<Case> cases = {
        {{}, 0, {}},
        {{5}, 5, {5}},
        {{4, 1}, 2, {1, 4}},
        {{-3, 0}, -1, {-3, 0}},
        {{1, 3, 2}, 2, {1, 2, 3}},
        {{INT64_MAX, INT64_MAX - 2}, INT64_MAX - 1, {INT64_MAX - 2, INT64_MAX}},
    };
    // Bound by value because TruncatedMedian sorts the list it is given in place; the table itself
    // is const.
    for (auto [values, median, sorted] : cases) {
        EXPECT_EQ(TruncatedMedian(values), median);
        EXPECT_EQ(values, sorted);
    }
}

TEST(PosRpcUtil, DelegatorsHeaviestFirstAndPoolsByTotalThenKey)
{
    CKey k;
    std::vector<CPubKey> keys;
    // Private keys 1, 2 and 3 as 32-byte big-endian numbers give three fixed, distinct keys. The
    // last argument of Set asks for compressed public keys.
    for (uint8_t i = 1; i <= 3; ++i) {
        unsigned char secret[32] = {0};
        secret[31] = i;
        k.Set(std::begin(secret), std::end(secret), true);
        keys.push_back(k.GetPubKey());
    }
    std::vector<DelegatorRecord> delegators{{keys[0], 5}, {keys[1], 9}, {keys[2], 7}};
    SortDelegatorsByWeight(delegators);
    EXPECT_EQ(delegators[0].weight, 9u);
    EXPECT_EQ(delegators[1].weight, 7u);
    EXPECT_EQ(delegators[2].weight, 5u);

    // Public keys need not sort in the order of their private numbers, so they are sorted here to
    // make the tie order known.
    std::vector<CPubKey> by_key = keys;
    std::sort(by_key.begin(), by_key.end());
    // Equal totals by key; a saturated total first.
    std::vector<PoolRecord> pools{{by_key[2], 5, 5, {}}, {by_key[0], 10, 0, {}}, {by_key[1], UINT64_MAX, 1, {}}};
    // The totals are 5 + 5 = 10, 10 + 0 = 10 and UINT64_MAX + 1. The last must stop at UINT64_MAX:
    // a wrapped sum would be 0 and put that pool at the end. The two tens are ordered by key, so
    // by_key[0] overtakes by_key[2], which was listed first.
    SortPools(pools);
    EXPECT_EQ(pools[0].signer, by_key[1]);
    EXPECT_EQ(PoolTotalWeight(pools[0]), UINT64_MAX);
    EXPECT_EQ(pools[1].signer, by_key[0]);
    EXPECT_EQ(pools[2].signer, by_key[2]);
}

class PosStakeRpcTest : public PosRpcNodeTest
{
protected:
    const std::vector<PosStaker>& Stakers() { return m_node->Chain().Stakers(); }
};

// With just a key, the lock defaults to 10 blocks, reported as 300 seconds, exactly the minimum.
// In the script, 5a pushes 10, b2 is OP_CHECKSEQUENCEVERIFY, 75 drops the number, 21 pushes the
// 33-byte key and ac is OP_CHECKSIG.
TEST_F(PosStakeRpcTest, StakeScriptKnownAnswers)
{
    const CPubKey key = Stakers()[0].pubkey;
    const UniValue base = CallOk("getstakescript", Params(Hex(key)));
    EXPECT_EQ(base.write(), "{\"script\":\"5ab27521" + Hex(key) + "ac\",\"csv\":10,\"csv_type\":\"height\",\"lock_seconds\":300,\"min_unbonding_seconds\":300}");
    // Time locks follow BIP 68: bit 22 (4194304) marks time and the low 16 bits count units of 512
    // seconds. One second rounds up to one unit, hence 4194305. The largest lock is 65535 units:
    // 65535 * 512 = 33553920 s, encoded as 4194304 + 65535 = 4259839.
    const UniValue one = CallOk("getstakescript", Params(Hex(key), UniValue(), 1));
    EXPECT_EQ(one["csv"].getInt<int64_t>(), 4194305);
    EXPECT_EQ(one["csv_type"].get_str(), "time");
    EXPECT_EQ(one["lock_seconds"].getInt<int64_t>(), 512);
    const UniValue most = CallOk("getstakescript", Params(Hex(key), UniValue(), 33553920));
    EXPECT_EQ(most["csv"].getInt<int64_t>(), 4259839);
    EXPECT_EQ(most["lock_seconds"].getInt<int64_t>(), 33553920);
    // The help's own example (null, then seconds) runs.
    EXPECT_TRUE(Call("getstakescript", Params(Hex(key), UniValue(), 1209600)).ok());
    const UniValue vesting = CallOk("getstakescript", Params(Hex(key), UniValue(), UniValue(), UniValue(), UniValue(), 600000000));
    EXPECT_EQ(KeysOf(vesting), (std::vector<std::string>{"script", "csv", "marlith_locktime", "csv_type", "lock_seconds", "min_unbonding_seconds"}));
    // These are 48 and 96 bytes in hex. A direct push carries at most 75 bytes, so the key is
    // pushed with 30 alone, while the proof needs OP_PUSHDATA1 (4c) and the length 60. Filler
    // digits are accepted, so getting a script back does not show that key and proof belong
    // together.
    const std::string bls(96, 'a'), pop(192, 'b');
    const UniValue with_bls = CallOk("getstakescript", Params(Hex(key), UniValue(), UniValue(), bls, pop));
    EXPECT_EQ(with_bls["script"].get_str(), "5ab27530" + bls + "754c60" + pop + "7521" + Hex(key) + "ac");

    // The rows also fix which check answers first. Nine blocks are 9 * 30 = 270 s, below the
    // minimum. A csv_blocks of 0 alone is a range error, but next to csv_seconds the rule against
    // giving both wins. 33553921 is one second past the largest time lock. An 04 prefix on a
    // 32-byte body is good hex but no valid key, so it gets -5, while text that is not hex gets
    // -8.
    const std::vector<std::tuple<UniValue, int, std::string>> refusals = {
        {Params(Hex(key), 9), -8, "the requested unbonding lock (270 s) is below the chain's minimum (300 s); the output would not count as stake"},
        {Params(Hex(key), 0), -8, "csv_blocks must be between 1 and 65535 (use csv_seconds for longer locks)"},
        {Params(Hex(key), 65536), -8, "csv_blocks must be between 1 and 65535 (use csv_seconds for longer locks)"},
        {Params(Hex(key), 0, 600), -8, "Specify at most one of csv_blocks or csv_seconds"},
        {Params(Hex(key), UniValue(), 33553921), -8, "csv_seconds out of range (1..33553920 seconds)"},
        {Params(Hex(key), UniValue(), 0), -8, "csv_seconds out of range (1..33553920 seconds)"},
        {Params(Hex(key), UniValue(), 100), -8, "the requested unbonding lock (512 s) is below the chain's minimum (300 s); the output would not count as stake"},
        {Params(Hex(key), UniValue(), UniValue(), bls), -8, "blspubkey and pop must be given together"},
        {Params(Hex(key), UniValue(), UniValue(), bls.substr(2), pop), -8, "blspubkey must be 48 bytes and pop 96 bytes (see getblsregistration)"},
        {Params(Hex(key), UniValue(), UniValue(), UniValue(), UniValue(), 0), -8, "marlith_locktime must be between 1 and 4294967295 (a unix time, or a block height below 500000000)"},
        {Params(Hex(key), UniValue(), UniValue(), UniValue(), UniValue(), int64_t{4294967296}), -8, "marlith_locktime must be between 1 and 4294967295 (a unix time, or a block height below 500000000)"},
        {Params("04" + Hex(key).substr(2)), -5, "Invalid public key"},
        {Params("zz"), -8, "pubkey must be hexadecimal string (not 'zz')"},
    };
    for (const auto& [params, code, message] : refusals) {
        const RpcOutcome out = Call("getstakescript", params);
        // Asking for 100 s succeeds, since it rounds up to one 512 s unit. Its row is found by the
        // text "(512 s)" in the message, and its code and message are not compared.
        if (message.find("(512 s)") != std::string::npos) {
            EXPECT_TRUE(out.ok()) << "512 s is above 300 s"; // the table's own sanity row
            continue;
        }
        EXPECT_EQ(out.code(), code) << params.write();
        EXPECT_EQ(out.message(), message) << params.write();
    }
}

// Record scripts drop their data pushes and end in a signature check on the last key: the
// controller's for a delegation, the signer's for a payout policy.
TEST_F(PosStakeRpcTest, RecordScriptKnownAnswers)
{
    const CPubKey controller = Stakers()[0].pubkey, signer = Stakers()[1].pubkey;
    const UniValue del = CallOk("getdelegationscript", Params(Hex(controller), Hex(signer)));
    EXPECT_EQ(del.write(), "{\"script\":\"064b525644454c7521" + Hex(signer) + "7521" + Hex(controller) + "ac\",\"controller\":\"" +
                               Hex(controller) + "\",\"signer\":\"" + Hex(signer) + "\"}");
    // Both arguments are bad here, and the complaint is about the signer's hex, so both strings
    // are decoded before either key is validated. 02 followed by zeros is well-formed hex of the
    // right length, but secp256k1 has no point with x = 0.
    EXPECT_EQ(Call("getdelegationscript", Params("02" + std::string(64, '0'), "zz")).message(), "signer must be hexadecimal string (not 'zz')");
    EXPECT_EQ(Call("getdelegationscript", Params("02" + std::string(64, '0'), Hex(signer))).message(), "Invalid controller public key");
    EXPECT_EQ(Call("getdelegationscript", Params(Hex(controller), "04" + Hex(signer).substr(2))).message(), "Invalid signer public key");

    const std::string prefix = "064b52565041597";
    // Activations use the shortest script number push. 16 fits a single opcode (60, OP_16), while
    // 17 takes a length byte and a data byte. Numbers are little-endian, so 500 = 0x01f4 becomes
    // f401. The top bit of 4294967295 would read as a minus sign, so a fifth byte 00 follows.
    const std::vector<std::pair<int64_t, std::string>> activations = {{16, "60"}, {17, "0111"}, {4294967295, "05ffffffff00"}, {500, "02f401"}};
    for (const auto& [activation, push] : activations) {
        const UniValue r = CallOk("getpayoutscript", Params(Hex(signer), activation, "lottery", UniValue(), 500));
        // After the tag come activation, mode and commission, each dropped by 75: 52 is mode 2,
        // lottery, and 02f401 is a commission of 500 basis points.
        EXPECT_EQ(r["script"].get_str(), "064b5256504159" "75" + push + "75" "52" "75" "02f401" "75" "21" + Hex(signer) + "ac") << activation;
        EXPECT_EQ(KeysOf(r), (std::vector<std::string>{"script", "mode", "activation", "notice_blocks"}));
        EXPECT_EQ(r["notice_blocks"].getInt<int>(), g_pos_payout_notice);
    }
    // Lottery without a commission pushes OP_0; direct pushes the payee; 110 bytes by OP_PUSHDATA1.
    EXPECT_EQ(CallOk("getpayoutscript", Params(Hex(signer), 5, "split"))["script"].get_str(), "064b5256504159" "7555755375" "00" "7521" + Hex(signer) + "ac");
    // In direct mode the last data push holds the payee script, not the commission, so a
    // commission of 20000, which lottery mode would refuse, passes unread. Lottery mode in turn
    // ignores a payout_script that is not hex, as checked below.
    EXPECT_EQ(CallOk("getpayoutscript", Params(Hex(signer), 5, "direct", "51", 20000))["script"].get_str(), "064b5256504159" "7555755175" "0151" "7521" + Hex(signer) + "ac");
    // The payee push starts at digit 24: 14 digits for the tag push, then five one-byte opcodes.
    // 220 digits are 110 bytes, or 6e.
    EXPECT_EQ(CallOk("getpayoutscript", Params(Hex(signer), 5, "direct", std::string(220, 'a')))["script"].get_str().substr(24, 6), "4c6eaa");
    EXPECT_TRUE(Call("getpayoutscript", Params(Hex(signer), 5, "lottery", "not hex")).ok());
    // Values lie just outside the limits: 0 and 4294967296 for the activation, 111 bytes (222
    // digits) for the payee, 10001 and -1 for the commission. Mode names are case-sensitive.
    const std::vector<std::tuple<UniValue, std::string>> refusals = {
        {Params(Hex(signer), 0, "lottery"), "activation must be between 1 and 4294967295"},
        {Params(Hex(signer), -1, "lottery"), "activation must be between 1 and 4294967295"},
        {Params(Hex(signer), int64_t{4294967296}, "lottery"), "activation must be between 1 and 4294967295"},
        {Params(Hex(signer), 5, "direct"), "direct mode requires payout_script"},
        {Params(Hex(signer), 5, "direct", ""), "payout_script must be hexadecimal string (not '')"},
        {Params(Hex(signer), 5, "direct", std::string(222, 'a')), "payout_script must be 1..110 bytes"},
        {Params(Hex(signer), 5, "lottery", UniValue(), 10001), "commission_bp must be 0..10000"},
        {Params(Hex(signer), 5, "lottery", UniValue(), -1), "commission_bp must be 0..10000"},
        {Params(Hex(signer), 5, "Direct", "51"), "mode must be \"direct\", \"lottery\" or \"split\""},
    };
    for (const auto& [params, message] : refusals) {
        const RpcOutcome out = Call("getpayoutscript", params);
        EXPECT_EQ(out.code(), -8) << params.write();
        EXPECT_EQ(out.message(), message) << params.write();
    }
}

TEST_F(PosStakeRpcTest, DelegationsRepointWeightAndPayoutPoliciesShowTheOneInForce)
{
    StakeRegistry& registry = GetStakeRegistry();
    const CPubKey a = Stakers()[0].pubkey, b = Stakers()[1].pubkey, c = Stakers()[2].pubkey;
    // The registry belongs to the whole process, so these empty answers need earlier tests to have
    // left no delegation or policy behind.
    EXPECT_EQ(CallOk("getdelegationinfo").write(), "{}");
    EXPECT_EQ(CallOk("getpayoutinfo").write(), "{}");
    // C lends to A, A lends to B: nothing is followed transitively.
    registry.SetDelegation(c, a, 1);
    registry.SetDelegation(a, b, 1);
    const UniValue map = CallOk("getdelegationinfo");
    EXPECT_EQ(map[Hex(c)].get_str(), Hex(a));
    EXPECT_EQ(map[Hex(a)].get_str(), Hex(b));

    // C's 1000 counts for A, and A's own 1000 counts for B beside B's 1000. Following the chain
    // would give B 3000. C holds no weight as a signer, so it has no entry.
    const UniValue by_signer = CallOk("getstakerinfo");
    EXPECT_EQ(by_signer[Hex(a)].getInt<int64_t>(), 1000);
    EXPECT_EQ(by_signer[Hex(b)].getInt<int64_t>(), 2000);
    EXPECT_FALSE(by_signer.exists(Hex(c)));
    // The first flag turns bare weights into objects and the second lists by controller, where C
    // keeps its own 1000 and the answer names the signer it lends to. B lends to nobody, so its
    // entry has no signer key.
    const UniValue by_controller = CallOk("getstakerinfo", Params(true, true));
    EXPECT_EQ(by_controller[Hex(c)].write(), "{\"weight\":1000,\"blspubkey\":\"" + ToHexString(std::span<const uint8_t>(Stakers()[2].bls_pubkey)) +
                                                 "\",\"delegated\":true,\"signer\":\"" + Hex(a) + "\"}");
    EXPECT_EQ(KeysOf(by_controller[Hex(b)]), (std::vector<std::string>{"weight", "blspubkey", "delegated"}));
    EXPECT_EQ(KeysOf(CallOk("getstakerinfo", Params(true))[Hex(b)]), (std::vector<std::string>{"weight", "blspubkey"}));

    const int tip = m_node->Height();
    // The fields are mode (2 lottery, 1 direct), activation height, payee script and commission.
    // An activation equal to the tip is already in force. The later policy is added first, so the
    // ascending order in the answer cannot come from insertion order.
    PayoutPolicy now{2, tip, CScript(), 0};
    PayoutPolicy later{1, tip + 100, CScript() << OP_TRUE, 0};
    registry.AddPayoutPolicy(b, later);
    registry.AddPayoutPolicy(b, now);
    const UniValue info = CallOk("getpayoutinfo");
    EXPECT_EQ(info[Hex(b)].write(), "[{\"activation\":" + std::to_string(tip) + ",\"in_force\":true,\"mode\":\"lottery\",\"commission_bp\":0},"
                                    "{\"activation\":" + std::to_string(tip + 100) + ",\"in_force\":false,\"mode\":\"direct\",\"payout_script\":\"51\"}]");
    // Uppercase digits of a known key match nothing, so the filter works on the lowercase text of
    // the keys; input that is not hex gives an empty object rather than an error.
    EXPECT_EQ(CallOk("getpayoutinfo", Params(Upper(Hex(b)))).write(), "{}");
    EXPECT_EQ(CallOk("getpayoutinfo", Params("")).write(), info.write());
    EXPECT_EQ(CallOk("getpayoutinfo", Params("no hex")).write(), "{}");
}

TEST_F(PosStakeRpcTest, PoolsCarryWeightPolicyPotAndProduction)
{
    StakeRegistry& registry = GetStakeRegistry();
    const CPubKey op = Stakers()[0].pubkey, lender = Stakers()[1].pubkey, solo = Stakers()[2].pubkey;
    registry.SetDelegation(lender, op, 1);
    const int tip = m_node->Height();
    // Split (mode 3) has been in force since height 1, and lottery waits ten more blocks, which
    // the answer reports as blocks_away.
    registry.AddPayoutPolicy(op, PayoutPolicy{3, 1, CScript(), 500});
    registry.AddPayoutPolicy(op, PayoutPolicy{2, tip + 10, CScript(), 250});
    uint256 asset;
    asset.begin()[0] = 9;
    // The paid bitmap has four bits set, so 16 - 4 = 12 buckets are still unpaid.
    RoundData round;
    round.round = 4;
    round.buckets = 16;
    round.paid = {0x0f, 0x00};
    // The pot adds up both outputs of the asset: 300 + 200 = 500 units, shown as 0.00000500. The
    // first carries no round, so just the second is listed under rounds, with its own 200.
    registry.AddPot(op, COutPoint(uint256::ONE, 0), asset, 300, 1, false, std::nullopt);
    registry.AddPot(op, COutPoint(uint256::ONE, 1), asset, 200, 1, false, round);

    // The arguments are signer, window and the delegator list flag; a fourth, used below, adds
    // undeclared signers. A window of 5000 is cut to the length of the chain.
    const UniValue r = CallOk("listpools", Params(UniValue(), 5000, true));
    EXPECT_EQ(KeysOf(r), (std::vector<std::string>{"height", "network_weight", "min_stake", "notice_blocks", "block_seconds", "window",
                                                  "declared_pools", "stakers", "pools"}));
    EXPECT_EQ(r["height"].getInt<int>(), tip);
    EXPECT_EQ(r["window"].getInt<int>(), tip) << "the genesis block is never examined";
    EXPECT_EQ(r["network_weight"].getInt<int64_t>(), 7000);
    EXPECT_EQ(r["declared_pools"].getInt<int>(), 1);
    EXPECT_EQ(r["stakers"].getInt<int>(), 6);
    ASSERT_EQ(r["pools"].size(), 1u);
    const UniValue& pool = r["pools"][0];
    EXPECT_EQ(pool["signer"].get_str(), Hex(op));
    EXPECT_EQ(pool["weight"].getInt<int64_t>(), 2000);
    EXPECT_EQ(pool["own_weight"].getInt<int64_t>(), 1000);
    EXPECT_EQ(pool["delegated_weight"].getInt<int64_t>(), 1000);
    EXPECT_EQ(pool["delegators"].getInt<int>(), 1);
    EXPECT_DOUBLE_EQ(pool["network_share"].get_real(), 2000.0 / 7000.0);
    EXPECT_TRUE(pool["eligible"].get_bool());
    EXPECT_TRUE(pool["committee_ready"].get_bool());
    EXPECT_EQ(pool["payout"].get_str(), "pays every delegator its exact proportional share (split): rewards pool up on-chain and anyone may "
                                        "trigger the payout, operator commission 5.00%. The proportional payout most delegators expect");
    EXPECT_EQ(pool["pot"].write(), "{\"" + asset.GetHex() + "\":0.00000500}");
    EXPECT_EQ(pool["pot_outputs"].getInt<int>(), 2);
    EXPECT_EQ(pool["rounds"].write(), "[{\"outpoint\":\"" + COutPoint(uint256::ONE, 1).ToString() + "\",\"epoch\":4,\"asset\":\"" + asset.GetHex() +
                                          "\",\"value\":0.00000200,\"buckets\":16,\"unpaid_buckets\":12}]");
    EXPECT_EQ(pool["policy_in_force"].write(), "{\"activation\":1,\"mode\":\"split\",\"commission_bp\":500}");
    EXPECT_EQ(pool["policy_pending"].write(), "[{\"activation\":" + std::to_string(tip + 10) + ",\"mode\":\"lottery\",\"commission_bp\":250,\"blocks_away\":10}]");
    EXPECT_EQ(pool["delegator_list"].write(), "[{\"controller\":\"" + Hex(lender) + "\",\"weight\":1000}]");
    // Production over the window: every examined block has one leader.
    uint64_t produced = 0;
    // The default window has to cover the whole chain for the recount below to match.
    const UniValue all = CallOk("listpools", Params(UniValue(), UniValue(), false, true));
    ASSERT_EQ(all["pools"].size(), 6u);
    for (const UniValue& row : all["pools"].getValues()) {
        produced += row["blocks_produced"].getInt<uint64_t>();
        EXPECT_FALSE(row.exists("delegator_list"));
    }
    // The lender has no row of its own (its weight counts for the operator).
    uint64_t led_by_rows = 0;
    // Recounts leaders from the blocks themselves, with height as the index. The chain was built
    // before the delegation was set, so the lender may have led some blocks; those belong to no
    // row and add 0 here.
    for (int h = 1; h <= tip; ++h) {
        const auto challenge = ParsePosChallenge(m_node->Chain().Blocks().at(size_t(h)).proof.challenge);
        ASSERT_TRUE(challenge);
        led_by_rows += challenge->leader_key != lender;
    }
    EXPECT_EQ(produced, led_by_rows) << all.write();
    EXPECT_EQ(all["pools"][0]["signer"].get_str(), Hex(op)) << "heaviest first";
    // An explicit undeclared signer; a window of 0 drops the production keys.
    const UniValue one = CallOk("listpools", Params(Hex(solo), 0));
    // Naming a signer lists it even though it has committed no policy.
    ASSERT_EQ(one["pools"].size(), 1u);
    EXPECT_FALSE(one["pools"][0]["declared"].get_bool());
    EXPECT_FALSE(one["pools"][0].exists("blocks_produced"));
    EXPECT_EQ(one["window"].getInt<int>(), 0);
    EXPECT_EQ(one["pools"][0]["payout"].get_str(), "no policy committed: this pool keeps everything the blocks it produces earn");
    EXPECT_EQ(Call("listpools", Params(UniValue(), 5001)).message(), "window must be between 0 and 5000");
    EXPECT_EQ(Call("listpools", Params(UniValue(), -1)).message(), "window must be between 0 and 5000");
    EXPECT_EQ(Call("listpools", Params("02" + std::string(64, '0'))).message(), "Invalid signer public key");
}

TEST_F(PosStakeRpcTest, RecentBlocksNameTheirProducersAndCoinbaseFees)
{
    const int tip = m_node->Height();
    const UniValue r = CallOk("getposrecentblocks");
    EXPECT_EQ(r["scanned"].getInt<int>(), tip);
    EXPECT_EQ(r["from_height"].getInt<int>(), 1);
    EXPECT_EQ(r["to_height"].getInt<int>(), tip);
    ASSERT_EQ(r["blocks"].size(), size_t(tip));
    for (const UniValue& entry : r["blocks"].getValues()) {
        EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"height", "hash", "time", "wait", "producer", "txs", "fees"}));
        const CBlock& block = m_node->Chain().Blocks().at(entry["height"].getInt<size_t>());
        EXPECT_EQ(entry["hash"].get_str(), block.GetHash().GetHex());
        const auto challenge = ParsePosChallenge(block.proof.challenge);
        ASSERT_TRUE(challenge);
        EXPECT_EQ(entry["producer"].get_str(), Hex(challenge->leader_key));
        // Sums the coinbase outputs that pay someone. The empty() test must come first, since
        // reading scriptPubKey[0] needs a byte there, and a value that is not explicit has no
        // amount to read.
        CAmount paid = 0;
        for (const CTxOut& out : block.vtx[0]->vout) {
            if (!out.scriptPubKey.empty() && out.scriptPubKey[0] != OP_RETURN && out.nValue.IsExplicit()) paid += out.nValue.GetAmount();
        }
        EXPECT_EQ(entry["fees"].write(), "{\"" + m_node->Pegged().GetHex() + "\":" + AmountToJson(paid).write() + "}");
    }
    EXPECT_EQ(r["blocks"][0]["height"].getInt<int>(), tip) << "newest first";
    EXPECT_EQ(CallOk("getposrecentblocks", Params(1))["scanned"].getInt<int>(), 1);
    const std::string stranger = "02" + std::string(64, '0');
    for (const UniValue& count : {UniValue(0), UniValue(-1), UniValue(1001)}) {
        EXPECT_EQ(Call("getposrecentblocks", Params(count)).message(), "count must be between 1 and 1000");
    }
    EXPECT_EQ(Call("getposrecentblocks", Params(10, stranger)).message(), "producer is not a valid public key");
    EXPECT_EQ(Call("getposrecentblocks", Params(10, "xyz")).message(), "producer must be hexadecimal string (not 'xyz')");
    const std::string leader = r["blocks"][0]["producer"].get_str();
    const UniValue mine = CallOk("getposrecentblocks", Params(100, leader));
    // Counts the blocks examined, not those that matched, so the producer filter leaves it at the
    // tip height.
    EXPECT_EQ(mine["scanned"].getInt<int>(), tip);
    for (const UniValue& entry : mine["blocks"].getValues()) EXPECT_EQ(entry["producer"].get_str(), leader);
}

} // namespace
