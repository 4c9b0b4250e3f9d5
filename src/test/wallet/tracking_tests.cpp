// Storing wallet transactions without a node: a new record with its order
// position, spends and disk record; the same transaction again (signalled,
// not written); a copy with witness data; the update callback; a refused
// write (no signal, no command); a stored state of the same kind that
// disagrees with the offered one; which transactions concern a wallet and
// which of its addresses enter the address book.
#include <test/util/log_capture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/notify_runner.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// A file that does not exist yet gives an empty list, since the stream fails to open and the first
// getline ends the loop. NotifyLines relies on this when it polls before the first command has
// created the file.
std::vector<std::string> ReadLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/** The "AddToWallet" line of txid, from the txid on, without the line end. */
std::vector<std::string> AddLines(const LogCapture& log, const uint256& txid)
{
    std::vector<std::string> out;
    const std::string marker = "AddToWallet " + txid.ToString();
    for (std::string line : log.Lines()) {
        const size_t at = line.find(marker);
        // A colon after the txid marks another message about the same transaction, such as
        // "AddToWallet <txid>: stored state ...", which is not an add line. The search starts at
        // the marker, so colons in a prefix before it, as in a time of day, do not count.
        if (at == std::string::npos || line.find(':', at) != std::string::npos) continue;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        // Cutting at the marker drops whatever precedes it, so tests can compare whole strings.
        // Spaces at the end are kept and matter to the callers.
        out.push_back(line.substr(at));
    }
    return out;
}

// Gives each test a fresh wallet over a failing store and three ways to watch an add: the write
// counter in m_db->plan, the signals collected in m_changes, and the lines the notify command
// appends to a file. Commands finish in their own time, so the file is read through NotifyLines,
// which waits.
class TrackingTest : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_tracking"};
    fs::path m_notify_file;
    std::shared_ptr<CWallet> m_wallet;
    // Borrowed from m_wallet, which owns the store; not to be used once the wallet is gone.
    FailingDatabase* m_db{nullptr};
    std::vector<std::pair<uint256, ChangeType>> m_changes;

    void SetUp() override
    {
        m_notify_file = m_dir / "notify";
        // Each command appends one line with >>, so the number of lines is the number of commands
        // run. The quotes keep a path with spaces in one piece for the shell.
        g_args.ForceSetArg("-walletnotify", "echo %s %s %b %h >> '" + m_notify_file.string() + "'");
        m_wallet = MakeDescriptorWallet(nullptr, m_dir.path(), "w", /*failing=*/true);
        ASSERT_TRUE(m_wallet);
        // The cast is unchecked and holds only because the wallet was made with failing set to
        // true.
        m_db = static_cast<FailingDatabase*>(&m_wallet->GetDatabase());
        // Connected after the wallet is made, so m_changes starts empty in each test. The callback
        // captures this, and m_changes would be destroyed before m_wallet; the reset in TearDown
        // drops the fixture's hold on the wallet while the vector still exists.
        m_wallet->NotifyTransactionChanged.connect([this](const uint256& txid, ChangeType ct) { m_changes.emplace_back(txid, ct); });
    }
    void TearDown() override
    {
        // Commands still queued or running write into m_dir, which is removed when the fixture is
        // destroyed after this method. Waiting here keeps them from outliving their directory.
        EXPECT_TRUE(WaitUntil([] {
            const WalletNotifyStatus s = GetWalletNotifyStatus();
            return s.queued == 0 && s.running == 0;
        }));
        // g_args is shared by the whole process: a setting left behind would make wallets of later
        // tests run this command too.
        g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("walletnotify"); });
        m_wallet.reset();
    }

    /** The notify file's lines once count commands have finished. */
    std::vector<std::string> NotifyLines(size_t count)
    {
        // Waits for at least count lines but returns all of them, so a caller comparing the exact
        // list also notices a command too many that has finished by then.
        EXPECT_TRUE(WaitUntil([&] { return ReadLines(m_notify_file).size() >= count; }));
        return ReadLines(m_notify_file);
    }

    CTransaction Paying(const CScript& script, bool witness = false)
    {
        CMutableTransaction mtx(MakeTx({OutsideOutpoint()}, {{script, 1 * COIN, Params().GetConsensus().pegged_asset}}));
        if (witness) {
            // The witness holds one entry per input, and this transaction has a single input. The
            // stack content is arbitrary; it only has to make the witness non-null.
            mtx.witness.vtxinwit.resize(1);
            mtx.witness.vtxinwit[0].scriptWitness.stack.push_back({1, 2, 3});
        }
        return CTransaction(mtx);
    }

    // Looks in the store beneath the failing wrapper, so it tells what really reached the store
    // and not what mapWallet holds in memory.
    bool OnDisk(const uint256& txid) { return ReadAllRecords(m_db->Inner()).count(Serialized(std::make_pair(std::string("tx"), txid))) > 0; }
};

} // namespace

