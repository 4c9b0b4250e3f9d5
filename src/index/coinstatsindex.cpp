// The coin statistics index (see coinstatsindex.h).
#include <index/coinstatsindex.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <index/height_records.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/chainmode.h>
#include <script/script.h>
#include <undo.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_recovery.h>

#include <optional>

// Keeps a running MuHash and running totals of the unspent output set and stores a snapshot of
// them for each block it indexes, so that the statistics of an older block can be read without
// scanning the coins. WriteBlock moves the running state one block forward and writes the snapshot
// under the block's height; Rewind moves it back with ReverseBlock, which undoes the same sums and
// compares the result with the parent's snapshot. The running hash itself is saved by
// CommitInternal, and Init checks it against the snapshot of the best block before the totals are
// loaded. Lookups read the database and not the running state.
std::unique_ptr<CoinStatsIndex> g_coin_stats_index;

namespace {

// The coin statistics of any block come from the index while one runs.
const bool g_lookup_installed = [] {
    // The global is read at call time, so the lookup can be installed before an index exists. An
    // empty optional means that no index runs, while false means that it runs but has no entry for
    // the block.
    node::SetCoinStatsIndexLookup([](const CBlockIndex* pindex, node::UtxoSetStats& stats) -> std::optional<bool> {
        if (!g_coin_stats_index) return std::nullopt;
        return g_coin_stats_index->LookUpStats(pindex, stats);
    });
    // The value carries nothing; the constant exists so that its initialiser runs the lambda
    // during static initialisation.
    return true;
}();

/** Outputs that never enter the set: OP_RETURN scripts, scripts above the
 *  script size limit, and in the confidential layout empty scripts. */
bool KeptOutOfSet(const CScript& script)
{
    // The test for an empty script has to come first, as script[0] needs a first byte.
    if (!script.empty() && script[0] == OP_RETURN) return true;
    if (script.size() > MAX_SCRIPT_SIZE) return true;
    return g_con_quillonmode && script.empty();
}

// Judged by the shape of the transaction, not by its position in the block: one input whose
// prevout is null.
bool IsCoinbase(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

// Totals wrap instead of overflowing: they only ever have to agree with
// the same sums taken again.
void Add(CAmount& total, CAmount amount) { total = CAmount(uint64_t(total) + uint64_t(amount)); }
// Unsigned arithmetic makes the wrap well defined, and negative values work as well: 5 less 8
// gives 2^64 - 3 unsigned, which is -3 as a CAmount.
void Sub(CAmount& total, CAmount amount) { total = CAmount(uint64_t(total) - uint64_t(amount)); }

// WriteBlock compares this hash and the next one together with the block's height; the height
// alone would also match a block of another chain.
const uint256 BIP30_BLOCK_91722 = uint256S("0x00000000000271a2dc26e7667f8419f2e15416dc6955e5a6c6cdf3f2574dd08e");
const uint256 BIP30_BLOCK_91812 = uint256S("0x00000000000af0aed4792b1acee3d966af36cf5def14935db8de83d6f9306f2f");

/** The undo data holds one record per non-coinbase transaction, each with
 *  one coin per input (more records may follow: the recovery's). */
bool UndoCoversBlock(const CBlock& block, const CBlockUndo& block_undo)
{
    // Counts the undo records used so far. A coinbase takes none, so a block with a coinbase and
    // two transactions of 1 and 3 inputs needs records of 1 and 3 coins, in that order.
    // ApplyTransactions indexes the records without checks of its own and relies on this test
    // having passed.
    size_t record = 0;
    for (const SharedTransaction& tx : block.vtx) {
        if (IsCoinbase(*tx)) continue;
        if (record >= block_undo.vtxundo.size() || block_undo.vtxundo[record].vprevout.size() != tx->vin.size()) return false;
        ++record;
    }
    // Records beyond the last transaction are accepted on purpose; AdjustForUtxoRecovery reads the
    // last one.
    return true;
}

} // namespace

CoinStatsIndex::CoinStatsIndex(size_t cache_size, bool memory_only, bool wipe)
{
    // The directory is made before the database in its sub-directory is opened, and also when
    // memory_only is set.
    const fs::path path = g_args.GetDataDir(true) / "indexes" / "coinstats";
    if (!fs::is_directory(path)) fs::create_directories(path);
    m_db = std::make_unique<IndexDB>(path / "db", cache_size, memory_only, wipe);
}

// Stopping is done here and not left to the base destructor, because by then the members of this
// class are gone and virtual calls no longer reach its overrides.
CoinStatsIndex::~CoinStatsIndex()
{
    Interrupt();
    Stop();
}

// Takes a snapshot of the running state as it is stored per block. The entry holds just the digest
// of the MuHash, from which the running hash can't be restored; that is why CommitInternal saves
// m_muhash separately.
CoinStatsEntry CoinStatsIndex::CurrentEntry()
{
    CoinStatsEntry entry;
    entry.muhash = node::MuHashDigest(m_muhash);
    entry.transaction_output_count = m_transaction_output_count;
    entry.bogo_size = m_bogo_size;
    entry.total_amount = m_total_amount;
    entry.total_subsidy = m_total_subsidy;
    entry.total_unspendable_amount = m_total_unspendable_amount;
    entry.total_prevout_spent_amount = m_total_prevout_spent_amount;
    entry.total_new_outputs_ex_coinbase_amount = m_total_new_outputs_ex_coinbase_amount;
    entry.total_coinbase_amount = m_total_coinbase_amount;
    entry.total_unspendables_genesis_block = m_total_unspendables_genesis_block;
    entry.total_unspendables_bip30 = m_total_unspendables_bip30;
    entry.total_unspendables_scripts = m_total_unspendables_scripts;
    entry.total_unspendables_unclaimed_rewards = m_total_unspendables_unclaimed_rewards;
    return entry;
}

// The counterpart of CurrentEntry for everything but the hash: entry.muhash is a digest and can't
// be loaded into m_muhash, so the caller must have set that already. A total added to the entry
// has to be added in both methods, in LookUpStats and in the checks of ReverseBlock.
void CoinStatsIndex::LoadTotals(const CoinStatsEntry& entry)
{
    m_transaction_output_count = entry.transaction_output_count;
    m_bogo_size = entry.bogo_size;
    m_total_amount = entry.total_amount;
    m_total_subsidy = entry.total_subsidy;
    m_total_unspendable_amount = entry.total_unspendable_amount;
    m_total_prevout_spent_amount = entry.total_prevout_spent_amount;
    m_total_new_outputs_ex_coinbase_amount = entry.total_new_outputs_ex_coinbase_amount;
    m_total_coinbase_amount = entry.total_coinbase_amount;
    m_total_unspendables_genesis_block = entry.total_unspendables_genesis_block;
    m_total_unspendables_bip30 = entry.total_unspendables_bip30;
    m_total_unspendables_scripts = entry.total_unspendables_scripts;
    m_total_unspendables_unclaimed_rewards = entry.total_unspendables_unclaimed_rewards;
}

// Hash and totals are reset together, since a hash left over from another state would no longer
// belong to the totals.
void CoinStatsIndex::ResetState()
{
    m_muhash = MuHash3072();
    LoadTotals(CoinStatsEntry{});
}

// The record at a height names the block it belongs to. If blocks A and B share height 500 and B
// was indexed last, a lookup of A finds B's hash there and goes on to the record Rewind kept under
// A's own hash. Without a record at the height the lookup fails at once and doesn't try the hash.
bool CoinStatsIndex::LookupEntry(const IndexDB& db, const CBlockIndex* block_index, CoinStatsEntry& entry)
{
    std::pair<uint256, CoinStatsEntry> read_out;
    if (!db.Read(DBHeightKey(block_index->nHeight), read_out)) return false;
    if (read_out.first == block_index->GetBlockHash()) {
        entry = read_out.second;
        return true;
    }
    return db.Read(std::make_pair(DB_BLOCK_HASH, block_index->GetBlockHash()), entry);
}

// Needs a block with a parent, as it uses nHeight - 1 and pprev; WriteBlock therefore calls it for
// heights above 0 only. It differs from LookupEntry in that it logs when the height record belongs
// to another block, and the caller's name goes into the error.
bool CoinStatsIndex::ReadParentEntry(const CBlockIndex* pindex, const char* caller, CoinStatsEntry& entry) const
{
    std::pair<uint256, CoinStatsEntry> read_out;
    if (!m_db->Read(DBHeightKey(pindex->nHeight - 1), read_out)) return false;
    const uint256 expected = pindex->pprev->GetBlockHash();
    if (read_out.first == expected) {
        entry = read_out.second;
        return true;
    }
    LogPrintf("WARNING: previous block header belongs to unexpected block %s; expected %s\n", read_out.first.ToString(), expected.ToString());
    if (!m_db->Read(std::make_pair(DB_BLOCK_HASH, expected), entry)) {
        return error("%s: previous block header not found; expected %s", caller, expected.ToString());
    }
    return true;
}

// Moves the running state forward over the block's transactions with sign 1 and back with sign -1.
// UndoCoversBlock must have passed for the same block and undo data. The sums in fees and claimed
// are added to, so the caller starts them at 0.
void CoinStatsIndex::ApplyTransactions(const CBlock& block, const CBlockUndo& block_undo, const CBlockIndex* pindex, int sign, bool bip30,
                                       CAmount& fees, CAmount& claimed)
{
    // Insert and Remove of a MuHash can be applied in any order, so undoing may walk the
    // transactions forwards too. A coin created and spent within the same block is inserted once
    // and removed once and leaves no trace in the hash.
    const auto enter = [&](const std::vector<unsigned char>& coin) { sign > 0 ? m_muhash.Insert(coin) : m_muhash.Remove(coin); };
    const auto leave = [&](const std::vector<unsigned char>& coin) { sign > 0 ? m_muhash.Remove(coin) : m_muhash.Insert(coin); };
    const auto add = [sign](CAmount& total, CAmount amount) { sign > 0 ? Add(total, amount) : Sub(total, amount); };
    const auto sub = [sign](CAmount& total, CAmount amount) { sign > 0 ? Sub(total, amount) : Add(total, amount); };
    size_t record = 0;
    for (const SharedTransaction& tx : block.vtx) {
        const bool coinbase = IsCoinbase(*tx);
        // The overwritten coinbases of the two historic blocks count as
        // unspendable subsidy instead.
        if (bip30 && coinbase) continue;
        for (uint32_t j = 0; j < tx->vout.size(); ++j) {
            const CTxOut& out = tx->vout[j];
            const bool is_explicit = out.nValue.IsExplicit();
            if (KeptOutOfSet(out.scriptPubKey)) {
                // An amount that isn't explicit can't be summed, so such an output is left out of
                // the totals altogether.
                if (!is_explicit) continue;
                if (out.IsFee()) {
                    // Uses Add and not the signed add: fees belongs to this one block and grows in
                    // both directions. The caller applies the sign when it adds or subtracts the
                    // unclaimed reward.
                    Add(fees, out.nValue.GetAmount());
                } else {
                    add(m_total_unspendable_amount, out.nValue.GetAmount());
                    add(m_total_unspendables_scripts, out.nValue.GetAmount());
                }
                continue;
            }
            // The bytes cover outpoint, output, height and coinbase flag. They must equal those
            // built from the undo coin when the output is spent, or the removal wouldn't cancel
            // this insertion.
            enter(node::SerializeCoinForMuHash(COutPoint(tx->GetHash(), j), Coin(out, pindex->nHeight, coinbase)));
            // A coin without an explicit amount still counts in the hash, the output count and the
            // bogo size, but not in the amounts.
            if (is_explicit) {
                const CAmount amount = out.nValue.GetAmount();
                if (coinbase) {
                    add(m_total_coinbase_amount, amount);
                    Add(claimed, amount);
                } else {
                    add(m_total_new_outputs_ex_coinbase_amount, amount);
                }
                add(m_total_amount, amount);
            }
            // For sign -1 the factor becomes 2^64 - 1, and adding that modulo 2^64 takes one away:
            // 10 becomes 9. The bogo size below works alike, with the factor multiplied by the
            // coin's size.
            m_transaction_output_count += uint64_t(int64_t(sign));
            m_bogo_size += uint64_t(int64_t(sign)) * node::CoinBogoSize(out.scriptPubKey.size());
        }
        if (coinbase) continue;
        // The record number advances for non-coinbase transactions only, in step with
        // UndoCoversBlock. Coin j belongs to input j, and a peg-in input keeps its slot, so
        // skipping it must not shift the index.
        const CTxUndo& tx_undo = block_undo.vtxundo[record++];
        for (size_t j = 0; j < tx->vin.size(); ++j) {
            // A peg-in spends nothing of the set: its undo coin is a
            // placeholder the coin database never held.
            if (tx->vin[j].m_is_pegin) continue;
            const Coin& coin = tx_undo.vprevout[j];
            leave(node::SerializeCoinForMuHash(tx->vin[j].prevout, coin));
            if (coin.out.nValue.IsExplicit()) {
                add(m_total_prevout_spent_amount, coin.out.nValue.GetAmount());
                sub(m_total_amount, coin.out.nValue.GetAmount());
            }
            // The mirror image of the created outputs: a spent coin takes one off when going
            // forward and gives it back when undoing.
            m_transaction_output_count -= uint64_t(int64_t(sign));
            m_bogo_size -= uint64_t(int64_t(sign)) * node::CoinBogoSize(coin.out.scriptPubKey.size());
        }
    }
}

bool CoinStatsIndex::WriteBlock(const CBlock& block, const CBlockIndex* pindex)
{
    const Consensus::Params& consensus = Params().GetConsensus();
    const CAmount subsidy = BlockSubsidyAtHeight(pindex->nHeight, consensus);
    // The genesis block is handled without undo data, parent or transactions: none of its outputs
    // enters the hash, and its whole subsidy is booked as unspendable.
    if (pindex->nHeight <= 0) {
        Add(m_total_subsidy, subsidy);
        Add(m_total_unspendable_amount, subsidy);
        Add(m_total_unspendables_genesis_block, subsidy);
    } else {
        // Everything is read before anything of the running state changes.
        CBlockUndo block_undo;
        if (!Chainstate().m_blockman.UndoReadFromDisk(block_undo, *pindex)) return false;
        CoinStatsEntry parent;
        // The parent's values aren't used here. The read makes sure that the entry exists, because
        // ReverseBlock will need it to check an undo of this block.
        if (!ReadParentEntry(pindex, "WriteBlock", parent)) return false;
        if (!UndoCoversBlock(block, block_undo)) {
            return error("%s: undo data of block %s does not cover its transactions", "WriteBlock", pindex->GetBlockHash().ToString());
        }
        Add(m_total_subsidy, subsidy);

        const uint256 block_hash = pindex->GetBlockHash();
        // Two historic blocks of another chain whose coinbases were
        // overwritten; kept so that the same totals come out on it.
        const bool bip30 = (pindex->nHeight == 91722 && block_hash == BIP30_BLOCK_91722) ||
                           (pindex->nHeight == 91812 && block_hash == BIP30_BLOCK_91812);
        if (bip30) {
            Add(m_total_unspendable_amount, subsidy);
            Add(m_total_unspendables_bip30, subsidy);
        }
        CAmount fees = 0, claimed = 0;
        ApplyTransactions(block, block_undo, pindex, 1, bip30, fees, claimed);
        AdjustForUtxoRecovery(block_undo, pindex, true);
        // What the block could have paid out less what its coinbase outputs in the set received:
        // with a subsidy of 50, fees of 2 and 51 claimed, 1 is lost for good and counts as
        // unspendable.
        CAmount unclaimed = subsidy;
        Add(unclaimed, fees);
        Sub(unclaimed, claimed);
        Add(m_total_unspendable_amount, unclaimed);
        Add(m_total_unspendables_unclaimed_rewards, unclaimed);
    }

    CDBWriteBatch batch(*m_db);
    // This replaces the record of any other block at the same height, so Rewind must have copied
    // that one to its hash key before. The block hash stored with the entry is what lets lookups
    // tell the two apart.
    batch.Write(DBHeightKey(pindex->nHeight), std::make_pair(pindex->GetBlockHash(), CurrentEntry()));
    return m_db->WriteBatch(batch, false);
}

// Books the one-off exchange of coins at the recovery height: the retired coins leave the set and
// the outputs of the recovery transaction enter it. They aren't part of block.vtx, so
// ApplyTransactions doesn't see them. With apply false the same steps run with the opposite sign.
void CoinStatsIndex::AdjustForUtxoRecovery(const CBlockUndo& block_undo, const CBlockIndex* pindex, bool apply)
{
    const Consensus::UtxoRecovery& recovery = Params().GetConsensus().utxo_recovery;
    // For other heights, an unset height or an empty list there is nothing to book.
    if (recovery.height <= 0 || recovery.height != pindex->nHeight || recovery.retire.empty()) return;
    if (recovery.bound_genesis != Params().GetConsensus().hashGenesisBlock) return;
    // The retired coins are expected in the last undo record, one per outpoint of recovery.retire.
    // With 3 outpoints and a last record of 2 coins nothing is changed, which also keeps the index
    // k below within the record.
    if (block_undo.vtxundo.empty() || block_undo.vtxundo.back().vprevout.size() != recovery.retire.size()) return;
    // Amounts are multiplied by the sign and then passed to Add or Sub, which take negative
    // values: undoing a spent coin of 7 calls Sub with -7 and so raises the total by 7.
    const CAmount sign = apply ? 1 : -1;
    const CTxUndo& retired = block_undo.vtxundo.back();
    for (size_t k = 0; k < recovery.retire.size(); ++k) {
        const Coin& coin = retired.vprevout[k];
        // Coin k of the record is paired with outpoint k of the list, so both must keep the same
        // order.
        const std::vector<unsigned char> bytes = node::SerializeCoinForMuHash(recovery.retire[k], coin);
        if (apply) {
            m_muhash.Remove(bytes);
        } else {
            m_muhash.Insert(bytes);
        }
        if (coin.out.nValue.IsExplicit()) {
            Add(m_total_prevout_spent_amount, sign * coin.out.nValue.GetAmount());
            Sub(m_total_amount, sign * coin.out.nValue.GetAmount());
        }
        m_transaction_output_count -= uint64_t(sign);
        m_bogo_size -= uint64_t(sign) * node::CoinBogoSize(coin.out.scriptPubKey.size());
    }
    // The transaction is built anew from the consensus parameters both when applying and when
    // undoing. Its hash is part of every outpoint below, so both builds must give the same
    // transaction for the hash entries to cancel.
    const SharedTransaction recovery_tx = MakeUtxoRecoveryTx(recovery);
    for (uint32_t j = 0; j < recovery_tx->vout.size(); ++j) {
        const CTxOut& out = recovery_tx->vout[j];
        if (KeptOutOfSet(out.scriptPubKey)) continue;
        // The new coins enter at the height of this block and not as coinbase outputs; their later
        // undo coins have to carry the same height and flag.
        const std::vector<unsigned char> bytes = node::SerializeCoinForMuHash(COutPoint(recovery_tx->GetHash(), j), Coin(out, pindex->nHeight, false));
        if (apply) {
            m_muhash.Insert(bytes);
        } else {
            m_muhash.Remove(bytes);
        }
        if (out.nValue.IsExplicit()) {
            Add(m_total_new_outputs_ex_coinbase_amount, sign * out.nValue.GetAmount());
            Add(m_total_amount, sign * out.nValue.GetAmount());
        }
        m_transaction_output_count += uint64_t(sign);
        m_bogo_size += uint64_t(sign) * node::CoinBogoSize(out.scriptPubKey.size());
    }
}

// Expects the running state to be that of this block and leaves it at that of the parent. All
// reads come first, so a missing block record or parent entry is reported with the state
// unchanged.
bool CoinStatsIndex::ReverseBlock(const CBlock& block, const CBlockIndex* pindex)
{
    CBlockUndo block_undo;
    if (!Chainstate().m_blockman.UndoReadFromDisk(block_undo, *pindex)) return false;
    CoinStatsEntry parent;
    if (!ReadParentEntry(pindex, "ReverseBlock", parent)) return false;
    if (!UndoCoversBlock(block, block_undo)) {
        return error("%s: undo data of block %s does not cover its transactions", "ReverseBlock", pindex->GetBlockHash().ToString());
    }
    const CAmount subsidy = BlockSubsidyAtHeight(pindex->nHeight, Params().GetConsensus());
    Sub(m_total_subsidy, subsidy);
    AdjustForUtxoRecovery(block_undo, pindex, false);

    CAmount fees = 0, claimed = 0;
    ApplyTransactions(block, block_undo, pindex, -1, false, fees, claimed);
    // The same formula as in WriteBlock, with fees and claimed positive again; the subtraction
    // happens in the two Sub calls.
    CAmount unclaimed = subsidy;
    Add(unclaimed, fees);
    Sub(unclaimed, claimed);
    Sub(m_total_unspendable_amount, unclaimed);
    Sub(m_total_unspendables_unclaimed_rewards, unclaimed);

    // The state after undoing must be the parent's entry; anything else
    // means the index or the program is broken.
    const CoinStatsEntry out = CurrentEntry();
    // The checks below are joined with &&, so the first difference raises the fatal error with its
    // own text and the rest are not evaluated.
    const auto check = [&](bool ok, const char* what) {
        if (!ok) FatalError(tinyformat::format("%s: %s (block %s, index/coinstatsindex)", "ReverseBlock", what, pindex->GetBlockHash().ToString()));
        return ok;
    };
    const CoinStatsEntry& read = parent;
    return check(read.muhash == out.muhash, "\"read_out.second.muhash == out\" && check") &&
           check(out.transaction_output_count == read.transaction_output_count,
                 "\"m_transaction_output_count == read_out.second.transaction_output_count\" && check") &&
           check(out.total_amount == read.total_amount, "\"m_total_amount == read_out.second.total_amount\" && check") &&
           check(out.bogo_size == read.bogo_size, "\"m_bogo_size == read_out.second.bogo_size\" && check") &&
           check(out.total_subsidy == read.total_subsidy, "\"m_total_subsidy == read_out.second.total_subsidy\" && check") &&
           check(out.total_unspendable_amount == read.total_unspendable_amount,
                 "\"m_total_unspendable_amount == read_out.second.total_unspendable_amount\" && check") &&
           check(out.total_prevout_spent_amount == read.total_prevout_spent_amount,
                 "\"m_total_prevout_spent_amount == read_out.second.total_prevout_spent_amount\" && check") &&
           check(out.total_new_outputs_ex_coinbase_amount == read.total_new_outputs_ex_coinbase_amount,
                 "\"m_total_new_outputs_ex_coinbase_amount == read_out.second.total_new_outputs_ex_coinbase_amount\" && check") &&
           check(out.total_coinbase_amount == read.total_coinbase_amount,
                 "\"m_total_coinbase_amount == read_out.second.total_coinbase_amount\" && check") &&
           check(out.total_unspendables_genesis_block == read.total_unspendables_genesis_block,
                 "\"m_total_unspendables_genesis_block == read_out.second.total_unspendables_genesis_block\" && check") &&
           check(out.total_unspendables_bip30 == read.total_unspendables_bip30,
                 "\"m_total_unspendables_bip30 == read_out.second.total_unspendables_bip30\" && check") &&
           check(out.total_unspendables_scripts == read.total_unspendables_scripts,
                 "\"m_total_unspendables_scripts == read_out.second.total_unspendables_scripts\" && check") &&
           check(out.total_unspendables_unclaimed_rewards == read.total_unspendables_unclaimed_rewards,
                 "\"m_total_unspendables_unclaimed_rewards == read_out.second.total_unspendables_unclaimed_rewards\" && check");
}

bool CoinStatsIndex::Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    // Following pprev from current_tip must arrive at new_tip, otherwise the loop below would run
    // past it to a null pointer.
    KORVANE_CHAIN_CHECK(current_tip->GetAncestor(new_tip->nHeight) == new_tip);
    {
        CDBWriteBatch batch(*m_db);
        std::unique_ptr<CDBIterator> db_it(m_db->NewIterator());
        // The entries are copied to their hash keys and written before any block is undone,
        // because the blocks of the next branch will overwrite the height records. Afterwards
        // LookupEntry still finds the disconnected blocks.
        if (!CopyHeightIndexToHashIndex<CoinStatsEntry>(*db_it, batch, GetName(), new_tip->nHeight, current_tip->nHeight)) return false;
        if (!m_db->WriteBatch(batch, false)) return false;
    }
    {
        ChainLock lock(g_chain_lock);
        // Goes from the tip downwards, since ReverseBlock needs the state of the very block it
        // undoes. From 105 to 102 it undoes 105, 104 and 103; the state of 102 is the result.
        for (const CBlockIndex* block_index = current_tip; block_index != new_tip; block_index = block_index->pprev) {
            CBlock block;
            if (!Chainstate().m_blockman.ReadBlockFromDisk(block, *block_index)) {
                return error("%s: Failed to read block %s from disk", "Rewind", block_index->GetBlockHash().ToString());
            }
            if (!ReverseBlock(block, block_index)) return false;
        }
    }
    // The base class is told last, once the running state has reached new_tip.
    return BaseIndex::Rewind(current_tip, new_tip);
}

