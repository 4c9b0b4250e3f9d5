// Compact forms of outputs for the coin database, undo files and snapshots.
//
// Standard scripts shrink to a type byte (0-5) and a 20- or 32-byte payload;
// other scripts are stored raw behind VarInt(length + 6). Explicit amounts
// are packed by their decimal exponent into a short VarInt; committed values
// and assets are stored as they are. The output's nonce is never stored.
// Both directions read g_con_quillonmode at every call.
#ifndef KORVANE_COMPRESSOR_H
#define KORVANE_COMPRESSOR_H

#include <crypto/check.h>
#include <prevector.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>

#include <cstdint>

/** A compact script form: type byte and payload, at most 33 bytes, inline. */
using CompactScriptForm = prevector<33, unsigned char>;

/** Number of special script forms; markers below it are forms. */
static constexpr unsigned int nSpecialScripts = 6;

/** True and the form filled when script is one of the six standard forms;
 *  otherwise false with out untouched. */
bool CompressScriptForm(const CScript& script, CompactScriptForm& out);
/** Payload length of a form type: 20 for 0-1, 32 for 2-5, else 0. */
unsigned int SpecialScriptFormSize(unsigned int nSize);
/** Rebuilds the script of a form; false for an unknown type or a type 4/5
 *  payload that is not a curve point (script then untouched). */
bool ExpandScriptForm(CScript& script, unsigned int nSize, const CompactScriptForm& in);

uint64_t PackAmount(uint64_t n);
uint64_t UnpackAmount(uint64_t x);

/** Public-key services the compact forms need from the curve library. */
namespace compressor_keys {
/** True when the 65 bytes are an uncompressed key on the curve. */
bool IsFullyValidUncompressed(const unsigned char key[65]);
/** Turns a 33-byte compressed key into the 65-byte form; false when it is not a curve point. */
bool Decompress(const unsigned char compressed[33], unsigned char out[65]);
} // namespace compressor_keys

/** A script in the compact script form. Reading a type 4 or 5 form whose
 *  payload is not a curve point fails with "Invalid compressed public key". */
struct CompactScriptFormatter {
    template <typename Stream> void Ser(Stream& s, const CScript& script)
    {
        CompactScriptForm form;
        if (CompressScriptForm(script, form)) {
            s.write(std::as_bytes(std::span{form.data(), form.size()}));
            return;
        }
        unsigned int nSize = script.size() + nSpecialScripts;
        WriteVarInt<Stream, VarIntMode::DEFAULT, unsigned int>(s, nSize);
        s.write(std::as_bytes(std::span{script.data(), script.size()}));
    }

    template <typename Stream> void Unser(Stream& s, CScript& script)
    {
        unsigned int nSize = ReadVarInt<Stream, VarIntMode::DEFAULT, unsigned int>(s);
        if (nSize < nSpecialScripts) {
            CompactScriptForm vch(SpecialScriptFormSize(nSize), 0x00);
            s.read(std::as_writable_bytes(std::span{vch.data(), vch.size()}));
            if (!ExpandScriptForm(script, nSize, vch)) ThrowIoFailure("Invalid compressed public key");
            return;
        }
        nSize -= nSpecialScripts;
        if (nSize > MAX_SCRIPT_SIZE) {
            // Too long to ever be spent: keep an unspendable script and skip the bytes.
            script.clear();
            script << OP_RETURN;
            s.ignore(nSize);
        } else {
            script.resize(nSize);
            s.read(std::as_writable_bytes(std::span{script.data(), script.size()}));
        }
    }
};

/** An output in the compact output form. */
struct CompactTxOutFormatter {
    template <typename Stream> void Ser(Stream& s, const CTxOut& txout)
    {
        if (g_con_quillonmode) {
            if (txout.nValue.IsExplicit()) {
                ser_writedata8(s, 0x00);
                WriteVarInt<Stream, VarIntMode::DEFAULT, uint64_t>(s, PackAmount(uint64_t(txout.nValue.GetAmount())));
            } else {
                ser_writedata8(s, 0x01);
                ::Serialize(s, txout.nValue);
            }
            ::Serialize(s, txout.nAsset);
        } else {
            KORVANE_CRYPTO_ASSERT(txout.nValue.IsExplicit() && "val.IsExplicit()");
            WriteVarInt<Stream, VarIntMode::DEFAULT, uint64_t>(s, PackAmount(uint64_t(txout.nValue.GetAmount())));
        }
        CompactScriptFormatter().Ser(s, txout.scriptPubKey);
    }

    template <typename Stream> void Unser(Stream& s, CTxOut& txout)
    {
        if (g_con_quillonmode) {
            uint8_t marker = ser_readdata8(s);
            if (marker == 0x00) {
                uint64_t x = ReadVarInt<Stream, VarIntMode::DEFAULT, uint64_t>(s);
                txout.nValue.SetToAmount(CAmount(UnpackAmount(x)));
            } else {
                ::Unserialize(s, txout.nValue);
            }
            ::Unserialize(s, txout.nAsset);
        } else {
            uint64_t x = ReadVarInt<Stream, VarIntMode::DEFAULT, uint64_t>(s);
            txout.nValue.SetToAmount(CAmount(UnpackAmount(x)));
        }
        CompactScriptFormatter().Unser(s, txout.scriptPubKey);
    }
};

#endif // KORVANE_COMPRESSOR_H