TEST_F(TrackingTest, NewRecordIsIndexedWrittenSignalledAndAnnounced)
{
    const CTransaction tx = Paying(NewScript(*m_wallet));
    const LogCapture log;
    // Read before the add, which takes this position for the record and moves the counter on by
    // one.
    const int64_t position = m_wallet->m_order_pos_next;
    CWalletTx* wtx = m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInMempool{});
    ASSERT_TRUE(wtx);
    EXPECT_EQ(wtx->nOrderPos, position);
    EXPECT_EQ(m_wallet->m_order_pos_next, position + 1);
    // The record keeps an iterator to its entry in the ordered index; the entry must point back to
    // the same record.
    EXPECT_EQ(wtx->m_it_wtxOrdered->second, wtx);
    EXPECT_GT(wtx->nTimeReceived, 0u);
    EXPECT_EQ(wtx->nTimeSmart, wtx->nTimeReceived);
    EXPECT_EQ(m_wallet->m_tx_spends.count(tx.vin[0].prevout), 1u);
    EXPECT_TRUE(OnDisk(tx.GetHash()));
    // After the txid come two spaces and then the outcome: "new", "update", or nothing when the
    // record was left as it was.
    EXPECT_EQ(AddLines(log, tx.GetHash()), std::vector<std::string>{"AddToWallet " + tx.GetHash().ToString() + "  new"});
    EXPECT_EQ(m_changes, (std::vector<std::pair<uint256, ChangeType>>{{tx.GetHash(), CT_NEW}}));
    const std::string txid = tx.GetHash().GetHex();
    // The format names %s twice, hence the txid twice. A transaction without a block gives
    // "unconfirmed" for %b and -1 for %h.
    EXPECT_EQ(NotifyLines(1), std::vector<std::string>{txid + " " + txid + " unconfirmed -1"});
}

TEST_F(TrackingTest, SameTransactionAgainIsSignalledButNotWritten)
{
    const CTransaction tx = Paying(NewScript(*m_wallet));
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInMempool{}));
    // Taken after the first add, so the comparisons below measure only what later adds write.
    const int writes = m_db->plan.writes;
    const LogCapture log;
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInMempool{}));
    EXPECT_EQ(m_db->plan.writes, writes) << "nothing changed: nothing written";
    // Nothing follows the two spaces, because the add neither created nor changed the record.
    EXPECT_EQ(AddLines(log, tx.GetHash()), std::vector<std::string>{"AddToWallet " + tx.GetHash().ToString() + "  "});
    ASSERT_EQ(m_changes.size(), 2u);
    EXPECT_EQ(m_changes[1].second, CT_UPDATED);
    EXPECT_EQ(NotifyLines(2).size(), 2u) << "the command runs for every add";

    // Another kind of state is stored and written.
    const LogCapture log2;
    CWalletTx* wtx = m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInactive{true});
    ASSERT_TRUE(wtx);
    EXPECT_TRUE(wtx->isAbandoned());
    // One write, where a new record takes two: the record keeps its order position, so the order
    // counter is not written again.
    EXPECT_EQ(m_db->plan.writes, writes + 1);
    EXPECT_EQ(AddLines(log2, tx.GetHash()), std::vector<std::string>{"AddToWallet " + tx.GetHash().ToString() + "  update"});
}

