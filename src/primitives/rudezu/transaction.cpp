/*
 * Supplies the hashes, output total and log text of parent-chain transactions. The converting
 * constructors copy or move the fields in first and then hash them once, so later reads of either
 * hash cost nothing. CMutableTransaction keeps no such cache and hashes its current fields at each
 * call.
 */
#include <crypto/check.h>
#include <primitives/rudezu/transaction.h>

#include <hash.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <stdexcept>

namespace Sidechain::Rudezu {

std::string COutPoint::ToString() const
{
    return tinyformat::format("COutPoint(%s, %u)", hash.ToString().substr(0, 10), n);
}

std::string CTxIn::ToString() const
{
    std::string str = "CTxIn(" + prevout.ToString();
    // A null prevout marks a coinbase input, whose script is printed in full; other scripts are
    // cut to 24 hex digits, that is 12 bytes.
    if (prevout.IsNull()) {
        str += tinyformat::format(", coinbase %s", ToHexString(scriptSig));
    } else {
        str += tinyformat::format(", scriptSig=%s", ToHexString(scriptSig).substr(0, 24));
    }
    if (nSequence != 0xffffffff) str += tinyformat::format(", nSequence=%u", nSequence);
    return str + ")";
}

std::string CTxOut::ToString() const
{
    return tinyformat::format("CTxOut(nValue=%d.%08d, scriptPubKey=%s)", nValue / COIN, nValue % COIN, ToHexString(scriptPubKey).substr(0, 30));
}

uint256 CMutableTransaction::GetHash() const { return SerializeHash(*this, SER_GETHASH, VERSION_NO_WITNESS); }

uint256 CTransaction::ComputeHash() const { return SerializeHash(*this, SER_GETHASH, VERSION_NO_WITNESS); }
uint256 CTransaction::ComputeWitnessHash() const
{
    // Without witness data both serializations are the same bytes, so the id is reused. This reads
    // hash, which must therefore be initialised before m_witness_hash.
    if (!HasWitness()) return hash;
    return SerializeHash(*this, SER_GETHASH, 0);
}

CTransaction::CTransaction() : vin(), vout(), nVersion(2), nLockTime(0), hash(), m_witness_hash() {}
CTransaction::CTransaction(const CMutableTransaction& tx)
    : vin(tx.vin), vout(tx.vout), nVersion(tx.nVersion), nLockTime(tx.nLockTime), hash(ComputeHash()), m_witness_hash(ComputeWitnessHash()) {}
CTransaction::CTransaction(CMutableTransaction&& tx)
    : vin(std::move(tx.vin)), vout(std::move(tx.vout)), nVersion(tx.nVersion), nLockTime(tx.nLockTime), hash(ComputeHash()), m_witness_hash(ComputeWitnessHash()) {}

CAmount CTransaction::GetValueOut() const
{
    CAmount nValueOut = 0;
    for (const auto& out : vout) {
        // Each value is checked alone before it is added, so the sum of two in-range amounts
        // cannot overflow. A null output's -1 is refused here too.
        if (!MoneyRange(out.nValue) || !MoneyRange(nValueOut + out.nValue)) throw std::runtime_error("GetValueOut: value out of range");
        nValueOut += out.nValue;
    }
    KORVANE_CRYPTO_ASSERT(MoneyRange(nValueOut));
    return nValueOut;
}

unsigned int CTransaction::GetTotalSize() const { return unsigned(GetSerializeSize(*this, NET_PROTOCOL_VERSION)); }

std::string CTransaction::ToString() const
{
    std::string str = tinyformat::format("CTransaction(hash=%s, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%u)\n",
                                         GetHash().ToString().substr(0, 10), nVersion, vin.size(), vout.size(), nLockTime);
    for (const auto& in : vin) str += "    " + in.ToString() + "\n";
    // Witness stacks follow as a block of their own, one line per input in input order, empty
    // stacks included.
    for (const auto& in : vin) str += "    " + in.scriptWitness.ToString() + "\n";
    for (const auto& out : vout) str += "    " + out.ToString() + "\n";
    return str;
}

} // namespace Sidechain::Rudezu
