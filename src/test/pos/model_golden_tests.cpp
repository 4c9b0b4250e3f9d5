// The draws and the sortition against the answers of the independent
// reference model (src/test/pos/sortition_model.py), recorded in
// src/test/data/pos/sortition_golden.txt: a table of model registries
// (delegations, minimum stake, configured plus chain weight, BLS keys,
// equal weights, weights near 2^63, uncompressed keys) times seeds and
// heights, each giving the schedule, committees, seats and leader slots.
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <util/strencodings.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace pos_test;

namespace {

// Splits on any run of whitespace, so the number of blanks between fields in the data file does
// not matter.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Keeps the bytes in the order they are written, while uint256S reads the hex as a number and
// stores it reversed. Seeds and hashes go through this one; the race key in a draw line is a
// number and uses uint256S.
uint256 RawBytes(const std::string& hex) { return uint256(ParseHexBytes(hex)); }
CPubKey KeyOf(const std::string& hex) { return CPubKey(ParseHexBytes(hex)); }
uint64_t U64(const std::string& s) { return std::stoull(s); }

// Puts a blank before each key, the same form Rest gives, so the two strings compare directly and
// an empty list equals a line with no fields.
std::string KeysHex(const std::vector<CPubKey>& keys)
{
    std::string out;
    for (const CPubKey& k : keys) out += " " + ToHexString(std::span<const uint8_t>(k.begin(), k.size()));
    return out;
}

// Skips the line kind at index 0: 'committee A B' becomes ' A B'.
std::string Rest(const std::vector<std::string>& words)
{
    std::string out;
    for (size_t i = 1; i < words.size(); ++i) out += " " + words[i];
    return out;
}

class ModelGoldenTest : public PosTest
{
};

TEST_F(ModelGoldenTest, MatchesTheReferenceModel)
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/pos/sortition_golden.txt");
    ASSERT_TRUE(file.is_open());
    StakeRegistry& reg = GetStakeRegistry();
    // The direct setters below take this without a proof of possession, so one value can serve
    // each staker that the file flags with 1.
    const std::vector<unsigned char> bls(48, 0x33);
    std::string scenario;
    uint256 seed;
    int height = 0;
    int draws = 0, checks = 0;
    for (std::string line; std::getline(file, line);) {
        // The file is read as a script: setup lines change the registry, settings and seed, and
        // query lines compare against whatever the lines before them have built. Reordering lines
        // therefore changes the expected answers.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> w = Words(line);
        const std::string& kind = w[0];
        SCOPED_TRACE(scenario + ": " + line.substr(0, 120));
        if (kind == "draw") {
            const uint256 h = RawBytes(w[1]);
            const uint64_t stake = U64(w[2]), total = U64(w[3]);
            EXPECT_EQ(SortitionDrawValue(h, stake, total), U64(w[4]));
            EXPECT_EQ(ExpRaceKey(h, stake, total), UintToArith256(uint256S(w[5])));
            EXPECT_EQ(ExpRaceDrawValue(h, stake, total), U64(w[6]));
            ++draws;
        } else if (kind == "scenario") {
            scenario = w[1];
            // Clears the registry only. Settings, seed and height carry over until a line of their
            // own replaces them.
            reg.Clear();
        } else if (kind == "settings") {
            g_pos_committee_size = std::stoi(w[1]);
            g_pos_min_stake = std::stoll(w[2]);
            g_pos_hardening_height = std::stoi(w[3]);
        } else if (kind == "configured") {
            reg.SetConfiguredWeight(KeyOf(w[1]), std::stoll(w[2]));
            if (w[3] == "1") reg.SetConfiguredBls(KeyOf(w[1]), bls);
        } else if (kind == "stake") {
            reg.AddStake(KeyOf(w[1]), std::stoll(w[2]), w[3] == "1" ? bls : std::vector<unsigned char>{}, 1);
        } else if (kind == "delegate") {
            reg.SetDelegation(KeyOf(w[1]), KeyOf(w[2]), 1);
        } else if (kind == "seed") {
            seed = RawBytes(w[1]);
            height = std::stoi(w[2]);
        } else if (kind == "schedule") {
            // Compares the order as well as the keys, since the schedule is a sequence.
            EXPECT_EQ(KeysHex(ComputeLeaderSchedule(reg, seed)), Rest(w));
            ++checks;
        } else if (kind == "committee") {
            EXPECT_EQ(KeysHex(SelectCommittee(reg, seed)), Rest(w));
        } else if (kind == "public") {
            EXPECT_EQ(KeysHex(SelectPublicCommittee(reg, seed)), Rest(w));
        } else if (kind == "seats") {
            const CommitteeSeats seats = ComputeCommitteeSeats(reg, seed, height);
            std::string got;
            uint32_t total = 0;
            for (size_t i = 0; i < seats.members.size(); ++i) {
                got += " " + ToHexString(std::span<const uint8_t>(seats.members[i].begin(), seats.members[i].size())) + ":" +
                       std::to_string(seats.seats[i]);
                // The file lists seats per member but no sum, so the total is added up here and
                // checked against the one the code reports.
                total += seats.seats[i];
            }
            EXPECT_EQ(got, Rest(w));
            EXPECT_EQ(seats.total_seats, total);
        } else if (kind == "slot") {
            const std::optional<uint64_t> slot = ComputeLeaderSlot(reg, seed, KeyOf(w[1]));
            // A staker without a slot is written as 'none' in the file.
            EXPECT_EQ(slot ? std::to_string(*slot) : "none", w[2]);
        } else if (kind == "end") {
            scenario.clear();
        } else {
            // Fails instead of skipping, so a misspelt kind cannot silently drop its comparison.
            ADD_FAILURE() << "unknown line kind " << kind;
        }
    }
    // An empty or cut-off data file would otherwise pass with little compared. The second counter
    // rises on schedule lines alone.
    EXPECT_GT(draws, 100);
    EXPECT_GT(checks, 40);
}

} // namespace
