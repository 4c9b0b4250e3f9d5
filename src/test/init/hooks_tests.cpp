// What start-up installs before anything is checked, and the event bus's
// refusal to run outside its attached window.
#include <init.h>

#include <key.h>
#include <pubkey.h>
#include <pos/staking_script.h>
#include <script/script.h>
#include <util/check.h>
#include <validation_scripts.h>
#include <validationinterface.h>

#include <test/util/process_state.h>

#include <gtest/gtest.h>

namespace {

TEST(ValidationHooksTest, StakeRecordSpendsAreRecognisedOnceInstalled)
{
    const StakeRecordHooks before = g_stake_record_hooks;
    InstallValidationHooks();
    ASSERT_NE(g_stake_record_hooks.is_stake_record_script, nullptr);
    ECC_Start();
    {
        ECCVerifyHandle verify;
        CKey key;
        key.MakeNewKey(true);
        EXPECT_TRUE(g_stake_record_hooks.is_stake_record_script(MakeStakingScript(key.GetPubKey(), 10)));
        EXPECT_FALSE(g_stake_record_hooks.is_stake_record_script(CScript() << OP_TRUE));
    }
    ECC_Stop();
    g_stake_record_hooks = before;
}

TEST(ValidationBusTest, EventsWithoutAnAttachedBusAreAnInternalCheck)
{
    CMainSignals& signals = MainSignalsInstance();
    EXPECT_THROW(signals.UpdatedBlockTip(nullptr, nullptr, false), NonFatalCheckError);
    EXPECT_THROW(RunInValidationQueue([] {}), NonFatalCheckError);
    EXPECT_THROW(RegisterValidationInterface(nullptr), NonFatalCheckError);
    // Removing from a detached bus is harmless.
    RemoveAllValidationListeners();
}

} // namespace
