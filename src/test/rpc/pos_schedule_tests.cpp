// getposschedule, getposslot and startposproducer over a real stake chain:
// the public ranking against the sortition code, this node's draws against
// its own VRF proofs, and run-time production with persisted keys.
#include <test/rpc/pos_rpc_fixture.h>

#include <chainparams.h>
#include <key_io.h>
#include <logging.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <test/util/wait_for_state.h>
#include <util/strencodings.h>
#include <vrf.h>

#include <fstream>
#include <iterator>

namespace {

// Two separate gates are covered, one for staking and one for anchoring, each with its own text.
// startposproducer gets an empty key list, which a stake chain answers with -8, so the -1 here
// also shows that the gate comes before the check of the keys.
TEST_F(PosRpcPlainTest, StakeCommandsRefuseChainsWithoutStake)
{
    const std::vector<std::pair<std::string, UniValue>> calls = {
        {"getposschedule", UniValue(UniValue::VARR)},
        {"getposslot", UniValue(UniValue::VARR)},
        {"startposproducer", Params(UniValue(UniValue::VARR))},
    };
    for (const auto& [method, params] : calls) {
        const RpcOutcome out = Call(method, params);
        EXPECT_EQ(out.code(), -1) << method;
        EXPECT_EQ(out.message(), "Proof-of-Stake (con_pos) is not enabled on this chain") << method;
    }
    for (const char* method : {"getanchorstatus", "getmainchainrpcstats"}) {
        const RpcOutcome out = Call(method);
        EXPECT_EQ(out.code(), -1) << method;
        EXPECT_EQ(out.message(), "Rudezu anchoring (con_rudezu_anchor) is not enabled on this chain") << method;
    }
}

// Encodes key.size() bytes, the key's actual length, which gives the text form that the replies
// are compared with.
std::string Hex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.data(), key.size())); }

class PosScheduleRpcTest : public PosRpcNodeTest
{
protected:
    struct Tip {
        int height;
        int64_t time;
        uint256 seed;
    };
    // Height, time and seed are read under one hold of the chain lock, so they describe the same
    // tip. The seed is the one for the block after that tip, which is the height the commands
    // report on.
    Tip ReadTip()
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_node->Chainman().ActiveTip();
        return {tip->nHeight, int64_t{tip->nTime}, NextHeightSeed(tip)};
    }
};

TEST_F(PosScheduleRpcTest, ScheduleIsTheSortitionRankingWithSlotTimes)
{
    // The expectations below belong to this tip, so they hold only while no block arrives before
    // the calls. This test starts no producer.
    const Tip tip = ReadTip();
    // The expected order is computed directly from the registry and the seed, independently of the
    // command's reply.
    const std::vector<CPubKey> ranked = ComputeLeaderSchedule(GetStakeRegistry(), tip.seed);
    ASSERT_EQ(ranked.size(), 7u);

    // A count of -1 asks for the whole ranking.
    const UniValue all = CallOk("getposschedule", Params(-1));
    EXPECT_EQ(KeysOf(all), (std::vector<std::string>{"height", "seed", "slot_interval", "block_spacing", "sortition",
                                                     "total_weight", "schedule", "committee", "quorum"}));
    EXPECT_EQ(all["height"].getInt<int>(), tip.height + 1);
    EXPECT_EQ(all["seed"].get_str(), tip.seed.GetHex());
    EXPECT_EQ(all["slot_interval"].getInt<int>(), 30);
    EXPECT_EQ(all["block_spacing"].getInt<int64_t>(), Params().GetConsensus().pos_block_spacing);
    EXPECT_EQ(all["sortition"].get_str(), "vrf");
    // Seven stakers of weight 1000 each make 7000.
    EXPECT_EQ(all["total_weight"].getInt<int64_t>(), 7000);
    ASSERT_EQ(all["schedule"].size(), 7u);
    for (size_t rank = 0; rank < ranked.size(); ++rank) {
        const UniValue& entry = all["schedule"][rank];
        EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"rank", "pubkey", "weight", "slot_opens"}));
        EXPECT_EQ(entry["rank"].getInt<size_t>(), rank);
        EXPECT_EQ(entry["pubkey"].get_str(), Hex(ranked[rank]));
        EXPECT_EQ(entry["weight"].getInt<int64_t>(), 1000);
        // Slots open 30 seconds apart, counted from the tip's time: rank 0 at the tip's time
        // itself, rank 6 at 180 seconds after it.
        EXPECT_EQ(entry["slot_opens"].getInt<int64_t>(), tip.time + int64_t(rank) * 30);
    }
    // The committee is the schedule's head; 7 members need 4.
    ASSERT_EQ(all["committee"].size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(all["committee"][i].get_str(), Hex(ranked[i]));
    EXPECT_EQ(all["quorum"].getInt<int>(), 4);

    // The count: default 10, 0 none, 3 the first three, null the default.
    const std::vector<std::pair<UniValue, size_t>> counts = {{UniValue(), 7}, {UniValue(0), 0}, {UniValue(3), 3}, {UniValue(100), 7}};
    // A count above the number of stakers is no error: 100 shows the 7 there are, and so does the
    // default of 10.
    for (const auto& [count, shown] : counts) {
        const UniValue r = CallOk("getposschedule", Params(count));
        EXPECT_EQ(r["schedule"].size(), shown) << count.write();
    }
    EXPECT_EQ(CallOk("getposschedule")["schedule"].size(), 7u);
    // Out of 32-bit range or of the wrong type: the framework's -1 with the reader's text.
    EXPECT_EQ(Call("getposschedule", Params(int64_t{1} << 32)).code(), -1);
    EXPECT_EQ(Call("getposschedule", Params("3")).code(), -1);
}