TEST_F(TrackingTest, CopyWithWitnessReplacesTheStrippedOne)
{
    const CTransaction witnessed = Paying(NewScript(*m_wallet), /*witness=*/true);
    CMutableTransaction stripped_m(witnessed);
    // The txid does not cover the witness, so both copies share one hash and meet in the same
    // mapWallet record. Without that the second add would create a new record instead of replacing
    // the stored copy.
    stripped_m.witness.SetNull();
    const CTransaction stripped(stripped_m);
    ASSERT_EQ(stripped.GetHash(), witnessed.GetHash());

    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(stripped), TxStateInMempool{}));
    const int writes = m_db->plan.writes;
    const LogCapture log;
    CWalletTx* wtx = m_wallet->AddToWallet(MakeTransactionRef(witnessed), TxStateInMempool{});
    ASSERT_TRUE(wtx);
    EXPECT_FALSE(wtx->tx->witness.IsNull());
    // The state is the same in both adds, so this one write comes from the witness alone.
    EXPECT_EQ(m_db->plan.writes, writes + 1);
    EXPECT_EQ(AddLines(log, witnessed.GetHash()), std::vector<std::string>{"AddToWallet " + witnessed.GetHash().ToString() + "  update"});

    // The stripped copy never replaces the witnessed one.
    wtx = m_wallet->AddToWallet(MakeTransactionRef(stripped), TxStateInMempool{});
    EXPECT_FALSE(wtx->tx->witness.IsNull());
    EXPECT_EQ(m_db->plan.writes, writes + 1);
}

TEST_F(TrackingTest, UpdateCallbackSeesNewAndKnownRecords)
{
    const CTransaction tx = Paying(NewScript(*m_wallet));
    std::vector<bool> seen;
    // Returning true reports the record as changed, which forces a write even when transaction and
    // state are the same as before. new_tx is true only for the add that creates the record.
    const auto mark = [&](CWalletTx& wtx, bool new_tx) {
        seen.push_back(new_tx);
        // The text counts the calls, "c1" and then "c2", so the final value shows that the second
        // call worked on the stored record.
        wtx.mapValue["comment"] = "c" + std::to_string(seen.size());
        return true;
    };
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInMempool{}, mark));
    const int writes = m_db->plan.writes;
    const LogCapture log;
    CWalletTx* wtx = m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInMempool{}, mark);
    ASSERT_TRUE(wtx);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(wtx->mapValue["comment"], "c2");
    EXPECT_EQ(m_db->plan.writes, writes + 1) << "a changed record is written";
    EXPECT_EQ(AddLines(log, tx.GetHash()), std::vector<std::string>{"AddToWallet " + tx.GetHash().ToString() + "  update"});
}

TEST_F(TrackingTest, RefusedWritesReturnNullWithoutSignalOrCommand)
{
    // The record write refused: the record stays in memory, nothing else.
    const CTransaction tx = Paying(NewScript(*m_wallet));
    // Set after Paying, so that writes made for the new address are already counted. With 5 writes
    // so far the 7th is refused: the counter passes as the 6th, the record fails as the 7th.
    m_db->plan.fail_write_at = m_db->plan.writes + 2; // the order counter, then the record
    EXPECT_EQ(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInMempool{}), nullptr);
    // The record entered the map before its write was tried and is not taken out again, so a null
    // return does not mean the wallet does not know the transaction.
    EXPECT_EQ(m_wallet->mapWallet.count(tx.GetHash()), 1u);
    EXPECT_FALSE(OnDisk(tx.GetHash()));
    EXPECT_TRUE(m_changes.empty());

    // The order counter refused: no record at all (its position could be
    // handed out again after a restart).
    const CTransaction tx2 = Paying(NewScript(*m_wallet));
    const int64_t position = m_wallet->m_order_pos_next;
    // The very next write is the order counter, which comes before the record, so a refusal here
    // stops the add before anything enters mapWallet.
    m_db->plan.fail_write_at = m_db->plan.writes + 1;
    EXPECT_EQ(m_wallet->AddToWallet(MakeTransactionRef(tx2), TxStateInMempool{}), nullptr);
    EXPECT_EQ(m_wallet->mapWallet.count(tx2.GetHash()), 0u);
    // The counter in memory must stay at the old value too, to agree with the one on disk.
    EXPECT_EQ(m_wallet->m_order_pos_next, position);
    EXPECT_TRUE(m_changes.empty());

    // No command ran for either: a later successful add is the only line.
    m_db->plan.fail_write_at = 0;
    const CTransaction tx3 = Paying(NewScript(*m_wallet));
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(tx3), TxStateInMempool{}));
    const std::string txid = tx3.GetHash().GetHex();
    // Compared as a whole list: a line from either refused add would stand before this one and
    // break the match.
    EXPECT_EQ(NotifyLines(1), std::vector<std::string>{txid + " " + txid + " unconfirmed -1"});
}

