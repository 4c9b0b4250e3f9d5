// The result codes peers and RPC compare, and the fatal path's state.
#include <consensus/validation.h>
#include <shutdown.h>
#include <validation.h>

#include <gtest/gtest.h>

namespace {

// Pins the numbers behind the block and transaction result codes, then follows a validation state
// through its modes. The numbers are written out as literals, so inserting or reordering an
// enumerator fails here. The later tests show that an error outranks an invalid result, and that
// AbortNode both marks the state and requests shutdown.
TEST(ValidationResults, NumbersAreStable)
{
    struct Case { BlockValidationResult result; int value; };
    for (const auto& c : {Case{BlockValidationResult::BLOCK_RESULT_UNSET, 0}, Case{BlockValidationResult::BLOCK_CONSENSUS, 1},
                          Case{BlockValidationResult::BLOCK_TRY_LATER, 2}, Case{BlockValidationResult::BLOCK_CACHED_INVALID, 3},
                          Case{BlockValidationResult::BLOCK_INVALID_HEADER, 4}, Case{BlockValidationResult::BLOCK_MUTATED, 5},
                          Case{BlockValidationResult::BLOCK_MISSING_PREV, 6}, Case{BlockValidationResult::BLOCK_INVALID_PREV, 7},
                          Case{BlockValidationResult::BLOCK_TIME_FUTURE, 8}, Case{BlockValidationResult::BLOCK_CHECKPOINT, 9}}) {
        EXPECT_EQ(static_cast<int>(c.result), c.value);
    }
    // The values jump from 1 to 3; closing that gap would shift the eight entries after it.
    struct TxCase { TxValidationResult result; int value; };
    for (const auto& c : {TxCase{TxValidationResult::TX_RESULT_UNSET, 0}, TxCase{TxValidationResult::TX_CONSENSUS, 1},
                          TxCase{TxValidationResult::TX_INPUTS_NOT_STANDARD, 3}, TxCase{TxValidationResult::TX_NOT_STANDARD, 4},
                          TxCase{TxValidationResult::TX_MISSING_INPUTS, 5}, TxCase{TxValidationResult::TX_PREMATURE_SPEND, 6},
                          TxCase{TxValidationResult::TX_WITNESS_MUTATED, 7}, TxCase{TxValidationResult::TX_WITNESS_STRIPPED, 8},
                          TxCase{TxValidationResult::TX_CONFLICT, 9}, TxCase{TxValidationResult::TX_MEMPOOL_POLICY, 10}}) {
        EXPECT_EQ(static_cast<int>(c.result), c.value);
    }
}

TEST(ValidationResults, ModeTransitionsAndText)
{
    BlockValidationState state;
    EXPECT_EQ(state.ToString(), "Valid");
    state.Invalid(BlockValidationResult::BLOCK_TIME_FUTURE, "time-too-new");
    EXPECT_EQ(state.ToString(), "time-too-new"); // no trailing comma
    // An error raised after a rejection changes the mode but does not replace the reason already
    // recorded, so "disk" is not reported.
    state.Error("disk");
    EXPECT_TRUE(state.IsError());
    EXPECT_EQ(state.GetRejectReason(), "time-too-new"); // the invalid reason stays
    // On a state already in error, the call still overwrites the reason and debug text; only the
    // mode is kept.
    state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot", "hashMerkleRoot mismatch");
    EXPECT_TRUE(state.IsError()); // never downgraded
    EXPECT_EQ(state.ToString(), "bad-txnmrklroot, hashMerkleRoot mismatch");
}

TEST(ValidationResults, AbortNodeTurnsTheStateIntoAnError)
{
    BlockValidationState state;
    // The false result lets a caller return this call directly as its own failure.
    EXPECT_FALSE(AbortNode(state, "Failed to write block"));
    EXPECT_TRUE(state.IsError());
    // This state had no earlier reason, so the message becomes the reason, unlike "disk" in the
    // test above.
    EXPECT_EQ(state.GetRejectReason(), "Failed to write block");
    EXPECT_TRUE(ShutdownRequested());
    // The shutdown request is process-wide; withdrawing it keeps later tests in the same run from
    // seeing it.
    AbortShutdown();
}

} // namespace