// Without a producer the reply keeps its full set of keys and marks the absent values instead of
// dropping them, so a reader need not test whether a field exists.
TEST_F(PosScheduleRpcTest, SlotWithoutProducerListsNoKeys)
{
    const UniValue r = CallOk("getposslot");
    EXPECT_EQ(KeysOf(r), (std::vector<std::string>{"height", "sortition", "seed", "slot_interval", "block_spacing", "total_weight",
                                                   "stakers", "producing", "best_slot", "best_propose_at", "keys"}));
    EXPECT_EQ(r["sortition"].get_str(), "vrf");
    EXPECT_EQ(r["total_weight"].getInt<int64_t>(), 7000);
    EXPECT_EQ(r["stakers"].getInt<int>(), 7);
    EXPECT_FALSE(r["producing"].get_bool());
    // -1 stands for no slot because 0 is a real one, the slot of the first rank on a scheduled
    // chain.
    EXPECT_EQ(r["best_slot"].getInt<int>(), -1);
    EXPECT_EQ(r["best_propose_at"].getInt<int64_t>(), 0);
    EXPECT_TRUE(r["keys"].empty());
}

// Reads the raw characters, white space included. A file that cannot be opened gives an empty
// string, so the searches in the caller then fail instead of passing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Follows one producer from start to block: the start and a repeated start, the settings on disk,
// the log, a block of its own, and then its draws recomputed from the stakers' keys. The order
// matters, since the log and the settings can only be judged once the keys have been handed over.
TEST_F(PosScheduleRpcTest, StartedProducerProducesReportsItsDrawsAndPersistsItsKeys)
{
    const std::vector<PosStaker>& stakers = m_node->Chain().Stakers();
    UniValue wifs(UniValue::VARR);
    for (const PosStaker& s : stakers) wifs.push_back(EncodeSecret(s.key));
    // The same key twice counts once.
    wifs.push_back(EncodeSecret(stakers[0].key));
    // Taken before the producer starts; read later, it could already include the block that the
    // wait below is looking for.
    const int start_height = m_node->Height();
    // Every category on, as with -debug=all; restored at the end.
    const uint32_t categories = GetLogger().GetCategoryMask();
    // With fewer categories on, a key written to a debug category would not reach the lines
    // searched below.
    GetLogger().EnableCategory(~uint32_t{0});
    // The restoring is done in a destructor because a failing ASSERT returns from the test at once
    // and would skip a plain statement at the end.
    struct Restore {
        uint32_t mask;
        ~Restore()
        {
            // Enabling only adds categories, so all are switched off first and the saved mask is
            // then put back.
            GetLogger().DisableCategory(~uint32_t{0});
            GetLogger().EnableCategory(mask);
        }
    } restore{categories};

    UniValue r = CallOk("startposproducer", Params(wifs));
    // Eight texts went in, but the first staker's key came twice, so 7 keys are held and 7 were
    // added.
    EXPECT_EQ(r.write(), "{\"producing\":true,\"keys\":7,\"added\":7,\"persisted\":true,\"started\":true}");
    // A running producer takes the call again without a second producer.
    r = CallOk("startposproducer", Params(Params(EncodeSecret(stakers[3].key))));
    // The key is already held, so added is 0 and keys stays 7; started tells a new producer from
    // one that was running before the call.
    EXPECT_EQ(r.write(), "{\"producing\":true,\"keys\":7,\"added\":0,\"persisted\":true,\"started\":false}");

    // Read from disk and not from g_args, because the file is what has to outlive the process.
    const std::string settings = ReadFile(g_args.GetDataDir(true) / "settings.json");
    EXPECT_NE(settings.find("\"posproducer\": true"), std::string::npos) << settings;
    for (const PosStaker& s : stakers) EXPECT_NE(settings.find(EncodeSecret(s.key)), std::string::npos);
    // The mask keeps only the permission bits of group and others: mode 0600 leaves 0, while 0644
    // would leave 044 and fail.
    EXPECT_EQ(static_cast<unsigned>(fs::status(g_args.GetDataDir(true) / "settings.json").permissions() &
                                    (fs::perms::group_all | fs::perms::others_all)),
              0u)
        << "settings.json holds private keys";

    // No log line carries a key's WIF text.
    for (const std::string& line : GetLogger().BufferedLines()) {
        for (const PosStaker& s : stakers) EXPECT_EQ(line.find(EncodeSecret(s.key)), std::string::npos) << line;
    }
    // It produces on its own.
    ASSERT_TRUE(WaitForState([&] { return m_node->Height() > start_height ? std::string() : std::string("a block from the started producer"); }));

    // Its draws: each listed key's VRF output and slot follow from the
    // reported seed, weight and total.
    const UniValue slot = CallOk("getposslot");
    EXPECT_TRUE(slot["producing"].get_bool());
    ASSERT_EQ(slot["keys"].size(), 7u);
    // The running producer may have moved the tip, so seed, total and height all come from this
    // one reply. Mixing them with a freshly read tip could compare draws of two different heights.
    const uint256 seed = uint256S(slot["seed"].get_str());
    const uint64_t total = slot["total_weight"].getInt<uint64_t>();
    const int height = slot["height"].getInt<int>();
    int64_t best = -1;
    for (const UniValue& entry : slot["keys"].getValues()) {
        EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"pubkey", "weight", "share", "slot", "vrf", "slot_opens", "propose_at", "committee"}));
        // The reply carries only public keys; the matching staker supplies the secret key needed
        // to repeat the proof.
        const auto at = std::find_if(stakers.begin(), stakers.end(), [&](const PosStaker& s) { return Hex(s.pubkey) == entry["pubkey"].get_str(); });
        ASSERT_NE(at, stakers.end());
        // The proof is made again over the 32 seed bytes, and verifying it yields the output. Key
        // and input fix that output, so it must equal the one the producer reported.
        const std::vector<unsigned char> proof = VrfProve(at->key, std::span<const unsigned char>(seed.begin(), 32));
        std::vector<unsigned char> out;
        ASSERT_TRUE(VrfVerify(at->pubkey, std::span<const unsigned char>(seed.begin(), 32), proof, out));
        EXPECT_EQ(entry["vrf"].get_str(), uint256(out).GetHex());
        const uint64_t weight = entry["weight"].getInt<uint64_t>();
        EXPECT_EQ(weight, 1000u);
        // With a total of 7000 the share is about 0.142857; the comparison tolerates the last bits
        // of rounding.
        EXPECT_DOUBLE_EQ(entry["share"].get_real(), 1000.0 / double(total));
        // The draw formula depends on the height, so the reported height selects it here and the
        // test follows the chain's rules on either side of the switch.
        const uint64_t expected_slot = IsExpRaceActive(Params().GetConsensus(), height) ? ExpRaceDrawValue(uint256(out), weight, total)
                                                                                       : SortitionDrawValue(uint256(out), weight, total);
        EXPECT_EQ(entry["slot"].getInt<uint64_t>(), expected_slot);
        const int64_t delay = PosSlotDelay(Params().GetConsensus(), height, expected_slot);
        // A key proposes 30 minus delay seconds after its slot opens, but not before it: a delay
        // of 12 gives 18, a delay of 45 gives 0.
        EXPECT_EQ(entry["propose_at"].getInt<int64_t>() - entry["slot_opens"].getInt<int64_t>(), std::max<int64_t>(0, 30 - delay));
        EXPECT_TRUE(entry["committee"].get_bool()); // the public committee is every staker
        // Keeps the lowest slot, which is the best one; -1 means that no entry has been looked at
        // yet.
        if (best < 0 || int64_t(expected_slot) < best) best = int64_t(expected_slot);
    }
    EXPECT_EQ(slot["best_slot"].getInt<int64_t>(), best);
    EXPECT_GT(slot["best_propose_at"].getInt<int64_t>(), 0);
}

