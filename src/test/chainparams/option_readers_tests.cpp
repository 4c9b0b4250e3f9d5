// The custom-chain option readers: running a reader twice yields one
// object, and garbled values of every option kind either build a chain or
// are refused with a runtime error, never anything else.
#include <chainparams.h>
#include <chainparams_chains.h>
#include <chainparams_globals.h>
#include <pos/configured.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <util/strencodings.h>

#include <test/chainparams/chainparams_test_util.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds custom chains from lists of option strings and checks that a second reading of the same
// options changes nothing, and that damaged values end in a built chain or a std::runtime_error.
// Snapshot flattens the chain object and several process-wide values into one string, which the
// first test compares before and after the second reading. Garble damages plausible values, and
// the last test hands them to Build. KEY and HASH64 are the hex texts the option values are
// assembled from: 66 digits for a 33-byte key and 64 digits for a 32-byte hash.
const std::string KEY = "0279" + std::string(62, '1');
const std::string HASH64(64, 'c');

// Writes lists as their sizes, so a reader that appends instead of replacing shows up: two seeds
// would become four. Part of the text comes from globals rather than from p, so a snapshot is only
// meaningful while p is the chain whose options were read last.
std::string Snapshot(const CChainParameters& p)
{
    const Consensus::Params& c = p.GetConsensus();
    std::ostringstream out;
    out << c.hashGenesisBlock.GetHex() << ' ' << c.initial_extension_space.size() << ' ' << c.utxo_recovery.retire.size() << ' '
        << c.utxo_recovery.create.size() << ' ' << c.utxo_recovery.height << ' '
        << c.pegged_asset.GetHex() << ' ' << c.max_block_signature_size << ' ' << p.DNSSeeds().size() << ' ' << MAX_MONEY << ' '
        << g_con_pos << g_signed_blocks << g_pos_committee_size << ' ' << StakeRegistry::Instance().GetConfiguredWeights().size()
        << ' ' << GetStaticCheckpoints().size() << ' ' << p.GenesisBlock().vtx.size();
    for (const auto& entry : c.initial_extension_space) out << ' ' << ToHexString(entry);
    for (const auto& seed : p.DNSSeeds()) out << ' ' << seed;
    return out.str();
}

class OptionReadersTest : public ChainParamsTest
{
};

TEST_F(OptionReadersTest, ReadingTwiceYieldsTheSameObject)
{
    ArgsManager args;
    // The options that form lists appear twice here, so an order change or a doubled list would
    // alter the snapshot.
    SetOptions(args, {"-pak=" + std::string(132, 'a'), "-pak=" + std::string(132, 'b'), "-seednode=a.example", "-seednode=b.example",
                      "-con_utxo_recovery_height=10", "-con_utxo_recovery_retire=" + HASH64 + ":1",
                      "-con_utxo_recovery_create=" + HASH64 + ":5:51", "-con_pos=1", "-staker=" + KEY + ":3",
                      "-poscheckpoint=4:" + HASH64, "-con_genesis_stake=" + KEY + ":100:20", "-initialfreecoins=50"});
    CustomChainParameters params("mychain", args);
    // The constructor binds the recovery to the genesis it built.
    EXPECT_EQ(params.GetConsensus().utxo_recovery.bound_genesis, params.GetConsensus().hashGenesisBlock);
    const std::string first = Snapshot(params);
    // BuildGenesis has to follow ReadOptions, because the snapshot holds the genesis hash and
    // transaction count, and these must come from the second reading to be worth comparing.
    params.ReadOptions(args);
    params.BuildGenesis();
    EXPECT_EQ(Snapshot(params), first);
    // ASSERT leaves the test when there is no stake, so the next line never dereferences an empty
    // optional.
    ASSERT_TRUE(params.GetGenesisStake().has_value());
    EXPECT_EQ(params.GetGenesisStake()->amount, 100);
    EXPECT_EQ(params.GenesisBlock().vtx.size(), 2u);
    EXPECT_EQ(params.GenesisBlock().vtx[1]->vout.size(), 2u);
}

