/*
 * Checks, builds and takes apart the six-item witness that claims a deposit made on the parent
 * chain. IsValidPeginWitness first tests sizes and ranges, then takes one of two branches, proof
 * of work or signed blocks, which run the same steps on different types: read the merkle proof,
 * check the header, match the transaction's output. The claimed ids are compared after that, and
 * the parent daemon is asked last. That daemon is reached through g_confirmation, a callback
 * guarded by g_confirmation_mutex; until one is installed, a validation that asks it fails.
 */
#include <pegin_witness.h>

#include <arith_uint256.h>
#include <block_proof.h>
#include <chainparams.h>
#include <common/args.h>
#include <consensus/params.h>
#include <pubkey.h>
#include <script/interpreter.h>
#include <script/signature_checker.h>
#include <script/verify_flags.h>
#include <streams.h>

#include <mutex>
#include <optional>

namespace {

std::mutex g_confirmation_mutex;
ParentBlockConfirmation g_confirmation;

constexpr int PEGIN_STREAM_VERSION = NET_PROTOCOL_VERSION;
/** Below this the parent coinbase could still be reorganised away. */
constexpr uint32_t PEGIN_COINBASE_DEPTH = 100;

/** Reads a T that must fill item exactly; nothing on any read failure. */
template <typename T>
std::optional<T> ReadWhole(const std::vector<unsigned char>& item)
{
    try {
        CDataStream ss(std::span<const uint8_t>(item), SER_NETWORK, PEGIN_STREAM_VERSION);
        T obj;
        ss >> obj;
        // Leftover bytes are refused, so one object cannot be padded into many different witness
        // items.
        if (!ss.empty()) return std::nullopt;
        return obj;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/** The first 8 bytes of item as a little-endian signed amount. */
std::optional<CAmount> ReadAmount(const std::vector<unsigned char>& item)
{
    if (item.size() < 8) return std::nullopt;
    uint64_t v = 0;
    // Goes from the highest byte down, so item[0] ends up lowest: bytes 01 02 followed by six
    // zeros give 0x0201, or 513. A set top bit gives a negative amount, which MoneyRange in the
    // caller turns down.
    for (int i = 7; i >= 0; --i) v = (v << 8) | item[size_t(i)];
    return CAmount(v);
}

/** Where the proof leads: the parent block, the one matched id, its
 *  position and the block's transaction count. */
struct ProvenDeposit {
    uint256 block_hash;
    uint256 txid;
    uint32_t position{0};
    uint32_t tx_count{0};
};

// Recomputes the merkle root from the partial tree and requires it to equal the header's, which
// ties the txid to that block. The header itself is not judged here; the caller checks its work or
// signature.
template <typename MerkleBlockType>
std::optional<std::pair<ProvenDeposit, MerkleBlockType>> ReadProof(const std::vector<unsigned char>& item)
{
    std::optional<MerkleBlockType> block = ReadWhole<MerkleBlockType>(item);
    if (!block) return std::nullopt;
    std::vector<uint256> txids;
    std::vector<uint32_t> positions;
    if (block->txn.ExtractMatchedTxids(txids, positions) != block->header.hashMerkleRoot) return std::nullopt;
    // With exactly one match there is no doubt about which transaction is proven, and both index 0
    // reads below are in range.
    if (txids.size() != 1 || positions.size() != 1) return std::nullopt;
    ProvenDeposit deposit{block->header.GetHash(), txids[0], positions[0], block->txn.nTransactions};
    return std::make_pair(deposit, std::move(*block));
}

/** Whether output prevout.n of tx is the deposit claimed: the amount, and a
 *  script one pair of the list expects for the claim script. */
template <typename Tx, typename AmountOf>
bool DepositMatches(const Tx& tx, const COutPoint& prevout, CAmount value, const CScript& claim_script, const FedpegScriptList& fedpegscripts,
                    const AmountOf& amount_of)
{
    if (tx.GetHash() != prevout.hash) return false;
    // This test must precede amount_of and the vout access, which index by prevout.n without a
    // check of their own.
    if (prevout.n >= tx.vout.size()) return false;
    CAmount paid = 0;
    if (!amount_of(paid, tx, prevout.n) || paid != value) return false;
    const CScript& script = tx.vout[prevout.n].scriptPubKey;
    // The list may hold several pairs; matching one of them is enough, and a pair that yields no
    // expected script is passed over.
    for (const auto& [program, fedpegscript] : fedpegscripts) {
        const std::optional<CScript> expected = ExpectedPeginScript(program, fedpegscript, claim_script, &CalculateContract);
        if (expected && *expected == script) return true;
    }
    return false;
}

} // namespace

ParentBlockConfirmation SetParentBlockConfirmation(ParentBlockConfirmation confirm)
{
    std::lock_guard<std::mutex> lock(g_confirmation_mutex);
    std::swap(g_confirmation, confirm);
    return confirm;
}

bool AskParentBlockConfirmed(const uint256& block_hash, int depth, uint32_t tx_count)
{
    // The callback is copied under the lock and called after its release, so a slow daemon does
    // not block other threads, and a callback may itself call SetParentBlockConfirmation without
    // deadlock.
    ParentBlockConfirmation confirm;
    {
        std::lock_guard<std::mutex> lock(g_confirmation_mutex);
        confirm = g_confirmation;
    }
    if (!confirm) return false;
    try {
        return confirm(block_hash, depth, tx_count);
    } catch (const std::exception&) {
        return false;
    }
}

// The compact form holds a size byte and a 3-byte mantissa: 0x1d00ffff gives 0xffff times 256 to
// the power 26. The cap by parent_chain_pow_limit matters because nBits comes from the witness
// itself; without it a header could name a target so high that almost any hash meets it.
bool CheckParentProofOfWork(const uint256& hash, uint32_t nBits, const Consensus::Params& params)
{
    bool negative = false, overflow = false;
    arith_uint256 target;
    target.SetCompact(nBits, &negative, &overflow);
    if (negative || target == 0 || overflow || target > UintToArith256(params.parent_chain_pow_limit)) return false;
    return UintToArith256(hash) <= target;
}

bool GetAmountFromParentChainPegin(CAmount& amount, const Sidechain::Rudezu::CTransaction& tx, uint32_t n)
{
    amount = tx.vout[n].nValue;
    return true;
}

// A blinded value or asset cannot be compared with the claim, so it counts as no amount, and so
// does another asset: a deposit of something else must not pass for the pegged one. amount is
// written only on success.
bool GetAmountFromParentChainPegin(CAmount& amount, const CTransaction& tx, uint32_t n, const Consensus::Params& params)
{
    const CTxOut& out = tx.vout[n];
    if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit()) return false;
    if (out.nAsset.GetAsset() != params.parent_pegged_asset) return false;
    amount = out.nValue.GetAmount();
    return true;
}

bool IsValidPeginWitness(const CWitnessStack& pegin_witness, const FedpegScriptList& fedpegscripts, const COutPoint& prevout, std::string& err,
                         bool ask_parent, bool* too_shallow)
{
    // Cleared before the first return, so that the early failures do not leave a stale true
    // behind.
    if (too_shallow) *too_shallow = false;
    const Consensus::Params& consensus = Params().GetConsensus();
    if (!consensus.has_parent_chain) {
        err = "Parent chain is not enabled on this network.";
        return false;
    }
    const auto& stack = pegin_witness.stack;
    if (stack.size() != 6) {
        err = "Not enough stack items.";
        return false;
    }
    const std::optional<CAmount> value = ReadAmount(stack[0]);
    if (!value) {
        err = "Could not deserialize value.";
        return false;
    }
    if (!MoneyRange(*value)) {
        err = "Value was not in valid value range.";
        return false;
    }
    if (stack[1].size() != 32) {
        err = "Asset type was not 32 bytes.";
        return false;
    }
    if (stack[2].size() != 32) {
        err = "Parent genesis blockchaash was not 32 bytes.";
        return false;
    }
    const CScript claim_script(stack[3].begin(), stack[3].end());
    if (claim_script.size() > 100) {
        err = "Claim script is too large.";
        return false;
    }

    // An empty parent_chain_signblockscript marks a proof-of-work parent and selects the types
    // that the last two items are read as.
    const bool pow_parent = consensus.parent_chain_signblockscript.empty();
    ProvenDeposit deposit;
    if (pow_parent) {
        auto proof = ReadProof<ParentMerkleBlock>(stack[5]);
        if (!proof) {
            err = "Could not extract block and tx from merkleblock.";
            return false;
        }
        deposit = proof->first;
        if (!CheckParentProofOfWork(deposit.block_hash, proof->second.header.nBits, consensus)) {
            err = "Parent proof of work is invalid or insufficient.";
            return false;
        }
        const auto tx = ReadWhole<Sidechain::Rudezu::CMutableTransaction>(stack[4]);
        const auto amount_of = [](CAmount& amount, const Sidechain::Rudezu::CTransaction& t, uint32_t n) {
            return GetAmountFromParentChainPegin(amount, t, n);
        };
        if (!tx || !DepositMatches(Sidechain::Rudezu::CTransaction(*tx), prevout, *value, claim_script, fedpegscripts, amount_of)) {
            err = "Peg-in tx is invalid.";
            return false;
        }
    } else {
        auto proof = ReadProof<MerkleBlock>(stack[5]);
        if (!proof) {
            err = "Could not extract block and tx from merkleblock.";
            return false;
        }
        deposit = proof->first;
        if (!CheckProofSignedParent(proof->second.header, consensus)) {
            err = "Parent signed block is invalid.";
            return false;
        }
        const auto tx = ReadWhole<CMutableTransaction>(stack[4]);
        const auto amount_of = [&consensus](CAmount& amount, const CTransaction& t, uint32_t n) {
            return GetAmountFromParentChainPegin(amount, t, n, consensus);
        };
        if (!tx || !DepositMatches(CTransaction(*tx), prevout, *value, claim_script, fedpegscripts, amount_of)) {
            err = "Peg-in tx is invalid.";
            return false;
        }
    }

    // DepositMatches tied the transaction to prevout; this ties the proof to it as well. Without
    // it, a proof for some unrelated transaction in a real parent block would do.
    if (prevout.hash != deposit.txid) {
        err = "Merkle proof and txid mismatch.";
        return false;
    }
    if (uint256(stack[2]) != Params().ParentGenesisBlockHash()) {
        err = "Parent genesis block mismatch.";
        return false;
    }
    if (CAsset(stack[1]) != consensus.pegged_asset) return false;

    // The default is true at this point, since a chain without a parent has already returned, so
    // the daemon is asked unless the option turns it off.
    if (ask_parent && g_args.GetBoolArg("-validatepegin", consensus.has_parent_chain)) {
        uint32_t depth = consensus.pegin_min_depth;
        // Position 0 is the coinbase, which must wait for at least 100 confirmations: a
        // pegin_min_depth of 8 is raised to 100, while 120 stays 120.
        if (deposit.position == 0 && depth < PEGIN_COINBASE_DEPTH) depth = PEGIN_COINBASE_DEPTH;
        if (!AskParentBlockConfirmed(deposit.block_hash, int(depth), deposit.tx_count)) {
            err = "Needs more confirmations.";
            if (too_shallow) *too_shallow = true;
            return false;
        }
    }
    return true;
}

CWitnessStack CreatePeginWitness(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                 const Sidechain::Rudezu::SharedTransaction& tx, const ParentMerkleBlock& merkle_block)
{
    return BuildPeginWitnessStack(value, asset, genesis_hash, claim_script, tx, merkle_block);
}

CWitnessStack CreatePeginWitness(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                 const SharedTransaction& tx, const MerkleBlock& merkle_block)
{
    return BuildPeginWitnessStack(value, asset, genesis_hash, claim_script, tx, merkle_block);
}

// A false return comes before anything is written. A throw can come later, when value, asset,
// genesis_hash and claim_script have already been assigned, so the outputs are to be used only
// after true. tx and proof are set together at the end of each branch.
bool SplitPeginWitness(const CWitnessStack& pegin_witness, CAmount& value, CAsset& asset, uint256& genesis_hash, CScript& claim_script,
                       PeginParentTransaction& tx, PeginTransactionProof& proof)
{
    const auto& stack = pegin_witness.stack;
    if (stack.size() != 6) return false;
    if (stack[1].size() != 32 || stack[2].size() != 32) return false;
    CDataStream amount(std::span<const uint8_t>(stack[0]), SER_NETWORK, PEGIN_STREAM_VERSION);
    amount >> value;
    asset = CAsset(stack[1]);
    genesis_hash = uint256(stack[2]);
    claim_script = CScript(stack[3].begin(), stack[3].end());
    CDataStream tx_stream(std::span<const uint8_t>(stack[4]), SER_NETWORK, PEGIN_STREAM_VERSION);
    CDataStream proof_stream(std::span<const uint8_t>(stack[5]), SER_NETWORK, PEGIN_STREAM_VERSION);
    if (Params().GetConsensus().parent_chain_signblockscript.empty()) {
        Sidechain::Rudezu::SharedTransaction parent_tx;
        Sidechain::Rudezu::MakeParentTransactionRefFromStream(tx_stream, parent_tx);
        ParentMerkleBlock block;
        proof_stream >> block;
        tx = parent_tx;
        proof = block;
    } else {
        SharedTransaction parent_tx;
        MakeTransactionRefFromStream(tx_stream, parent_tx);
        MerkleBlock block;
        proof_stream >> block;
        tx = parent_tx;
        proof = block;
    }
    return true;
}

CTxOut ClaimedOutputFromPeginWitness(const CWitnessStack& pegin_witness)
{
    const auto& stack = pegin_witness.stack;
    // Item 3 is read below, so four items are the least that will do; the transaction and proof
    // play no part here.
    if (stack.size() < 4 || stack[1].size() != 32) return CTxOut();
    CDataStream amount_stream(std::span<const uint8_t>(stack[0]), SER_NETWORK, PEGIN_STREAM_VERSION);
    CAmount value = 0;
    amount_stream >> value;
    amount_stream.clear();
    return CTxOut(CBlindableAsset(CAsset(stack[1])), CBlindableValue(value), CScript(stack[3].begin(), stack[3].end()));
}