// Checks the round trip through the settings file: keys handed over by the command must be enough
// for the start-up path to build the same producer without a further call.
TEST_F(PosScheduleRpcTest, PersistedKeysStartTheProducerAgainAfterARestart)
{
    const std::vector<PosStaker>& stakers = m_node->Chain().Stakers();
    CallOk("startposproducer", Params(Params(EncodeSecret(stakers[2].key), EncodeSecret(stakers[5].key))));
    // A restart: the producer and the in-memory settings go, the file stays.
    StopProducer();
    std::vector<std::string> errors;
    // StopProducer erased the settings from memory, so without this read the start below would
    // have no keys to find.
    ASSERT_TRUE(g_args.ReadSettingsFile(&errors)) << (errors.empty() ? "" : errors[0]);
    // A fresh set of services, as at start-up, not the one in the fixture's context. It borrows
    // the node's chain state and pool.
    node::PosProducerServices services;
    services.chainman = &m_node->Chainman();
    services.mempool = &m_node->Pool();
    std::string error;
    ASSERT_TRUE(node::StartPosProducerFromArgs(services, error)) << error;
    ASSERT_TRUE(services.pos_producer);
    // Compared as a set, so the order in which the keys were stored and loaded does not matter.
    std::set<CPubKey> held;
    for (const CKey& key : services.pos_producer->GetKeys()) held.insert(key.GetPubKey());
    EXPECT_EQ(held, (std::set<CPubKey>{stakers[2].pubkey, stakers[5].pubkey}));
    // TearDown stops only a producer held by the fixture's context, so this one has to be stopped
    // here, while the node it uses still exists.
    node::StopPosProducer(services);
}