TEST_F(TrackingTest, DisagreeingStateOfTheSameKindIsReplacedAndLogged)
{
    const CTransaction tx = Paying(NewScript(*m_wallet));
    const uint256 block_a = GetRandHash();
    const uint256 block_b = GetRandHash();
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateInactive{}));
    // Going from inactive to unrecognized is a change of kind. Only the next add offers the same
    // kind with other contents, block_b and 9 against block_a and 7, which is the case that gets
    // logged.
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateUnrecognized(block_a, 7)));
    const int writes = m_db->plan.writes;
    const LogCapture log;
    CWalletTx* wtx = m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateUnrecognized(block_b, 9));
    ASSERT_TRUE(wtx);
    EXPECT_EQ(TxStateSerializedBlockHash(wtx->m_state), block_b);
    EXPECT_EQ(TxStateSerializedIndex(wtx->m_state), 9);
    // The disagreement does not block the update: the offered state wins and is saved with one
    // write.
    EXPECT_EQ(m_db->plan.writes, writes + 1);
    // Checked with Has because AddLines skips this message for the colon after the txid.
    EXPECT_TRUE(log.Has("AddToWallet " + tx.GetHash().ToString() + ": stored state (block " + block_a.ToString() +
                        ", index 7) differs from the offered one (block " + block_b.ToString() + ", index 9)"));
}

TEST_F(TrackingTest, RelevanceAndReceivingAddresses)
{
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    // Foreign: not stored.
    const CTransaction foreign = Paying(ForeignScript());
    EXPECT_FALSE(m_wallet->AddIfRelevant(MakeTransactionRef(foreign), TxStateInMempool{}, true, false));
    EXPECT_EQ(m_wallet->mapWallet.count(foreign.GetHash()), 0u);

    // A receiving address missing from the book gets an entry; change never.
    // Addresses of the pool not handed out yet (a sender learned them from
    // a restored backup, say).
    const auto unused = [&](bool internal) {
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(m_wallet->GetScriptPubKeyMan(OutputType::BECH32, internal));
        const WalletDescriptor desc = spkm->GetWalletDescriptor();
        std::vector<CScript> scripts;
        FlatSigningProvider keys;
        // Expands two past the next index, so with next_index 0 it takes index 2, without handing
        // the address out. The index must lie within the cached pool, or the expansion fails.
        EXPECT_TRUE(desc.descriptor->ExpandFromCache(uint32_t(desc.next_index + 2), desc.cache, scripts, keys));
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(scripts.at(0), dest));
        return dest;
    };
    const CTxDestination receive = unused(false);
    const CTxDestination change = unused(true);
    // Makes sure the entry found later was created by AddIfRelevant and was not there from the
    // start.
    ASSERT_FALSE(m_wallet->FindAddressBookEntry(receive));
    CMutableTransaction both(Paying(GetScriptForDestination(receive)));
    // One transaction pays both addresses, so a single add shows the receiving one entering the
    // book and the change one staying out.
    both.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(COIN), GetScriptForDestination(change));
    const SharedTransaction tx = MakeTransactionRef(CTransaction(both));
    EXPECT_TRUE(m_wallet->AddIfRelevant(tx, TxStateInMempool{}, true, false));
    const CAddressBookData* entry = m_wallet->FindAddressBookEntry(receive);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetLabel(), "");
    EXPECT_EQ(entry->purpose, "receive");
    EXPECT_FALSE(m_wallet->FindAddressBookEntry(change));

    // Known and no update allowed (a rescan without update): left alone.
    const int writes = m_db->plan.writes;
    // The third argument permits updates of known transactions. With false the offered abandoned
    // state is dropped: the call returns false, the record still counts as in the mempool, and
    // nothing is written.
    EXPECT_FALSE(m_wallet->AddIfRelevant(tx, TxStateInactive{true}, false, false));
    EXPECT_TRUE(m_wallet->mapWallet.at(tx->GetHash()).InMempool());
    EXPECT_EQ(m_db->plan.writes, writes);
    // Allowed: updated.
    EXPECT_TRUE(m_wallet->AddIfRelevant(tx, TxStateInactive{true}, true, false));
    EXPECT_TRUE(m_wallet->mapWallet.at(tx->GetHash()).isAbandoned());
}
