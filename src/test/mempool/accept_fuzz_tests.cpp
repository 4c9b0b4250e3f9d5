// Random mutations of a valid signed transaction, read back and submitted:
// each one that parses is accepted or refused with a reason, never thrown
// out, and the pool stays consistent after every submission.
#include <test/mempool/accept_fixture.h>
#include <test/primitives/robustness.h>

#include <streams.h>

#include <vector>

namespace {

class AcceptFuzzTest : public AcceptFixture
{
};

TEST_F(AcceptFuzzTest, MutatedTransactionsAreAcceptedOrRefused)
{
    const auto coins = Fund(2);
    const auto parent = Spend({coins[0]}, {Pay(60'000), Pay(30'000)});
    ExpectAccepted(Submit(parent));
    const auto from_parent = AcceptFixture::OutputOf(parent, 1, m_last_key);
    const CMutableTransaction valid = Spend({from_parent, coins[1]}, {Pay(50'000), Pay(70'000)});

    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << CTransaction(valid);
    std::vector<unsigned char> sample;
    for (const std::byte b : stream) sample.push_back(uint8_t(b));

    size_t parsed = 0;
    robustness::ExerciseWith(
        sample,
        [&](const std::vector<unsigned char>& bytes) {
            CDataStream in(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
            CMutableTransaction mtx;
            in >> mtx;
            ++parsed;
            const MempoolAcceptResult result = Submit(mtx);
            if (result.m_result_type == MempoolAcceptResult::ResultType::REJECTED) {
                EXPECT_FALSE(result.m_state.GetRejectReason().empty());
            } else {
                EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
            }
        },
        300);
    EXPECT_GT(parsed, 1u);
    // The valid one went in first (the sample is read before any variant).
    EXPECT_TRUE(InPool(valid));
}

} // namespace