TEST_F(OptionReadersTest, TheMarlithTestNetworkReadsItsOptionsTwice)
{
    // One -seednode replaces the built-in seeds rather than joining them: the list is exactly
    // x.example here, against three entries when no option is given.
    const auto once = Build("redoredarevuza", {"-seednode=x.example"});
    EXPECT_EQ(once->DNSSeeds(), std::vector<std::string>{"x.example"});
    const auto seeded = Build("redoredarevuza");
    EXPECT_EQ(seeded->DNSSeeds().size(), 3u);
    EXPECT_EQ(seeded->InitialFreeCoins(), 2100000000000000);
    EXPECT_TRUE(seeded->GetMultiDataPermitted());
    EXPECT_EQ(seeded->GenesisBlock().vtx.size(), 2u);
    EXPECT_EQ(seeded->GetConsensus().signblockscript.size(), 37u);
    EXPECT_EQ(seeded->Base58Prefix(CChainParameters::SECRET_KEY), std::vector<unsigned char>{239});
}

/** A garbled text: random bytes, or a random cut of a plausible value. */
std::string Garble(FastRandomContext& rng, const std::vector<std::string>& seeds)
{
    std::string text = seeds[rng.randrange(seeds.size())];
    // The four shapes are equally likely: noise of 0 to 79 bytes, a prefix, one overwritten byte,
    // or the text doubled, which turns "150" into "150150".
    switch (rng.randrange(4)) {
    case 0: {
        std::vector<unsigned char> bytes = rng.randbytes(rng.randrange(80));
        return std::string(bytes.begin(), bytes.end());
    }
    // The + 1 lets the cut keep the full length, so "150" can come out as "", "1", "15" or "150".
    case 1: return text.substr(0, rng.randrange(text.size() + 1));
    case 2:
        // The seeds include an empty text, which has no position to overwrite, hence the check.
        if (!text.empty()) text[rng.randrange(text.size())] = static_cast<char>(rng.randbits(8));
        return text;
    default: return text + text;
    }
}

TEST_F(OptionReadersTest, GarbledValuesBuildOrAreRefused)
{
    // One option of each value kind, with plausible values to garble.
    const std::vector<std::pair<std::string, std::vector<std::string>>> options{
        {"-con_nsubsidyhalvinginterval", {"150", "-1", "99999999999999999999"}},
        {"-con_fpownoretargeting", {"1", "0", "yes"}},
        {"-con_powlimit", {"7fff", "0x" + HASH64}},
        {"-pchmessagestart", {"5319F20E", "abcd"}},
        {"-pubkeyprefix", {"300", "-7"}},
        {"-signblockscript", {"51", "00zz"}},
        {"-fedpegscript", {"5151", ""}},
        {"-bech32_hrp", {"qrt"}},
        {"-con_utxo_recovery_retire", {HASH64 + ":1"}},
        {"-con_utxo_recovery_create", {HASH64 + ":5:51"}},
        {"-evbparams", {"taproot:1:2:3:4", "dynafed::::"}},
        {"-vbparams", {"taproot:1:2", "simplicity:1:2:3"}},
        {"-testactivationheight", {"segwit@5", "csv@0"}},
        {"-con_genesis_stake", {KEY + ":100:20"}},
        {"-poscheckpoint", {"5:" + HASH64}},
        {"-staker", {KEY + ":3", KEY + ":3:" + std::string(96, 'a') + ":" + std::string(192, 'b')}},
        {"-con_genesis_style", {"quillon", "rudezu"}},
        {"-dynamic_epoch_length", {"10", "0"}},
        {"-con_npowtargetspacing", {"600", "0"}},
        {"-con_maxblockweight", {"400000"}},
    };
    // The deterministic generator repeats the same choices on each run, so a failure can be
    // reproduced and the two counts at the end do not vary by chance.
    FastRandomContext rng(/*deterministic=*/true);
    int built = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> chosen{"-con_pos=" + std::to_string((rng.randbits(1) == 1))};
        for (int n = 0; n < 3; ++n) {
            // Options are drawn with replacement, so the same one can be given twice in a single
            // attempt, with two different garbled values.
            const auto& [name, seeds] = options[rng.randrange(options.size())];
            chosen.push_back(name + "=" + Garble(rng, seeds));
        }
        const std::string chain = (rng.randbits(1) == 1) ? "mychain" : "rerarevi1vide";
        try {
            // Only std::runtime_error is caught below. An exception of another type escapes the
            // loop and fails the test.
            Build(chain, chosen);
            ++built;
        } catch (const std::runtime_error&) {
            ++refused;
        }
    }
    // Both counts must be above zero, otherwise the loop would have exercised only one of the two
    // permitted outcomes.
    EXPECT_GT(built, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
