// Every refusal of a chain option: the chain, the options and the exact
// message the construction throws.
#include <chainparams.h>

#include <test/chainparams/chainparams_test_util.h>

#include <gtest/gtest.h>

namespace {

// The first two of the 64 ones are overwritten with 79, so the key reads 0279 and then 62 ones: 66
// hex digits, or 33 bytes behind a compressed-key prefix. Some rows swap the 02 for 04, which
// announces a 65-byte key while 33 bytes are there, and so must fail as structurally invalid.
const std::string KEY = "02" + std::string(64, '1').replace(0, 2, "79");
// 64 hex digits, the length of a 32-byte hash. One row drops the first digit with substr(1) to get
// a text of 63 that must be refused.
const std::string HASH64(64, 'a');
// The shared end of the Korvane testnet messages about a pinned option. It begins with a space
// because the rows append it directly to the demanded value.
const std::string PIN_TAIL = " on this network; a different value forks this node off in silence. Remove it from the configuration, or use -chain=regtest / a custom chain to experiment.";

// One construction that must fail. Where a rule is reached only after others are met, the row sets
// those options too: the size limits under -pospubliccommittee need -con_pos, -posvrf and -posbls,
// or the row would end at one of the "requires" messages instead.
struct ErrorCase {
    std::string chain;
    std::vector<std::string> options;
    // The whole text, compared for equality, so a changed word or full stop in the option code has
    // to be changed here as well.
    std::string message;
};

// The two Korvane networks treat consensus options differently. The korvane chain refuses them
// even at a value the test network demands, such as -posunbonding=43200 or
// -con_max_block_sig_size=32000. The test chain accepts exactly the pinned value and refuses
// others. Its -poscheckpointscan is a lower bound instead: 99 fails, while 100 and 500 pass. Both
// refuse -poscheckpoint and the fault injection options listed for them.
std::vector<ErrorCase> Cases()
{
    // Begins with a space because it follows the closing parenthesis around the rejected text. The
    // rows that use it fix the range of a height: -1, an empty height and 2147483647, the largest
    // 32-bit signed integer, are refused, while 0 is accepted in the second test. Names are
    // case-sensitive, so Segwit is unknown.
    const std::string tah = " for -testactivationheight=name@height.";
    // Several numbers sit just past 32 bits. 4294967424 is 2^32 + 128, so cutting it to 32 bits
    // would give 128, a plausible period or threshold; the refusal shows that the range is checked
    // before any narrowing. In the same way 4294967296 would become 0. The genesis stake of
    // 9223372036854775807 is the largest signed 64-bit value, so one more free coin would overflow
    // the total.
    std::vector<ErrorCase> cases{
        // Activation overrides.
        {"regtest", {"-testactivationheight=segwit"}, "Invalid format (segwit)" + tah},
        {"regtest", {"-testactivationheight=segwit@-1"}, "Invalid height value (segwit@-1)" + tah},
        {"regtest", {"-testactivationheight=segwit@2147483647"}, "Invalid height value (segwit@2147483647)" + tah},
        {"regtest", {"-testactivationheight=segwit@"}, "Invalid height value (segwit@)" + tah},
        {"regtest", {"-testactivationheight=Segwit@5"}, "Invalid name (Segwit@5)" + tah},
        {"regtest", {"-vbparams=taproot:1"}, "Version bits parameters malformed, expecting deployment:start:end[:min_activation_height]"},
        {"regtest", {"-vbparams=taproot:1:2:3:4"}, "Version bits parameters malformed, expecting deployment:start:end[:min_activation_height]"},
        {"regtest", {"-vbparams=taproot:x:2"}, "Invalid nStartTime (x)"},
        {"regtest", {"-vbparams=taproot:1:y"}, "Invalid nTimeout (y)"},
        {"regtest", {"-vbparams=taproot:1:2:z"}, "Invalid min_activation_height (z)"},
        {"regtest", {"-vbparams=nosuch:1:2"}, "Invalid deployment (nosuch)"},
        {"mychain", {"-evbparams=taproot:1::"}, "QuillonVersion bits parameters malformed, expecting deployment:start:end:period:threshold"},
        {"mychain", {"-evbparams=taproot:q:::"}, "Invalid nStartTime (q)"},
        {"mychain", {"-evbparams=taproot::q::"}, "Invalid nTimeout (q)"},
        {"mychain", {"-evbparams=taproot:::q:"}, "Invalid nPeriod (q)"},
        {"mychain", {"-evbparams=taproot::::q"}, "Invalid nThreshold (q)"},
        {"mychain", {"-evbparams=taproot:::4294967424:"}, "Invalid nPeriod (4294967424)"},
        {"mychain", {"-evbparams=taproot:::0:"}, "Invalid nPeriod (0)"},
        {"mychain", {"-evbparams=taproot::::4294967424"}, "Invalid nThreshold (4294967424)"},
        {"mychain", {"-evbparams=nosuch:1:2:3:4"}, "Invalid deployment (nosuch)"},
        {"mychain", {"-evbparams=taproot:1:2::", "-evbparams=taproot:x:2::"}, "Invalid nStartTime (x)"},
        {"rerarevi1vide", {"-evbparams=taproot:::0:"}, "Invalid nPeriod (0)"},
        // Parent networks.
        {"signet", {"-signetchallenge=51", "-signetchallenge=52"}, "SigNetParams: -signetchallenge cannot be multiple values."},
        // Korvane network.
        {"korvane", {"-posunbonding=43200"}, "-posunbonding is a consensus rule of the Korvane network and cannot be overridden; remove it from the configuration"},
        {"korvane", {"-posbls=1", "-con_max_block_sig_size=1"}, "-posbls is a consensus rule of the Korvane network and cannot be overridden; remove it from the configuration"},
        {"korvane", {"-con_max_block_sig_size=32000"}, "-con_max_block_sig_size is a consensus rule of the Korvane network and cannot be overridden; remove it from the configuration"},
        {"korvane", {"-posdebugroundskewms=5"}, "-posdebugroundskewms is a test-only fault injection and is refused on the Korvane network"},
        {"korvane", {"-poscheckpoint=1:" + HASH64}, "-poscheckpoint is only available on custom chains; on the Korvane network the long-range defense is the parent-chain checkpoints"},
        // Korvane test network.
        {"test", {"-posunbonding=10"}, "-posunbonding is a consensus rule of the Korvane testnet and must be 43200" + PIN_TAIL},
        {"test", {"-posbls=0"}, "-posbls is a consensus rule of the Korvane testnet and must be 1" + PIN_TAIL},
        {"test", {"-poscommitteesize=10"}, "-poscommitteesize is a consensus rule of the Korvane testnet and must be 250" + PIN_TAIL},
        {"test", {"-posescapestallmtpgap=1"}, "-posescapestallmtpgap is a consensus rule of the Korvane testnet and must be 600" + PIN_TAIL},
        {"test", {"-poscheckpointscan=99"}, "-poscheckpointscan cannot be lowered below 100 on the Korvane testnet: a narrower scan can miss the checkpoint that holds the finality floor and accept forks the network refuses."},
        {"test", {"-con_max_block_sig_size=200"}, "-con_max_block_sig_size is a consensus rule of the Korvane testnet and must be 32000" + PIN_TAIL},
        {"test", {"-posbyzantineinvalid=1"}, "-posbyzantineinvalid is a test-only fault injection and is refused on the Korvane testnet"},
        {"test", {"-poscheckpoint=1:" + HASH64}, "-poscheckpoint is only available on custom chains; on the Korvane testnet the long-range defense is the parent-chain checkpoints"},
        // Custom chains.
        {"mychain", {"-con_coinbase_maturity=-1"}, "-con_coinbase_maturity and -con_coinbase_maturity_height must be non-negative"},
        {"mychain", {"-con_coinbase_maturity=100", "-con_coinbase_maturity_height=0"}, "-con_coinbase_maturity_height must be at least 1 when -con_coinbase_maturity is set (1 applies it from the first block)"},
        {"mychain", {"-con_npowtargetspacing=0"}, "-con_npowtargetspacing must be a positive number of seconds"},
        {"mychain", {"-con_npowtargettimespan=599"}, "-con_npowtargettimespan must be at least -con_npowtargetspacing"},
        {"mychain", {"-con_nminerconfirmationwindow=0"}, "-con_nminerconfirmationwindow must be positive"},
        {"mychain", {"-con_nminerconfirmationwindow=4294967296"}, "-con_nminerconfirmationwindow must be positive"},
        {"mychain", {"-dynamic_epoch_length=0"}, "-dynamic_epoch_length must be positive"},
        {"mychain", {"-extpubkeyprefix=0435"}, "-extpubkeyprefix must be hex string of length 8"},
        {"mychain", {"-extprvkeyprefix=0435839x"}, "-extprvkeyprefix must be hex string of length 8"},
        {"mychain", {"-pchmessagestart=5319F20E00"}, "-pchmessagestart must be hex string of length 8"},
        {"mychain", {"-con_maxblockweight=4000001"}, "-con_maxblockweight must be between 0 and 4000000"},
        {"mychain", {"-con_maxblockweight=-1"}, "-con_maxblockweight must be between 0 and 4000000"},
        {"mychain", {"-con_utxo_recovery_retire=abc"}, "-con_utxo_recovery_retire must be <txid>:<vout>"},
        {"mychain", {"-con_utxo_recovery_retire=" + HASH64.substr(1) + ":0"}, "-con_utxo_recovery_retire must be <64-hex-char txid>:<vout>"},
        {"mychain", {"-con_utxo_recovery_retire=" + HASH64 + ":-1"}, "-con_utxo_recovery_retire must be <64-hex-char txid>:<vout>"},
        {"mychain", {"-con_utxo_recovery_create=" + HASH64 + "::51"}, "-con_utxo_recovery_create must be <64-hex-char asset>:<atoms>:<spkhex>"},
        {"mychain", {"-con_utxo_recovery_create=" + HASH64 + ":1:51:00"}, "-con_utxo_recovery_create must be <64-hex-char asset>:<atoms>:<spkhex>"},
        {"mychain", {"-con_utxo_recovery_create=" + HASH64 + ":1:5"}, "-con_utxo_recovery_create must be <64-hex-char asset>:<atoms>:<spkhex>"},
        {"mychain", {"-con_utxo_recovery_create=" + HASH64 + ":-1:51"}, "-con_utxo_recovery_create must be <64-hex-char asset>:<atoms>:<spkhex>"},
        {"mychain", {"-con_utxo_recovery_create=" + HASH64 + ":40000000000000001:51"}, "-con_utxo_recovery_create must be <64-hex-char asset>:<atoms>:<spkhex>"},
        {"mychain", {"-con_has_parent_chain=0"}, "-con_has_parent_chain and -parentgenesisblockhash disagree: a parent chain needs a non-zero -parentgenesisblockhash, and no parent chain needs it to be zero"},
        {"mychain", {"-con_genesis_style=dynamic"}, "Invalid -genesis_style (dynamic)"},
        {"mychain", {"-con_genesis_style=Quillon"}, "Invalid -genesis_style (Quillon)"},
        // Proof of stake on custom chains.
        {"mychain", {"-posaggcommittee=1"}, "-posaggcommittee requires -posvrf"},
        {"mychain", {"-posbls=1"}, "-posbls requires -posvrf"},
        {"mychain", {"-posvrf=1"}, "-posvrf requires -con_pos"},
        {"mychain", {"-con_pos=1", "-posvrf=1", "-pospubliccommittee=1"}, "-pospubliccommittee requires -posbls"},
        {"mychain", {"-possplitepoch=0"}, "-possplitepoch must be between 1 and 1000000"},
        {"mychain", {"-posunbonddepth=1000001"}, "-posunbonddepth must be between 1 and 1000000"},
        {"mychain", {"-posblockspacing=86401"}, "-posblockspacing must be between 0 and 86400"},
        {"mychain", {"-con_pos=1", "-posvrf=1", "-posbls=1", "-pospubliccommittee=1", "-poscommitteesize=1001"}, "-poscommitteesize must be between 1 and 1000 under -pospubliccommittee"},
        {"mychain", {"-con_pos=1", "-posvrf=1", "-posbls=1", "-pospubliccommittee=1", "-poscommitteesize=500"}, "-poscommitteesize must be between 1 and 100"},
        {"mychain", {"-con_pos=1", "-poscommitteesize=17"}, "-poscommitteesize must be between 1 and 16"},
        {"mychain", {"-con_pos=1", "-posslotinterval=0"}, "-posslotinterval must be between 1 and 86400 seconds"},
        {"mychain", {"-con_pos=1", "-posunbonding=4294967296"}, "-posunbonding must be a positive number of blocks"},
        {"mychain", {"-con_pos=1", "-posminstake=-1"}, "-posminstake must be non-negative (policy-asset atoms; 0 disables the floor)"},
        {"mychain", {"-con_pos=1", "-staker=" + KEY + ":0"}, "Invalid -staker: staker weight '0' must be a positive integer"},
        {"mychain", {"-con_pos=1", "-staker=" + KEY + ":5:"}, "Invalid -staker: staker spec '" + KEY + ":5:' must be <pubkeyhex>:<weight> or <pubkeyhex>:<weight>:<blspubkeyhex>:<pophex>"},
        {"mychain", {"-con_pos=1", "-staker=" + KEY + ":5::"}, "Invalid -staker: staker BLS registration for '" + KEY + "' is not valid hex"},
        {"mychain", {"-con_pos=1", "-staker=zz:5"}, "Invalid -staker: staker pubkey 'zz' is not valid hex"},
        {"mychain", {"-con_pos=1", "-staker=04" + KEY.substr(2) + ":5"}, "Invalid -staker: staker pubkey '04" + KEY.substr(2) + "' is not a structurally valid public key"},
        {"mychain", {"-con_pos=1", "-staker=" + KEY + ":5:" + std::string(94, 'a') + ":" + std::string(192, 'b')}, "Invalid -staker: staker BLS key/pop for '" + KEY + "' have wrong sizes (want 48/96 bytes)"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":5"}, "-con_genesis_stake must be <pubkeyhex>:<atoms>:<csv>"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=xy:5:10"}, "-con_genesis_stake: pubkey must be hex"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=04" + KEY.substr(2) + ":5:10"}, "-con_genesis_stake: invalid pubkey"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":0:10"}, "-con_genesis_stake: amount must be a positive integer (atoms)"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":5:6:10"}, "-con_genesis_stake: amount must be a positive integer (atoms)"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":5:0"}, "-con_genesis_stake: csv must be a positive 32-bit sequence value"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":5:4294967296"}, "-con_genesis_stake: csv must be a positive 32-bit sequence value"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":5:10", "-initialfreecoins=-1"}, "-initialfreecoins must be non-negative beside -con_genesis_stake, and the genesis issuance must fit in 64 bits"},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":9223372036854775807:10", "-initialfreecoins=1"}, "-initialfreecoins must be non-negative beside -con_genesis_stake, and the genesis issuance must fit in 64 bits"},
        {"mychain", {"-con_pos=1", "-poscheckpoint=5"}, "Invalid -poscheckpoint '5': expected <height>:<blockhash>"},
        {"mychain", {"-con_pos=1", "-poscheckpoint=x:" + HASH64}, "Invalid -poscheckpoint 'x:" + HASH64 + "': expected <height>:<blockhash>"},
        {"mychain", {"-con_pos=1", "-poscheckpoint=5:abc"}, "Invalid -poscheckpoint '5:abc': block hash must be 64 hex chars"},
        {"mychain", {"-con_pos=1", "-poscheckpoint=-5:" + HASH64}, "Invalid -poscheckpoint '-5:" + HASH64 + "': checkpoint height must be non-negative"},
        {"mychain", {"-con_pos=1", "-poscheckpoint=5:" + HASH64, "-poscheckpoint=5:" + std::string(64, 'b')}, "Invalid -poscheckpoint '5:" + std::string(64, 'b') + "': conflicting checkpoint at height 5"},
        // Marlith test variant.
        {"rerarevi1vide", {"-extpubkeyprefix=043587"}, "-extpubkeyprefix must be hex string of length 8"},
        {"rerarevi1vide", {"-extprvkeyprefix=0435839"}, "-extprvkeyprefix must be hex string of length 8"},
        {"rerarevi1vide", {"-pchmessagestart=ABCDEF"}, "-pchmessagestart must be hex string of length 8"},
        {"rerarevi1vide", {"-con_quillonmode=0"}, "-con_quillonmode cannot be 0 on rerarevi1vide: the chain uses the confidential-asset transaction format"},
        {"redoredarevuza", {"-con_genesis_style=x"}, "Invalid -genesis_style (x)"},
    };
    // The rows also pin how texts are split. -vbparams takes three or four fields, -evbparams
    // exactly five, of which some may be empty. A -staker has two or four, so a lone trailing
    // colon makes a wrong count of three, while two colons reach the hex check with empty texts.
    // For -con_genesis_stake=KEY:5:6:10 the complaint is about the amount: the key ends at the
    // first colon, the csv starts after the last, and 5:6 is left between them.
    return cases;
}

