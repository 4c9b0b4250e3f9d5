// The payout policy in force for a signer at a height: the announcement
// with the greatest activation height not above it, compared field by
// field with the record asked about.
#include <pos/stake_registry.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

using namespace pos_test;

namespace {

TEST_F(PosTest, PayoutPolicyInForce)
{
    StakeRegistry& registry = GetStakeRegistry();
    const CPubKey signer = TestKey(81);
    const PayoutPolicy first{2, 100, CScript(), 250};
    const PayoutPolicy second{1, 200, CScript() << OP_TRUE, 0};
    registry.AddPayoutPolicy(signer, first);
    registry.AddPayoutPolicy(signer, second);

    struct Case {
        const PayoutPolicy& policy;
        int64_t height;
        bool in_force;
    };
    PayoutPolicy other_commission = first;
    other_commission.commission = 251;
    PayoutPolicy other_script = second;
    other_script.payout_script = CScript() << OP_FALSE;
    for (const Case& c : {Case{first, 99, false}, Case{first, 100, true}, Case{first, 150, true}, Case{second, 150, false},
                          Case{first, 200, false}, Case{second, 200, true}, Case{other_commission, 150, false},
                          Case{other_script, 250, false}}) {
        EXPECT_EQ(registry.IsPayoutPolicyInForce(signer, c.policy, c.height), c.in_force)
            << int(c.policy.mode) << "@" << c.policy.activation_height << " at " << c.height;
    }
    EXPECT_FALSE(registry.IsPayoutPolicyInForce(TestKey(82), first, 150));
}

} // namespace
