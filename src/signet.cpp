/*
 * Checks that a block carries a valid solution to the network's signet challenge. The solution is
 * cut out of the coinbase's witness commitment, and the remaining block data is bound into a pair
 * of virtual transactions: one whose output is locked by the challenge, and one that spends it
 * with the solution. The script interpreter then judges that spend like an ordinary input. A block
 * that cannot be turned into the pair fails the check.
 */
#include <signet.h>

#include <consensus/merkle.h>
#include <consensus/params.h>
#include <logging.h>
#include <script/interpreter.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <streams.h>

#include <algorithm>
#include <exception>
#include <span>
#include <vector>

namespace {

/** Protocol version the solution bytes are read with. */
constexpr int SIGNET_SOLUTION_READ_VERSION = 209;

/** OP_RETURN, push of 36 bytes, then the witness-commitment tag aa21a9ed. */
constexpr std::array<unsigned char, 6> WITNESS_COMMITMENT_PREFIX{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
// The six prefix bytes plus a 32-byte hash. The size test runs first, so the comparison does not
// read past a short script.
constexpr size_t MIN_WITNESS_COMMITMENT_SIZE = 38;

/** Index of the last witness-commitment output of the coinbase, or none. */
std::optional<size_t> WitnessCommitmentIndex(const CMutableTransaction& coinbase)
{
    std::optional<size_t> found;
    for (size_t i = 0; i < coinbase.vout.size(); ++i) {
        const CScript& script = coinbase.vout[i].scriptPubKey;
        if (script.size() >= MIN_WITNESS_COMMITMENT_SIZE &&
            std::equal(WITNESS_COMMITMENT_PREFIX.begin(), WITNESS_COMMITMENT_PREFIX.end(), script.begin())) {
            // No break here: a later match replaces an earlier one.
            found = i;
        }
    }
    return found;
}

/** Takes the first push that begins with the signet header (and is longer
 *  than it) out of commitment: its bytes after the header go to section and
 *  the push is cut down to the header. Every other push is rewritten with its
 *  shortest encoding, other operations as they are. The script is replaced
 *  only when a section was found. */
bool FetchAndClearSignetSection(CScript& commitment, std::vector<unsigned char>& section)
{
    CScript replacement;
    bool found = false;
    CScript::const_iterator pc = commitment.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    // GetOp returning false ends the loop, so replacement holds just the operations parsed up to
    // that point.
    while (commitment.GetOp(pc, opcode, data)) {
        if (!data.empty()) {
            // A push equal to the bare header is not longer than it and does not count, so a
            // section that is found has at least one byte.
            if (!found && data.size() > SIGNET_HEADER.size() && std::equal(SIGNET_HEADER.begin(), SIGNET_HEADER.end(), data.begin())) {
                found = true;
                section.assign(data.begin() + SIGNET_HEADER.size(), data.end());
                data.resize(SIGNET_HEADER.size());
            }
            replacement << data;
        } else {
            replacement << opcode;
        }
    }
    if (found) commitment = replacement;
    return found;
}

// Serializes the version, previous block hash, signet merkle root and time: 4 + 32 + 32 + 4 = 72
// bytes. The nonce and difficulty bits are left out, so a solution does not depend on them.
std::vector<unsigned char> BlockData(const CBlock& block, const uint256& signet_root)
{
    std::vector<unsigned char> out;
    out.reserve(72);
    const auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    le32(static_cast<uint32_t>(block.nVersion));
    out.insert(out.end(), block.hashPrevBlock.begin(), block.hashPrevBlock.end());
    out.insert(out.end(), signet_root.begin(), signet_root.end());
    le32(block.nTime);
    return out;
}

CTxOut ZeroOutput(CScript script) { return CTxOut(CBlindableAsset(CAsset()), CBlindableValue(0), std::move(script)); }

} // namespace

// Builds the virtual pair, or returns nothing when the block has no coinbase or witness
// commitment, when the solution does not parse, or when a transaction pointer is null. A missing
// solution is not an error: the spending input then stays empty, which a challenge that needs no
// signature can still accept.
std::optional<SignetTxs> SignetTxs::Create(const CBlock& block, const CScript& challenge)
{
    CMutableTransaction to_spend;
    to_spend.nVersion = 0;
    to_spend.nLockTime = 0;
    to_spend.vin.emplace_back();
    to_spend.vin[0].prevout = COutPoint(); // zero hash, index 0xffffffff
    to_spend.vin[0].nSequence = 0;
    to_spend.vin[0].scriptSig = CScript() << OP_0;
    to_spend.vout.push_back(ZeroOutput(challenge));

    CMutableTransaction to_sign;
    to_sign.nVersion = 0;
    to_sign.nLockTime = 0;
    to_sign.vin.emplace_back();
    to_sign.vin[0].nSequence = 0;
    to_sign.vout.push_back(ZeroOutput(CScript() << OP_RETURN));

    if (block.vtx.empty() || !block.vtx[0]) return std::nullopt;
    // Works on a copy, so the block keeps its solution.
    CMutableTransaction modified_coinbase(*block.vtx[0]);

    const std::optional<size_t> commitment_index = WitnessCommitmentIndex(modified_coinbase);
    if (!commitment_index) return std::nullopt;

    std::vector<unsigned char> section;
    if (FetchAndClearSignetSection(modified_coinbase.vout[*commitment_index].scriptPubKey, section)) {
        try {
            SpanReader reader(SER_NETWORK, SIGNET_SOLUTION_READ_VERSION, std::span<const unsigned char>(section));
            CScript script_sig;
            std::vector<std::vector<unsigned char>> witness;
            reader >> script_sig;
            reader >> witness;
            // Leftover bytes are refused, so data cannot be appended to a solution unnoticed.
            if (!reader.empty()) return std::nullopt;
            to_sign.vin[0].scriptSig = std::move(script_sig);
            to_sign.witness.vtxinwit.resize(1);
            to_sign.witness.vtxinwit[0].scriptWitness.stack = std::move(witness);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::vector<uint256> leaves;
    leaves.reserve(block.vtx.size());
    // The first leaf is the hash of the coinbase without its solution. A solution cannot commit to
    // itself, so the block's ordinary merkle root would not do here.
    leaves.push_back(modified_coinbase.GetHash());
    for (size_t i = 1; i < block.vtx.size(); ++i) {
        if (!block.vtx[i]) return std::nullopt;
        leaves.push_back(block.vtx[i]->GetHash());
    }
    const uint256 signet_root = ComputeMerkleRoot(std::move(leaves));

    // Has to come before to_spend is hashed: the next line stores that hash in the spending input,
    // which is how a signature comes to cover the block data.
    to_spend.vin[0].scriptSig << BlockData(block, signet_root);
    to_sign.vin[0].prevout = COutPoint(to_spend.GetHash(), 0);

    return SignetTxs(CTransaction(to_spend), CTransaction(to_sign));
}

bool CheckSignetBlockSolution(const CBlock& block, const Consensus::Params& consensusParams)
{
    // The genesis block is accepted without a solution.
    if (block.GetHash() == consensusParams.hashGenesisBlock) return true;

    const CScript challenge(std::span<const unsigned char>(consensusParams.signet_challenge));
    const std::optional<SignetTxs> signet_txs = SignetTxs::Create(block, challenge);
    if (!signet_txs) {
        LogPrint(BCLog::VALIDATION, "CheckSignetBlockSolution: Errors in block (block solution parse failure)\n");
        return false;
    }

    const CTxIn& input = signet_txs->m_to_sign.vin[0];
    const CTxOut& spent = signet_txs->m_to_spend.vout[0];
    // Stays null when no solution was found, because Create adds the witness entry just for a
    // parsed section.
    const CWitnessStack* witness =
        signet_txs->m_to_sign.witness.vtxinwit.empty() ? nullptr : &signet_txs->m_to_sign.witness.vtxinwit[0].scriptWitness;

    PrecomputedSighashData txdata;
    // The spent outputs must line up with the inputs of m_to_sign, which has exactly one.
    txdata.Init(signet_txs->m_to_sign, std::vector<CTxOut>{spent});
    // The checker keeps a pointer to m_to_sign, so signet_txs has to outlive it. Index 0 is the
    // sole input, and the amount is the zero value Create gave the output.
    const TransactionSignatureChecker checker(&signet_txs->m_to_sign, 0, spent.nValue, txdata, MissingDataBehavior::FAIL);

    if (!VerifyScript(input.scriptSig, spent.scriptPubKey, witness, SIGNET_SOLUTION_VERIFY_FLAGS, checker)) {
        LogPrint(BCLog::VALIDATION, "CheckSignetBlockSolution: Errors in block (block solution invalid)\n");
        return false;
    }
    return true;
}
