// Undo records: what a connected block spent, so that it can be disconnected.
// An undo coin is a coin record with a retired version field (written 0x00,
// read as a discarded VarInt) after the code when the height is above 0; a
// transaction undo record lists the coins its inputs spent, in input order;
// a block undo record lists the transaction undo records in block order.
#ifndef KORVANE_UNDO_H
#define KORVANE_UNDO_H

#include <compressor.h>
#include <primitives/coin.h>
#include <serialize.h>

#include <vector>

/** Formatter for a Coin in undo form. */
struct TxInUndoFormatter {
    template <typename Stream> void Ser(Stream& s, const Coin& txout)
    {
        ::Serialize(s, VARINT(txout.GetCode()));
        if (txout.nHeight > 0) {
            // Retired version field, kept for the file format.
            ::Serialize(s, uint8_t{0});
        }
        CompactTxOutFormatter().Ser(s, txout.out);
    }
    template <typename Stream> void Unser(Stream& s, Coin& txout)
    {
        uint32_t nCode = 0;
        ::Unserialize(s, VARINT(nCode));
        txout.nHeight = nCode >> 1;
        txout.fCoinBase = nCode & 1;
        if (txout.nHeight > 0) {
            unsigned int nVersionDummy;
            ::Unserialize(s, VARINT(nVersionDummy));
        }
        CompactTxOutFormatter().Unser(s, txout.out);
    }
};

/** The coins one transaction's inputs spent. */
class CTxUndo
{
public:
    std::vector<Coin> vprevout;

    SERIALIZE_METHODS(CTxUndo, obj) { READWRITE(Using<VectorFormatter<TxInUndoFormatter>>(obj.vprevout)); }
};

/** The undo records of a block's transactions. */
class CBlockUndo
{
public:
    std::vector<CTxUndo> vtxundo;

    SERIALIZE_METHODS(CBlockUndo, obj) { READWRITE(obj.vtxundo); }
};

#endif // KORVANE_UNDO_H