bool CoinStatsIndex::CommitInternal(CDBWriteBatch& batch)
{
    // The running MuHash goes with the locator of the block it describes.
    batch.Write(DB_MUHASH, m_muhash);
    // Hash and locator share the caller's batch, so they are written together. A hash stored
    // beside the locator of another block would fail the digest comparison in Init.
    return BaseIndex::CommitInternal(batch);
}

const CBlockIndex* CoinStatsIndex::StartingBlock(const CBlockLocator& locator) const
{
    // The stored state is that of the locator's first block, even when the
    // chain restarted below it or on another branch: start there, and let
    // the sync thread or the next connected block rewind it. That needs
    // the block data from it down to its fork with the active chain.
    const uint256& first = locator.vHave.front();
    const CBlockIndex* block = Chainstate().m_blockman.LookupBlockIndex(first);
    if (block != nullptr) {
        // For a block on the active chain the fork is the block itself and the loop doesn't run.
        // For an index at 105 on a branch that leaves the chain at 102, blocks 105, 104 and 103
        // need both block and undo data, as ReverseBlock reads both.
        const CBlockIndex* fork = Chainstate().m_chain.FindFork(block);
        bool readable = true;
        for (const CBlockIndex* p = block; p != nullptr && p != fork; p = p->pprev) {
            if ((p->nStatus & BLOCK_HAVE_DATA) == 0 || (p->nStatus & BLOCK_HAVE_UNDO) == 0) readable = false;
        }
        if (readable) return block;
    }
    LogPrintf("%s: best block %s of the index can no longer be read; rebuilding it from the genesis block\n", GetName(), first.ToString());
    return nullptr;
}

