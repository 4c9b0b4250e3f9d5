/*
 * Derives the on-chain form of a covenant offer and prices a fill of it off chain.
 * BuildCovenantOutput checks the terms, builds the leaf script, hashes it up the merkle path to a
 * root, tweaks the internal key with that root and returns what a spend of the output needs.
 * PlanCovenantFill applies the same amount rules that the script enforces at spend time, so the
 * two must change together: a limit or rounding altered in one would plan fills that the other
 * rejects.
 */
#include <wallet/rpc/covenant.h>

#include <pubkey.h>
#include <script/taproot_hash.h>
#include <uint256.h>
#include <util/muldiv.h>

#include <span>

namespace wallet {

std::array<unsigned char, 8> LE64Bytes(int64_t value)
{
    std::array<unsigned char, 8> out{};
    const uint64_t v = static_cast<uint64_t>(value);
    // 258 becomes 02 01 followed by six zero bytes, and -1 becomes eight ff bytes.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
    return out;
}

CovenantFill PlanCovenantFill(const CovenantTerms& terms, int64_t available, int64_t requested)
{
    CovenantFill fill;
    if (available <= 0 || requested <= 0 || available < requested) return fill;
    if (terms.min_lot <= 0 || terms.rate_num <= 0 || terms.rate_den <= 0) return fill;
    if (requested < terms.min_lot) return fill;
    const int64_t remainder = available - requested;
    // A fill either empties the covenant or leaves a full lot: with 100 available and a minimum of
    // 25, taking 60 leaves 40 and passes, while taking 80 leaves 20 and fails.
    if (remainder != 0 && remainder < terms.min_lot) return fill;
    const int64_t price = MulDivCeil(requested, terms.rate_num, terms.rate_den);
    if (price <= 0) return fill;
    // Filled in only after the checks above have passed, so a refused plan keeps its zero amounts.
    fill.taken = requested;
    fill.price = price;
    fill.remainder = remainder;
    fill.remainder_needed = remainder > 0;
    fill.ok = true;
    return fill;
}

namespace {

void PushLE64(CScript& script, int64_t value)
{
    // The 64-bit opcodes take operands of exactly 8 bytes, while streaming an int64_t into a
    // CScript would write a variable-length script number.
    const auto bytes = LE64Bytes(value);
    script << std::span<const unsigned char>(bytes);
}

/** Pushes 2i+1 for the spending input i: the remainder output. */
void PushRemainderIndex(CScript& s)
{
    s << OP_PUSHCURRENTINPUTINDEX << OP_DUP << OP_ADD << OP_1ADD;
}

/** Pushes 2i: the payment output. */
void PushPaymentIndex(CScript& s)
{
    s << OP_PUSHCURRENTINPUTINDEX << OP_DUP << OP_ADD;
}

} // namespace

CScript BuildCovenantScript(const CAsset& offered_asset, const CAsset& wanted_asset, int64_t rate_num, int64_t rate_den,
                            int64_t min_lot, const std::vector<unsigned char>& maker_program)
{
    const std::span<const unsigned char> offered(offered_asset.begin(), offered_asset.end());
    const std::span<const unsigned char> wanted(wanted_asset.begin(), wanted_asset.end());
    CScript s;
    // The covenant input's value, explicit, stays on the stack.
    s << OP_PUSHCURRENTINPUTINDEX << OP_INSPECTINPUTVALUE << OP_1 << OP_EQUALVERIFY;
    // Is there an output 2i+1 ...
    PushRemainderIndex(s);
    // The index test guards the introspection opcodes that follow, which fail on an index past the
    // last output. Each of the three branches leaves one 8-byte remainder above the input value,
    // as OP_SUB64 needs.
    s << OP_INSPECTNUMOUTPUTS << OP_LESSTHAN << OP_IF;
    // ... with the offered asset, explicitly ...
    PushRemainderIndex(s);
    s << OP_INSPECTOUTPUTASSET << OP_1 << OP_EQUALVERIFY << offered << OP_EQUAL << OP_IF;
    // ... paying the covenant's own script ...
    PushRemainderIndex(s);
    // The stack holds output program, output version, input program, input version. OP_ROT lifts
    // the output version to the top, so the first OP_EQUALVERIFY compares versions and the second
    // programs.
    s << OP_INSPECTOUTPUTSCRIPTPUBKEY << OP_PUSHCURRENTINPUTINDEX << OP_INSPECTINPUTSCRIPTPUBKEY << OP_ROT
      << OP_EQUALVERIFY << OP_EQUALVERIFY;
    // ... an explicit remainder of at least the minimum.
    PushRemainderIndex(s);
    s << OP_INSPECTOUTPUTVALUE << OP_1 << OP_EQUALVERIFY << OP_DUP;
    PushLE64(s, min_lot);
    s << OP_GREATERTHANOREQUAL64 << OP_VERIFY;
    // No such output, or another asset: remainder 0.
    s << OP_ELSE;
    PushLE64(s, 0);
    s << OP_ENDIF << OP_ELSE;
    PushLE64(s, 0);
    s << OP_ENDIF;
    // taken = input value - remainder, at least the minimum.
    s << OP_SUB64 << OP_VERIFY << OP_DUP;
    PushLE64(s, min_lot);
    s << OP_GREATERTHANOREQUAL64 << OP_VERIFY;
    // price = ceil(taken * num / den); OP_NIP drops the division's remainder.
    PushLE64(s, rate_num);
    s << OP_MUL64 << OP_VERIFY;
    // Adding den - 1 before the truncating division rounds up: 60 taken at 3/7 gives 180 + 6 =
    // 186, and 186 / 7 gives 26.
    PushLE64(s, rate_den - 1);
    s << OP_ADD64 << OP_VERIFY;
    PushLE64(s, rate_den);
    s << OP_DIV64 << OP_VERIFY << OP_NIP;
    // Output 2i pays the wanted asset, explicitly ...
    PushPaymentIndex(s);
    s << OP_INSPECTOUTPUTASSET << OP_1 << OP_EQUALVERIFY << wanted << OP_EQUALVERIFY;
    // ... to the maker's version-1 program ...
    PushPaymentIndex(s);
    s << OP_INSPECTOUTPUTSCRIPTPUBKEY << OP_1 << OP_EQUALVERIFY << std::span<const unsigned char>(maker_program)
      << OP_EQUALVERIFY;
    // ... at least the price: the script's result.
    PushPaymentIndex(s);
    s << OP_INSPECTOUTPUTVALUE << OP_1 << OP_EQUALVERIFY << OP_SWAP << OP_GREATERTHANOREQUAL64;
    return s;
}

std::vector<unsigned char> BuildControlBlock(const std::vector<unsigned char>& internal_key,
                                             const std::vector<std::vector<unsigned char>>& merkle_path, int parity)
{
    std::vector<unsigned char> control;
    control.reserve(1 + internal_key.size() + 32 * merkle_path.size());
    control.push_back(static_cast<unsigned char>(COVENANT_LEAF_VERSION + (parity ? 1 : 0)));
    control.insert(control.end(), internal_key.begin(), internal_key.end());
    for (const auto& node : merkle_path) control.insert(control.end(), node.begin(), node.end());
    return control;
}

CovenantOutput BuildCovenantOutput(const CovenantTerms& terms)
{
    CovenantOutput out;
    // BuildControlBlock copies the key and nodes as given, so these size checks keep the block at
    // 33 bytes plus 32 per node: 97 bytes for two nodes.
    if (terms.internal_key.size() != 32 || terms.maker_program.size() != 32) return out;
    if (terms.rate_num < 1 || terms.rate_den < 1 || terms.min_lot < 1) return out;
    for (const auto& node : terms.merkle_path) {
        if (node.size() != 32) return out;
    }
    CScript leaf = BuildCovenantScript(terms.offered_asset, terms.wanted_asset, terms.rate_num, terms.rate_den,
                                       terms.min_lot, terms.maker_program);
    const uint256 leaf_hash = TapLeafHash(COVENANT_LEAF_VERSION, std::span<const unsigned char>(leaf.data(), leaf.size()));
    // The parity bit does not enter the root.
    const uint256 root = TapMerkleRoot(BuildControlBlock(terms.internal_key, terms.merkle_path, 0), leaf_hash);
    const CSchnorrPubKey internal{std::span<const unsigned char>(terms.internal_key)};
    const auto tweaked = internal.CreateTapTweak(&root);
    if (!tweaked) return out;
    out.leaf_script = std::move(leaf);
    // Built a second time because the output key's parity is known only after the tweak; a wrong
    // bit would make the script-path spend fail.
    out.control_block = BuildControlBlock(terms.internal_key, terms.merkle_path, tweaked->second ? 1 : 0);
    out.script_pubkey = CScript() << OP_1 << std::span<const unsigned char>(tweaked->first.begin(), tweaked->first.end());
    out.ok = true;
    return out;
}

} // namespace wallet