// Adds nothing to the base. TEST_F uses the class name as the suite name, so these tests run and
// filter under their own.
class OptionErrorsTest : public ChainParamsTest
{
};

// Some rows depend on the order of the checks. With both -posbls and -con_max_block_sig_size set
// on korvane, the message names -posbls. Under -pospubliccommittee on a custom chain, a committee
// of 1001 breaks the limit of 1000, while 500 passes that one and then fails the limit of 100. A
// second -evbparams for the same deployment is still parsed although the first one wins, so its
// bad start time is reported. Reordering checks in the option code can therefore break a row.
TEST_F(OptionErrorsTest, EachBadOptionIsRefusedWithItsMessage)
{
    // The loop keeps the returned vector alive until it ends, so the reference into it stays
    // valid.
    for (const ErrorCase& c : Cases()) {
        std::string joined;
        for (const std::string& option : c.options) joined += option + " ";
        // All rows share one EXPECT line, so without this trace a failure would not tell which
        // chain and options caused it.
        SCOPED_TRACE(c.chain + " " + joined);
        // EXPECT rather than ASSERT, so a wrong message does not hide the rows after it. A chain
        // that builds without complaint yields an empty text and fails here too, since no row
        // expects one.
        EXPECT_EQ(BuildError(c.chain, c.options), c.message);
    }
}