bool CoinStatsIndex::Init()
{
    // A failed read has two meanings, which Exists tells apart: without the key the database is
    // new and starts with an empty hash, while a key that can't be decoded is an error.
    if (!m_db->Read(DB_MUHASH, m_muhash)) {
        if (m_db->Exists(DB_MUHASH)) return error("%s: Cannot read current %s state; index may be corrupted", "Init", GetName());
        m_muhash = MuHash3072();
    }
    if (!BaseIndex::Init()) return false;
    const CBlockIndex* best = BestBlockIndex();
    // Without a best block the hash read above belongs to nothing that will be continued, so it is
    // dropped along with the totals.
    if (best == nullptr) {
        ResetState();
        return true;
    }
    CoinStatsEntry entry;
    // LookupEntry also finds a best block that has lost its height record to another branch, as
    // long as its entry was kept under its hash.
    if (!LookupEntry(*m_db, best, entry)) return error("%s: Cannot read current %s state; index may be corrupted", "Init", GetName());
    // The digest is taken from a copy, so that m_muhash stays exactly as it was read.
    MuHash3072 copy = m_muhash;
    if (node::MuHashDigest(copy) != entry.muhash) return error("%s: Cannot read current %s state; index may be corrupted", "Init", GetName());
    LoadTotals(entry);
    return true;
}

