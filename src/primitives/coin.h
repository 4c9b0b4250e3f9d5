// A Coin: one unspent output with the height and coinbase flag of the
// transaction that created it. Its record (the coin database value, the coin
// of a snapshot record) is VarInt(height * 2 + coinbase) followed by the
// compact output form. A spent coin (null output) is never written, and a
// record that reads as one is refused ("Coin record holds no output"): it
// can only come from a damaged database or snapshot file, and keeping it
// would stop the program when the coin is written again.
#ifndef KORVANE_PRIMITIVES_COIN_H
#define KORVANE_PRIMITIVES_COIN_H

#include <crypto/check.h>
#include <compressor.h>
#include <primitives/transaction.h>
#include <serialize.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

/** The heap block the memory accounting assumes for a request of n bytes on a
 *  64-bit platform: 0 for nothing, otherwise n + 31 rounded down to 16. */
constexpr size_t HeapBlockUsage(size_t n) { return n == 0 ? 0 : ((n + 31) >> 4) << 4; }

class Coin
{
public:
    CTxOut out;
    unsigned int fCoinBase : 1;
    uint32_t nHeight : 31;

    Coin() : fCoinBase(false), nHeight(0) {}
    Coin(CTxOut outIn, int nHeightIn, bool fCoinBaseIn) : out(std::move(outIn)), fCoinBase(fCoinBaseIn), nHeight(uint32_t(nHeightIn)) {}

    void Clear()
    {
        out.SetNull();
        fCoinBase = false;
        nHeight = 0;
    }
    bool IsCoinBase() const { return fCoinBase; }
    bool IsSpent() const { return out.IsNull(); }
    uint32_t GetCode() const { return nHeight * uint32_t{2} + fCoinBase; }
    /** Heap bytes charged for this coin: the script's buffer when it is held
     *  out of line; the asset, value and nonce buffers are not counted. */
    size_t DynamicMemoryUsage() const
    {
        return out.scriptPubKey.is_heap() ? HeapBlockUsage(out.scriptPubKey.capacity()) : 0;
    }

    template <typename Stream> void Serialize(Stream& s) const
    {
        KORVANE_CRYPTO_ASSERT(!IsSpent() && "!IsSpent()");
        ::Serialize(s, VARINT(GetCode()));
        CompactTxOutFormatter().Ser(s, out);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        uint32_t code = 0;
        ::Unserialize(s, VARINT(code));
        nHeight = code >> 1;
        fCoinBase = code & 1;
        CompactTxOutFormatter().Unser(s, out);
        if (IsSpent()) ThrowIoFailure("Coin record holds no output");
    }

    friend bool operator==(const Coin& a, const Coin& b)
    {
        return a.fCoinBase == b.fCoinBase && a.nHeight == b.nHeight && a.out == b.out;
    }
};

#endif // KORVANE_PRIMITIVES_COIN_H
