// Block disconnection. Undoing runs backwards through the block: the
// recovery of the recovery height was the last thing the block did, so it
// is reversed first; then transactions from the last to the first, each
// removing its outputs and restoring its inputs from the last to the first.
// Every comparison with the undo data is a value: a record that does not
// line up with its block fails the undo, and a view that is merely not as
// expected makes it unclean.
#include <validation_disconnect.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/tx_inputs.h>
#include <logging.h>
#include <pegin_witness.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <pos/upkeep/stake_upkeep.h>
#include <primitives/chainmode.h>
#include <supervision_registry.h>
#include <txmempool.h>
#include <undo.h>
#include <validation.h>
#include <validation_recovery.h>
#include <validationinterface.h>

#include <chrono>
#include <memory>

namespace {

int64_t NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IsCoinbaseShaped(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

/** Reverses the recovery from its undo record (the last one, removed from
 *  the list here). False when the record cannot be the recovery's. */
bool UndoUtxoRecovery(const Consensus::UtxoRecovery& recovery, CBlockUndo& blockundo, CCoinsViewCache& view, bool& clean)
{
    CTxUndo& record = blockundo.vtxundo.back();
    if (record.vprevout.empty()) {
        // The recovery was skipped when the block connected.
        blockundo.vtxundo.pop_back();
        return true;
    }
    if (record.vprevout.size() != recovery.retire.size()) {
        return error("%s: UTXO recovery undo record has %u coins, expected %u", "UndoUtxoRecovery", unsigned(record.vprevout.size()),
                     unsigned(recovery.retire.size()));
    }
    const SharedTransaction tx = MakeUtxoRecoveryTx(recovery);
    const uint256 txid = tx->GetHash();
    for (uint32_t i = 0; i < tx->vout.size(); ++i) {
        if (IsUnspendableScript(tx->vout[i].scriptPubKey)) continue;
        if (!view.MarkCoinSpent(COutPoint(txid, i))) clean = false;
    }
    for (size_t i = recovery.retire.size(); i-- > 0;) {
        Coin& coin = record.vprevout[i];
        if (coin.IsSpent()) {
            clean = false;
            continue;
        }
        const bool overwrite = view.HaveCoin(recovery.retire[i]);
        if (overwrite) clean = false;
        view.InsertCoin(recovery.retire[i], std::move(coin), overwrite);
    }
    blockundo.vtxundo.pop_back();
    return true;
}

} // namespace

DisconnectedBlockTransactions::~DisconnectedBlockTransactions()
{
    KORVANE_CHAIN_CHECK(m_queue.empty());
}

size_t DisconnectedBlockTransactions::TransactionUsage(const CTransaction& tx)
{
    // The serialized form with witness plus the fixed parts of the object;
    // close to what the transaction occupies in memory.
    return sizeof(CTransaction) + tx.GetTotalSize() + tx.vin.size() * sizeof(CTxIn) + tx.vout.size() * sizeof(CTxOut);
}

void DisconnectedBlockTransactions::AddTransaction(const SharedTransaction& tx)
{
    const uint256 txid = tx->GetHash();
    if (m_by_id.count(txid)) return;
    m_queue.push_back(tx);
    m_by_id.emplace(txid, std::prev(m_queue.end()));
    m_inner_usage += TransactionUsage(*tx);
}

void DisconnectedBlockTransactions::RemoveForBlock(const std::vector<SharedTransaction>& vtx)
{
    for (const SharedTransaction& tx : vtx) {
        auto it = m_by_id.find(tx->GetHash());
        if (it == m_by_id.end()) continue;
        m_inner_usage -= TransactionUsage(**it->second);
        m_queue.erase(it->second);
        m_by_id.erase(it);
    }
}

SharedTransaction DisconnectedBlockTransactions::PopEarliest()
{
    if (m_queue.empty()) return nullptr;
    SharedTransaction tx = m_queue.front();
    m_inner_usage -= TransactionUsage(*tx);
    m_by_id.erase(tx->GetHash());
    m_queue.pop_front();
    return tx;
}

std::vector<SharedTransaction> DisconnectedBlockTransactions::TakeAll()
{
    std::vector<SharedTransaction> out(m_queue.begin(), m_queue.end());
    m_queue.clear();
    m_by_id.clear();
    m_inner_usage = 0;
    return out;
}

/** Whether a coin holds the block's output. The coin database and undo
 *  files do not store an output's nonce, so a coin read back from disk
 *  carries a null one: compare the nonce only when the coin still has it,
 *  or every blinded output of a flushed block would make its
 *  disconnection unclean. */
static bool SameStoredOutput(const CTxOut& stored, const CTxOut& block_out)
{
    return stored.nAsset == block_out.nAsset && stored.nValue == block_out.nValue &&
           stored.scriptPubKey == block_out.scriptPubKey && (stored.nNonce.IsNull() || stored.nNonce == block_out.nNonce);
}

UndoResult ApplyTxInUndo(Coin undo, CCoinsViewCache& view, const COutPoint& out, const CTxIn& input, const CWitnessStack& pegin_witness,
                         const FedpegScriptList& fedpeg_scripts)
{
    if (input.m_is_pegin) {
        std::string err;
        if (!IsValidPeginWitness(pegin_witness, fedpeg_scripts, input.prevout, err, false)) {
            error("%s: peg-in occurred without proof", "ApplyTxInUndo");
            return UndoResult::UNDO_UNCLEAN;
        }
        // A verified witness has its 32-byte parent genesis hash at item 2.
        const CoinsCacheKey claim(uint256(pegin_witness.stack[2]), input.prevout);
        if (view.IsPeginSpent(claim)) {
            view.SetPeginSpent(claim, false);
            return UndoResult::UNDO_CLEAN;
        }
        error("%s: peg-in rudezu txid not marked spent", "ApplyTxInUndo");
        return UndoResult::UNDO_UNCLEAN;
    }

    bool clean = true;
    if (view.HaveCoin(out)) clean = false;
    if (undo.IsSpent()) return UndoResult::UNDO_FAILED; // an undo record always holds the spent output
    if (undo.nHeight == 0) {
        // Undo data without metadata: a sibling output of the same
        // transaction still in the view knows the height and kind.
        const Coin& alternate = FindUnspentOutputOfTx(view, out.hash);
        if (!alternate.IsSpent()) {
            undo.nHeight = alternate.nHeight;
            undo.fCoinBase = alternate.fCoinBase;
        } else if (!Params().GetConsensus().connect_genesis_outputs) {
            return UndoResult::UNDO_FAILED;
        }
    }
    view.InsertCoin(out, std::move(undo), !clean);
    return clean ? UndoResult::UNDO_CLEAN : UndoResult::UNDO_UNCLEAN;
}

UndoResult DisconnectBlock(const node::BlockManager& blockman, const CBlock& block, const CBlockIndex* pindex, CCoinsViewCache& view)
{
    CBlockUndo blockundo;
    if (!blockman.UndoReadFromDisk(blockundo, *pindex)) {
        error("DisconnectBlock(): failure reading undo data");
        return UndoResult::UNDO_FAILED;
    }
    return DisconnectBlockWithUndo(block, pindex, view, std::move(blockundo));
}

UndoResult DisconnectBlockWithUndo(const CBlock& block, const CBlockIndex* pindex, CCoinsViewCache& view, CBlockUndo blockundo)
{
    const Consensus::Params& consensus = Params().GetConsensus();
    const Consensus::UtxoRecovery& recovery = consensus.utxo_recovery;
    const bool recovery_block = recovery.height > 0 && pindex->nHeight == recovery.height && !recovery.retire.empty() &&
                                recovery.bound_genesis == consensus.hashGenesisBlock;

    const size_t expected_records = block.vtx.empty() ? 0 : block.vtx.size() - 1 + (recovery_block ? 1 : 0);
    if (block.vtx.empty() || blockundo.vtxundo.size() != expected_records) {
        error("DisconnectBlock(): block and undo data inconsistent");
        return UndoResult::UNDO_FAILED;
    }

    bool clean = true;
    if (recovery_block && !UndoUtxoRecovery(recovery, blockundo, view, clean)) return UndoResult::UNDO_FAILED;

    const FedpegScriptList fedpeg_scripts = GetValidFedpegScripts(pindex, consensus, false);
    static const CWitnessStack empty_witness;

    for (size_t i = block.vtx.size(); i-- > 0;) {
        const CTransaction& tx = *block.vtx[i];
        const uint256 txid = tx.GetHash();
        const bool is_coinbase = IsCoinbaseShaped(tx);

        for (uint32_t o = 0; o < tx.vout.size(); ++o) {
            if (IsUnspendableScript(tx.vout[o].scriptPubKey)) continue;
            Coin coin;
            const bool spent = view.MarkCoinSpent(COutPoint(txid, o), &coin);
            if (!spent || !SameStoredOutput(coin.out, tx.vout[o]) || int(coin.nHeight) != pindex->nHeight ||
                coin.fCoinBase != is_coinbase) {
                clean = false;
            }
        }

        if (i == 0) continue;
        CTxUndo& txundo = blockundo.vtxundo[i - 1];
        if (txundo.vprevout.size() != tx.vin.size()) {
            error("DisconnectBlock(): transaction and undo data inconsistent");
            return UndoResult::UNDO_FAILED;
        }
        for (size_t j = tx.vin.size(); j-- > 0;) {
            const CWitnessStack& pegin_witness =
                j < tx.witness.vtxinwit.size() ? tx.witness.vtxinwit[j].m_pegin_witness : empty_witness;
            const UndoResult res =
                ApplyTxInUndo(std::move(txundo.vprevout[j]), view, tx.vin[j].prevout, tx.vin[j], pegin_witness, fedpeg_scripts);
            if (res == UndoResult::UNDO_FAILED) return UndoResult::UNDO_FAILED;
            if (res == UndoResult::UNDO_UNCLEAN) clean = false;
        }
    }

    view.SetBestBlock(pindex->pprev ? pindex->pprev->GetBlockHash() : uint256());
    return clean ? UndoResult::UNDO_CLEAN : UndoResult::UNDO_UNCLEAN;
}

bool CChainState::DisconnectTip(BlockValidationState& state, DisconnectedBlockTransactions* disconnectpool)
{
    CBlockIndex* pindexDelete = m_chain.Tip();
    KORVANE_CRYPTO_ASSERT(pindexDelete && "pindexDelete");
    // The genesis block has no parent to return to.
    if (pindexDelete->pprev == nullptr) return error("DisconnectTip(): cannot disconnect the genesis block");

    auto pblock = std::make_shared<CBlock>();
    if (!m_blockman.ReadBlockFromDisk(*pblock, *pindexDelete)) return error("DisconnectTip(): Failed to read block");
    const CBlock& block = *pblock;

    // The undo data is read once and serves the coins and the registries.
    CBlockUndo blockundo;
    const bool have_undo = m_blockman.UndoReadFromDisk(blockundo, *pindexDelete);

    const int64_t time_start = NowMicros();
    {
        CCoinsViewCache view(&CoinsTip());
        KORVANE_CRYPTO_ASSERT(view.GetBestBlock() == pindexDelete->GetBlockHash() &&
                              "view.GetBestBlock() == pindexDelete->GetBlockHash()");
        UndoResult res = UndoResult::UNDO_FAILED;
        if (!have_undo) {
            error("DisconnectBlock(): failure reading undo data");
        } else {
            res = DisconnectBlockWithUndo(block, pindexDelete, view, blockundo);
        }
        if (res != UndoResult::UNDO_CLEAN) {
            return error("DisconnectTip(): DisconnectBlock %s failed", pindexDelete->GetBlockHash().ToString());
        }
        const bool flushed = view.Flush();
        KORVANE_CRYPTO_ASSERT(flushed && "flushed");
    }
    LogPrint(BCLog::BENCH, "- Disconnect block: %.2fms\n", double(NowMicros() - time_start) * 0.001);

    if (!FlushStateToDisk(state, FlushStateMode::IF_NEEDED)) return false;

    if (disconnectpool != nullptr && m_mempool != nullptr) {
        // Kept for the pool until the reorganisation ends; past the budget
        // the oldest leave, with what spends them in the pool.
        for (size_t i = block.vtx.size(); i-- > 0;) disconnectpool->AddTransaction(block.vtx[i]);
        while (disconnectpool->DynamicUsage() > DisconnectedBlockTransactions::MAX_DYNAMIC_USAGE) {
            const SharedTransaction oldest = disconnectpool->PopEarliest();
            if (oldest) m_mempool->RemoveWithDescendants(*oldest, MemPoolRemovalReason::REORG);
        }
    }

    m_chain.SetTip(pindexDelete->pprev);
    UpdateTip(pindexDelete->pprev);

    if (g_con_pos && pindexDelete->nHeight > 0) {
        if (!have_undo) {
            return AbortNode(state, "Failed to read undo data for stake tracking; the stake registry would desync from consensus");
        }
        PosUndoBlockStake(block, blockundo, pindexDelete->nHeight);
        pindexDelete->pprev->m_next_quorum = CommitteeQuorumSizeAt(GetStakeRegistry(), pindexDelete->nHeight);
    }
    if (SupervisionActiveAt(pindexDelete->nHeight)) {
        if (!have_undo) {
            return AbortNode(state, "Failed to read undo data for supervision tracking; the supervision registry would desync from consensus");
        }
        SupervisionUndoBlock(block, blockundo, pindexDelete->nHeight);
    }

    MainSignalsInstance().BlockDisconnected(pblock, pindexDelete);
    return true;
}