// Works for any block with a stored entry, not just the tip, and doesn't touch the running totals.
// When there is no entry, stats is left as it was.
bool CoinStatsIndex::LookUpStats(const CBlockIndex* block_index, node::UtxoSetStats& stats) const
{
    CoinStatsEntry entry;
    if (!LookupEntry(*m_db, block_index, entry)) return false;
    // The digest of the MuHash goes into the field hash_serialized.
    stats.hash_serialized = entry.muhash;
    stats.transaction_output_count = entry.transaction_output_count;
    stats.bogo_size = entry.bogo_size;
    stats.total_amount = entry.total_amount;
    stats.total_subsidy = entry.total_subsidy;
    stats.total_unspendable_amount = entry.total_unspendable_amount;
    stats.total_prevout_spent_amount = entry.total_prevout_spent_amount;
    stats.total_new_outputs_ex_coinbase_amount = entry.total_new_outputs_ex_coinbase_amount;
    stats.total_coinbase_amount = entry.total_coinbase_amount;
    stats.total_unspendables_genesis_block = entry.total_unspendables_genesis_block;
    stats.total_unspendables_bip30 = entry.total_unspendables_bip30;
    stats.total_unspendables_scripts = entry.total_unspendables_scripts;
    stats.total_unspendables_unclaimed_rewards = entry.total_unspendables_unclaimed_rewards;
    return true;
}