// In the mixed lists the valid key comes first, so an implementation that took over keys one by
// one would be caught by the two checks at the end.
TEST_F(PosScheduleRpcTest, ProducerKeysAreCheckedBeforeAnythingChanges)
{
    const std::string good = EncodeSecret(m_node->Chain().Stakers()[0].key);
    // The codes separate the causes: -8 for an empty list, -5 for a string that is no key, -1 for
    // a wrong JSON type. The last case shows that a string holding the text of an array is not
    // parsed as one.
    const std::vector<std::tuple<UniValue, int, std::string>> cases = {
        {Params(UniValue(UniValue::VARR)), -8, "Provide at least one staker private key (WIF)"},
        {Params(Params(good, "not-a-wif")), -5, "Invalid staker private key (expected a WIF)"},
        {Params(Params(good, "")), -5, "Invalid staker private key (expected a WIF)"},
        {Params(Params(good, 5)), -1, "JSON value is not a string as expected"},
        {Params("[\"" + good + "\"]"), -1, "JSON value is not an array as expected"},
    };
    for (const auto& [params, code, message] : cases) {
        const RpcOutcome out = Call("startposproducer", params);
        EXPECT_EQ(out.code(), code) << params.write();
        EXPECT_EQ(out.message(), message) << params.write();
        // An error must not repeat the valid private key that was sent along with the bad value.
        EXPECT_EQ(out.message().find(good), std::string::npos);
    }
    // After all five refusals there is neither a producer nor a settings file, so a refused call
    // leaves nothing to undo.
    EXPECT_FALSE(m_setup->Node().pos_producer.pos_producer);
    EXPECT_FALSE(fs::exists(g_args.GetDataDir(true) / "settings.json"));
}

/** A chain ranked by the stake schedule (no VRF), committee of 4. */
class PosScheduledRpcTest : public PosScheduleRpcTest
{
protected:
    // With a committee of 4 among 5 stakers, one rank is left outside, which lets the tests tell
    // the committee from the whole schedule. Five different weights make a weight shown beside the
    // wrong key visible.
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = PosScheduleRpcTest::NodeOptions();
        options.chain.mode = PosChainMode::SCHEDULED;
        options.chain.stakers = 5;
        options.chain.committee_size = 4;
        options.chain.weights = {1000, 2000, 3000, 4000, 5000};
        return options;
    }
};

TEST_F(PosScheduledRpcTest, ScheduledChainsOmitSortitionKeysAndSizeTheQuorum)
{
    const Tip tip = ReadTip();
    const UniValue r = CallOk("getposschedule");
    EXPECT_FALSE(r.exists("sortition"));
    EXPECT_FALSE(r.exists("total_weight"));
    const std::vector<CPubKey> ranked = ComputeLeaderSchedule(GetStakeRegistry(), tip.seed);
    ASSERT_EQ(r["schedule"].size(), 5u);
    const StakeRegistry::KeyWeights weights = GetStakeRegistry().GetSignerWeights();
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r["schedule"][i]["pubkey"].get_str(), Hex(ranked[i]));
        // Looked up by key and not by position, since the ranking need not follow the order in
        // which the weights were configured.
        EXPECT_EQ(r["schedule"][i]["weight"].getInt<uint64_t>(), weights.at(ranked[i]));
    }
    EXPECT_EQ(r["committee"].size(), 4u);
    // More than half of the committee: 4 / 2 + 1 = 3.
    EXPECT_EQ(r["quorum"].getInt<int>(), 3);
    const UniValue slot = CallOk("getposslot");
    // The two commands differ here: getposslot names the mode on a scheduled chain too, while
    // getposschedule leaves the key out.
    EXPECT_EQ(slot["sortition"].get_str(), "schedule");
}

