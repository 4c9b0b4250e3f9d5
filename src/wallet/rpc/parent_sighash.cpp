/*
 * Hashes the outpoints, sequences and outputs of the whole transaction separately, then feeds
 * those three digests into a final hash together with the signed input's own outpoint, script,
 * amount and sequence.
 */
#include <wallet/rpc/parent_sighash.h>

#include <hash.h>
#include <util/check.h>

namespace wallet {

namespace {
constexpr uint32_t SIGHASH_ALL_TYPE = 1;
} // namespace

uint256 ParentSegwitV0SignatureHash(const ParentMutableTransaction& tx, size_t n, const CScript& script_code, CAmount amount)
{
    CHECK_NONFATAL(n < tx.vin.size());
    HashingWriter prevouts(SER_GETHASH, 0);
    HashingWriter sequences(SER_GETHASH, 0);
    for (const auto& in : tx.vin) {
        prevouts << in.prevout;
        sequences << in.nSequence;
    }
    HashingWriter outputs(SER_GETHASH, 0);
    for (const auto& out : tx.vout) outputs << out;

    const auto& input = tx.vin[n];
    HashingWriter digest(SER_GETHASH, 0);
    // BIP 143 fixes this field order; swapping any two fields gives a hash no verifier reproduces.
    digest << tx.nVersion << prevouts.GetHash() << sequences.GetHash() << input.prevout;
    digest.WriteScript(script_code);
    digest << int64_t(amount) << input.nSequence << outputs.GetHash() << tx.nLockTime << SIGHASH_ALL_TYPE;
    return digest.GetHash();
}

} // namespace wallet