// Guards against checks that are too strict. Many entries sit right beside a refused one: a
// -poscheckpoint repeated with the same hash is fine where a different hash at that height
// conflicts, and a committee of 17 passes with -posvrf and -posbls where -con_pos alone stops at
// 16.
TEST_F(OptionErrorsTest, AcceptedNeighboursOfTheRefusals)
{
    // Acceptance does not mean that a value takes effect: the dynafed override and the second
    // taproot override are read and then ignored. The recovery row shows that a leading plus sign
    // is allowed in the output index and in the atoms, and that the two recovery options are given
    // together with a height.
    const std::vector<std::pair<std::string, std::vector<std::string>>> accepted{
        {"regtest", {"-testactivationheight=segwit@0"}},
        {"test", {"-posunbonding=43200"}},
        {"test", {"-poscheckpointscan=100"}},
        {"test", {"-poscheckpointscan=500"}},
        {"test", {"-con_max_block_sig_size=32000"}},
        {"test", {"-posbls=1", "-pospubliccommittee=1", "-poscommitteesize=250"}},
        {"mychain", {"-evbparams=dynafed:::144:108"}},
        {"mychain", {"-evbparams=taproot:1:::", "-evbparams=taproot:5:::"}},
        {"mychain", {"-con_pos=1", "-poscheckpoint=5:" + HASH64, "-poscheckpoint=5:" + HASH64}},
        {"mychain", {"-con_pos=1", "-posvrf=1", "-posbls=1", "-poscommitteesize=17"}},
        {"mychain", {"-con_pos=1", "-con_genesis_stake=" + KEY + ":5:10", "-initialfreecoins=7"}},
        {"mychain", {"-con_utxo_recovery_height=5", "-con_utxo_recovery_retire=" + HASH64 + ":+3",
                     "-con_utxo_recovery_create=" + HASH64 + ":+100:0014" + std::string(40, '0')}},
        {"rerarevi1vide", {"-pchmessagestart=abcdef01"}},
    };
    for (const auto& [chain, options] : accepted) {
        // Reads the first option without a check, so a row added to this list needs at least one.
        SCOPED_TRACE(chain + " " + options[0]);
        // An empty text means that the chain was built. If it was refused, the failure prints the
        // message, which names the rule that has become too strict.
        EXPECT_EQ(BuildError(chain, options), "");
    }
}

} // namespace