TEST_F(PosScheduledRpcTest, ScheduledSlotsAreRanksInTheSchedule)
{
    // The rank-2 and rank-4 keys produce; their slots are their ranks and
    // only the first four ranks certify.
    const Tip tip = ReadTip();
    const std::vector<CPubKey> ranked = ComputeLeaderSchedule(GetStakeRegistry(), tip.seed);
    UniValue wifs(UniValue::VARR);
    // The ranks are handed over as 4 and then 2, so the order of the keys given does not match
    // their order in the schedule.
    for (size_t rank : {4u, 2u}) {
        // Finds the staker behind a ranked public key, because the command needs the secret key.
        // It is asserted before the index is used.
        const auto at = m_node->Chain().StakerIndex(ranked[rank]);
        ASSERT_TRUE(at);
        wifs.push_back(EncodeSecret(m_node->Chain().Stakers()[*at].key));
    }
    CallOk("startposproducer", Params(wifs));
    // The producer may move the tip; read the draws against the seed shown.
    const UniValue slot = CallOk("getposslot");
    const uint256 seed = uint256S(slot["seed"].get_str());
    // A new block brings a new seed and may reorder the ranking, so the two keys need not hold
    // ranks 2 and 4 any more. The expected ranks are therefore taken from the schedule of the
    // reported seed.
    const std::vector<CPubKey> now = ComputeLeaderSchedule(GetStakeRegistry(), seed);
    ASSERT_EQ(slot["keys"].size(), 2u);
    int64_t best = -1;
    for (const UniValue& entry : slot["keys"].getValues()) {
        EXPECT_FALSE(entry.exists("vrf"));
        const auto at = std::find_if(now.begin(), now.end(), [&](const CPubKey& k) { return Hex(k) == entry["pubkey"].get_str(); });
        ASSERT_NE(at, now.end());
        // The distance from the beginning is the rank, counted from 0.
        const int64_t rank = at - now.begin();
        EXPECT_EQ(entry["slot"].getInt<int64_t>(), rank);
        // The committee is ranks 0 to 3; with five stakers, rank 4 is the only one outside it.
        EXPECT_EQ(entry["committee"].get_bool(), rank < 4);
        if (best < 0 || rank < best) best = rank;
    }
    EXPECT_EQ(slot["best_slot"].getInt<int64_t>(), best);
}

} // namespace

namespace {

/** Committee sizes against the keys getposschedule writes: none for one
 *  member, the quorum n / 2 + 1 otherwise. */
class PosCommitteeSizeRpcTest : public PosRpcNodeTest, public ::testing::WithParamInterface<std::pair<int, int>>
{
protected:
    // SetUp asks for these options while building the node, so each parameter pair gets a node of
    // its own with that committee size.
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = PosRpcNodeTest::NodeOptions();
        options.chain.mode = PosChainMode::SCHEDULED;
        options.chain.stakers = 6;
        options.chain.committee_size = GetParam().first;
        return options;
    }
};

TEST_P(PosCommitteeSizeRpcTest, QuorumFollowsTheCommitteeSize)
{
    const auto [size, quorum] = GetParam();
    const UniValue r = CallOk("getposschedule");
    // A 0 in the parameter table is a marker for "no such keys", not a quorum the command would
    // report.
    if (quorum == 0) {
        EXPECT_FALSE(r.exists("committee"));
        EXPECT_FALSE(r.exists("quorum"));
        return;
    }
    EXPECT_EQ(r["committee"].size(), size_t(size));
    EXPECT_EQ(r["quorum"].getInt<int>(), quorum);
}

// The halves are rounded down: 4 / 2 + 1 and 5 / 2 + 1 both give 3, which covers an even and an
// odd size. A committee of 1 is the case in which both keys are left out.
INSTANTIATE_TEST_SUITE_P(Sizes, PosCommitteeSizeRpcTest, ::testing::Values(std::pair{1, 0}, std::pair{4, 3}, std::pair{5, 3}));

} // namespace
