/*
 * Turns a spent output's script and the available keys into a scriptSig and witness, and reads
 * signatures back out of partly signed inputs. SignTransactionInputs drives each input:
 * SignatureDataFromTransaction collects what is already there, ProduceScriptSignature solves the
 * script through SignScriptStep, and ApplySignatureDataToInput writes the result back. The solving
 * code asks a signature creator for signatures, so the same path serves real signing and the dummy
 * creator that CanSolveScript uses. SignatureData is the shared state: it carries found
 * signatures, scripts and missing items between steps and between signing rounds. The precomputed
 * digest data has to be filled before any creator uses it, and taproot signing also depends on
 * every spent output being known.
 */
#include <script/sign.h>

#include <consensus/amount.h>
#include <crypto/check.h>
#include <crypto/ripemd160.h>
#include <primitives/asset.h>
#include <primitives/chainmode.h>
#include <script/interpreter.h>
#include <script/script_error.h>
#include <script/taproot_hash.h>
#include <serialize.h>

#include <algorithm>
#include <cstring>

using valtype = std::vector<unsigned char>;

// ---- creators ----

MutableTransactionSignatureCreator::MutableTransactionSignatureCreator(const CMutableTransaction& tx, uint32_t in,
                                                                       const CBlindableValue& amount, int hash_type)
    : m_tx(&tx), m_in(in), m_hash_type(hash_type), m_amount(amount), m_checker(&tx, in, amount, MissingDataBehavior::FAIL),
      m_txdata(nullptr)
{
}

// The creator keeps the addresses of tx and txdata, so both must outlive it. Without txdata the
// checker is built without shared digests, and CreateSchnorrSig refuses to sign.
MutableTransactionSignatureCreator::MutableTransactionSignatureCreator(const CMutableTransaction& tx, uint32_t in,
                                                                       const CBlindableValue& amount,
                                                                       const PrecomputedSighashData* txdata, int hash_type)
    : m_tx(&tx), m_in(in), m_hash_type(hash_type), m_amount(amount),
      m_checker(txdata ? MutableTransactionSignatureChecker(&tx, in, amount, *txdata, MissingDataBehavior::FAIL)
                       : MutableTransactionSignatureChecker(&tx, in, amount, MissingDataBehavior::FAIL)),
      m_txdata(txdata)
{
}

bool MutableTransactionSignatureCreator::CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig,
                                                   const CKeyHash& keyid, const CScript& script_code, SigVersion sigversion,
                                                   uint32_t flags) const
{
    // Taproot and tapscript signatures go through CreateSchnorrSig; asking for one here is a
    // programming error, not a signing failure.
    KORVANE_CRYPTO_ASSERT((sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0) &&
                          "sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0");
    CKey key;
    if (!provider.GetKey(keyid, key)) return false;
    // Version-0 witness spends require compressed keys and commit to the amount.
    if (sigversion == SigVersion::WITNESS_V0 && (!key.IsCompressed() || m_amount.IsNull())) return false;

    // Type 0 (DEFAULT) exists only for taproot, so it becomes ALL here. The digest and the byte
    // appended below must use the same mapped value: a requested 0 is hashed as 1 and ends the
    // signature as 0x01.
    const int hash_type = m_hash_type == 0 ? SIGHASH_ALL : m_hash_type;
    const uint256 digest = SignatureHash(script_code, *m_tx, m_in, hash_type, m_amount, sigversion, flags, m_txdata);
    if (!key.Sign(digest, sig, true, 0)) return false;
    // Script checks read the hash type from the last signature byte, so it follows the DER data.
    sig.push_back(static_cast<unsigned char>(hash_type));
    return true;
}

// Makes a key-path signature (TAPROOT, with merkle_root) or a leaf signature (TAPSCRIPT, with
// leaf_hash). It returns false when no key is found, the precomputed data is incomplete or the
// digest cannot be formed.
bool MutableTransactionSignatureCreator::CreateSchnorrSig(const SigningProvider& provider, std::vector<unsigned char>& sig,
                                                          const CSchnorrPubKey& pubkey, const uint256* leaf_hash,
                                                          const uint256* merkle_root, SigVersion sigversion) const
{
    KORVANE_CRYPTO_ASSERT((sigversion == SigVersion::TAPROOT || sigversion == SigVersion::TAPSCRIPT) &&
                          "sigversion == SigVersion::TAPROOT || sigversion == SigVersion::TAPSCRIPT");
    CKey key;
    bool found = false;
    // A 32-byte x-only key does not tell the parity of its point, so the provider may hold the key
    // under any of the candidate ids; the first one found is used.
    for (const CKeyHash& id : pubkey.CandidateKeyIds()) {
        if (provider.GetKey(id, key)) {
            found = true;
            break;
        }
    }
    if (!found) return false;

    // The taproot digest covers every spent output: no signing on partial data.
    if (!m_txdata || !m_txdata->m_taproot_ready || !m_txdata->m_spent_outputs_ready) return false;

    ScriptExecutionState execdata;
    // The digest commits to whether an annex is present. Signatures made here state that there is
    // none, so they do not fit a witness to which an annex is added later.
    execdata.m_annex_init = true;
    execdata.m_annex_present = false;
    if (sigversion == SigVersion::TAPSCRIPT) {
        execdata.m_codeseparator_pos_init = true;
        // This is the BIP-342 value for "no OP_CODESEPARATOR executed"; it holds for the plain
        // key-and-CHECKSIG leaves that SignTaproot signs.
        execdata.m_codeseparator_pos = 0xFFFFFFFF;
        // The leaf hash ties the signature to one script leaf, so a tapscript digest cannot be
        // made without it. The key path has no leaf and passes null.
        if (!leaf_hash) return false;
        execdata.m_tapleaf_hash_init = true;
        execdata.m_tapleaf_hash = *leaf_hash;
    }
    uint256 digest;
    const uint8_t hash_type = static_cast<uint8_t>(m_hash_type);
    if (!SignatureHashSchnorr(digest, execdata, *m_tx, m_in, hash_type, sigversion, *m_txdata, MissingDataBehavior::FAIL)) return false;
    sig.resize(64);
    // Zero auxiliary randomness: BIP-340 allows it, the nonce still depends on key and message.
    if (!key.SignSchnorr(digest, sig, merkle_root, uint256())) return false;
    // BIP-341 marks DEFAULT by leaving the byte out: the signature has 64 bytes for DEFAULT and 65
    // for any other type. An explicit zero byte would be invalid.
    if (hash_type != SIGHASH_DEFAULT) sig.push_back(hash_type);
    return true;
}

namespace {
const DummySignatureChecker g_dummy_checker_instance;
const DummySignatureCreator g_dummy_creator_instance(32, 32);
} // namespace

const DummySignatureChecker& g_dummy_checker = g_dummy_checker_instance;
const DummySignatureCreator& g_dummy_creator = g_dummy_creator_instance;

const BaseSignatureChecker& DummySignatureCreator::Checker() const { return g_dummy_checker; }

bool DummySignatureCreator::CreateSig(const SigningProvider&, std::vector<unsigned char>& sig, const CKeyHash&, const CScript&,
                                      SigVersion, uint32_t) const
{
    // A DER signature whose R and S are 0x01 followed by zero bytes (low S),
    // then the ALL hash type.
    const size_t r = static_cast<uint8_t>(m_r_len);
    // With the lengths 32 and 32 of the shared instance, the result has 71 bytes: R begins at
    // index 4, the second integer tag sits at 36, S begins at 38 and the hash type is at 70.
    const size_t s = static_cast<uint8_t>(m_s_len);
    sig.assign(r + s + 7, 0);
    sig[0] = 0x30;
    // The DER length counts what follows it up to the end of S: two tag-and-length pairs plus R
    // and S. For 32 and 32 that is 68; the hash type byte is not part of it.
    sig[1] = static_cast<unsigned char>(r + s + 4);
    sig[2] = 0x02;
    sig[3] = static_cast<unsigned char>(r);
    sig[4] = 0x01;
    sig[4 + r] = 0x02;
    sig[5 + r] = static_cast<unsigned char>(s);
    sig[6 + r] = 0x01;
    sig[6 + r + s] = SIGHASH_ALL;
    return true;
}

bool DummySignatureCreator::CreateSchnorrSig(const SigningProvider&, std::vector<unsigned char>& sig, const CSchnorrPubKey&,
                                             const uint256*, const uint256*, SigVersion) const
{
    // 64 bytes is the size of a taproot signature with the DEFAULT hash type, so size estimates
    // made with this creator assume that type.
    sig.assign(64, 0);
    return true;
}

// Signs the fixed m_hash whatever the script or signature version; the optional trailing 0x01
// equals SIGHASH_ALL.
bool SimpleSignatureCreator::CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyHash& keyid,
                                       const CScript&, SigVersion, uint32_t) const
{
    CKey key;
    if (!provider.GetKey(keyid, key)) return false;
    if (!key.Sign(m_hash, sig, true, 0)) return false;
    if (m_hash_type_byte) sig.push_back(0x01);
    return true;
}

// ---- signature production ----

bool LookupScriptById(const SigningProvider& provider, const SignatureData& sigdata, const CScriptID& scriptid, CScript& script)
{
    // The provider comes first, then the scripts already in sigdata, which may stem from an
    // existing scriptSig or witness or from a merge. This lets a partly signed input be completed
    // by a provider that knows the keys but not the scripts.
    if (provider.GetCScript(scriptid, script)) return true;
    if (CScriptID(sigdata.redeem_script) == scriptid) {
        script = sigdata.redeem_script;
        return true;
    }
    if (CScriptID(sigdata.witness_script) == scriptid) {
        script = sigdata.witness_script;
        return true;
    }
    return false;
}

// Returns the signature for one key and records the outcome in sigdata: a new signature goes to
// signatures, a failure to missing_sigs.
bool CreateKeySignature(const BaseSignatureCreator& creator, SignatureData& sigdata, const SigningProvider& provider,
                        std::vector<unsigned char>& sig, const CPubKey& pubkey, const CScript& script_code, SigVersion sigversion)
{
    const CKeyHash keyid = pubkey.GetID();
    // Signatures are stored by key id alone, so a key gets one signature per SignatureData. A
    // script that lists the same key twice receives the same signature both times, and the
    // existing one is reused without being checked here.
    if (auto it = sigdata.signatures.find(keyid); it != sigdata.signatures.end()) {
        sig = it->second.second;
        return true;
    }
    KeyOrigin origin;
    // The origin is recorded before signing is tried, so it is kept even when no signature can be
    // made; SignScriptStep can later take the public key from it.
    if (provider.GetKeyOrigin(keyid, origin)) sigdata.origin_pubkeys.emplace(keyid, std::make_pair(pubkey, std::move(origin)));
    if (creator.CreateSig(provider, sig, keyid, script_code, sigversion, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE)) {
        const bool inserted = sigdata.signatures.emplace(keyid, std::make_pair(pubkey, sig)).second;
        // The lookup above found no entry for this key id, so the insertion must succeed.
        KORVANE_CRYPTO_ASSERT(inserted && "i.second");
        return true;
    }
    sigdata.missing_sigs.push_back(keyid);
    return false;
}

namespace {

// Bytes taken by the length prefix of the wire format: 252 needs 1, 253 needs 3 (a marker and two
// bytes), 65536 needs 5.
size_t CompactSizeLen(uint64_t n)
{
    if (n < 253) return 1;
    if (n <= 0xFFFF) return 3;
    if (n <= 0xFFFFFFFF) return 5;
    return 9;
}

// Witness size on the wire: the item count, then each item with its length prefix. Items of 64, 34
// and 33 bytes give 1 + 65 + 35 + 34 = 135.
size_t SerializedStackSize(const std::vector<valtype>& stack)
{
    size_t total = CompactSizeLen(stack.size());
    for (const valtype& item : stack) total += CompactSizeLen(item.size()) + item.size();
    return total;
}

// Fills ret with a complete witness stack, by the key path if possible and otherwise by one script
// leaf. Signatures found on the way stay in sigdata even when a different leaf wins.
bool SignTaproot(const SigningProvider& provider, const BaseSignatureCreator& creator, const CSchnorrPubKey& output_key,
                 SignatureData& sigdata, std::vector<valtype>& ret)
{
    TaprootSpendData spenddata;
    if (provider.GetTaprootSpendData(output_key, spenddata)) sigdata.taproot_spend_data.Merge(spenddata);

    // The key path is the cheapest spend: prefer it.
    if (sigdata.taproot_key_sig.empty()) {
        std::vector<unsigned char> sig;
        // The output key is the internal key tweaked with the merkle root, so the root must reach
        // the signer here. A leaf holds its signing key directly, which is why the leaf call below
        // passes no root.
        if (creator.CreateSchnorrSig(provider, sig, spenddata.internal_key, nullptr, &spenddata.merkle_root, SigVersion::TAPROOT)) {
            sigdata.taproot_key_sig = std::move(sig);
        }
    }
    if (!sigdata.taproot_key_sig.empty()) {
        ret = {sigdata.taproot_key_sig};
        return true;
    }

    // Otherwise the single-key leaf with the smallest witness.
    std::optional<std::vector<valtype>> best;
    for (const auto& [leaf, control_blocks] : sigdata.taproot_spend_data.scripts) {
        const auto& [script, leaf_version] = leaf;
        if (leaf_version != TAPROOT_LEAF_TAPSCRIPT) continue;
        if (control_blocks.empty()) continue;
        // Matches exactly one shape: 0x20 (push 32 bytes), the x-only key and OP_CHECKSIG, 1 + 32
        // + 1 = 34 bytes. The size test comes first, so reading script[33] stays in range. Other
        // leaves are skipped.
        if (script.size() != 34 || script[0] != 0x20 || script[33] != OP_CHECKSIG) continue;
        const uint256 leaf_hash = TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, std::span<const unsigned char>(script.data(), script.size()));
        const CSchnorrPubKey key{std::span<const unsigned char>(script.data() + 1, 32)};
        std::vector<unsigned char> sig;
        // The key alone would not identify a signature, because the digest commits to the leaf;
        // two leaves with the same key need separate signatures.
        if (auto it = sigdata.taproot_leaf_sigs.find({key, leaf_hash}); it != sigdata.taproot_leaf_sigs.end()) {
            sig = it->second;
        } else if (creator.CreateSchnorrSig(provider, sig, key, &leaf_hash, nullptr, SigVersion::TAPSCRIPT)) {
            sigdata.taproot_leaf_sigs[{key, leaf_hash}] = sig;
        } else {
            continue;
        }
        // BIP-341 wants the control block last and the script just before it, with the script's
        // own inputs in front.
        std::vector<valtype> candidate{std::move(sig), valtype(script.begin(), script.end()), *control_blocks.begin()};
        // The strict comparison keeps the earlier leaf when two witnesses have equal size.
        if (!best || SerializedStackSize(candidate) < SerializedStackSize(*best)) best = std::move(candidate);
    }
    if (best) {
        ret = std::move(*best);
        return true;
    }
    return false;
}

/** Pushes each item in the form the script engine's minimal-push rule wants. */
CScript PushAll(const std::vector<valtype>& values)
{
    CScript result;
    for (const valtype& v : values) {
        if (v.empty()) {
            result << OP_0;
        } else if (v.size() == 1 && v[0] >= 1 && v[0] <= 16) {
            // The small-number opcodes are consecutive, so a single byte 5 becomes OP_1 + 4, which
            // is OP_5. A byte 0 is not in this range and is pushed as data, since OP_0 would push
            // an empty item instead.
            result << ScriptOpcode(OP_1 + v[0] - 1);
        } else if (v.size() == 1 && v[0] == 0x81) {
            // 0x81 is the script encoding of -1: magnitude 1 with the sign bit set.
            result << OP_1NEGATE;
        } else {
            result << v;
        }
    }
    return result;
}

} // namespace

// Solves one layer of a script. For key and multisig scripts ret receives the signatures and keys;
// for a script hash or a version-0 witness program it receives the inner script or key hash, and
// the caller must run another step on it. which_type tells the caller which case applies. ret may
// hold partial signatures when the result is false.
bool SignScriptStep(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& script,
                    std::vector<valtype>& ret, TxoutType& which_type, SigVersion sigversion, SignatureData& sigdata)
{
    ret.clear();
    std::vector<valtype> solutions;
    which_type = Solver(script, solutions);
    std::vector<unsigned char> sig;

    switch (which_type) {
    case TxoutType::NONSTANDARD:
    case TxoutType::NULL_DATA:
    case TxoutType::WITNESS_UNKNOWN:
    case TxoutType::FEE:
        return false;
    case TxoutType::PUBKEY: {
        const CPubKey pubkey{std::span<const unsigned char>(solutions[0])};
        if (!CreateKeySignature(creator, sigdata, provider, sig, pubkey, script, sigversion)) return false;
        ret.push_back(std::move(sig));
        return true;
    }
    case TxoutType::PUBKEYHASH: {
        const CKeyHash keyid{Blob160(solutions[0])};
        CPubKey pubkey;
        // A signature from an earlier round brings its public key along, so the provider is asked
        // only when neither the signatures nor the recorded origins know the key.
        if (auto it = sigdata.signatures.find(keyid); it != sigdata.signatures.end()) {
            pubkey = it->second.first;
        } else if (auto origin = sigdata.origin_pubkeys.find(keyid); origin != sigdata.origin_pubkeys.end()) {
            pubkey = origin->second.first;
        } else if (!provider.GetPubKey(keyid, pubkey)) {
            sigdata.missing_pubkeys.push_back(keyid);
            return false;
        }
        if (!CreateKeySignature(creator, sigdata, provider, sig, pubkey, script, sigversion)) return false;
        ret.push_back(std::move(sig));
        // The hash in the script hides the key, so the spender must reveal it, above the signature
        // on the stack.
        ret.emplace_back(pubkey.begin(), pubkey.end());
        return true;
    }
    case TxoutType::SCRIPTHASH: {
        const CScriptID id{Blob160(solutions[0])};
        CScript redeem;
        if (LookupScriptById(provider, sigdata, id, redeem)) {
            ret.emplace_back(redeem.begin(), redeem.end());
            return true;
        }
        sigdata.missing_redeem_script = id;
        return false;
    }
    case TxoutType::MULTISIG: {
        const size_t required = solutions.front().empty() ? 0 : solutions.front()[0];
        // CHECKMULTISIG pops one item more than it uses; this empty item takes that place at the
        // bottom of the stack.
        ret.emplace_back();
        // Every key is asked, so all signatures that can be made are recorded
        // and every key without one lands in missing_sigs.
        for (size_t i = 1; i + 1 < solutions.size(); ++i) {
            const CPubKey pubkey{std::span<const unsigned char>(solutions[i])};
            // solutions holds the required count, the keys and the key count, so a 2-of-3 script
            // has 5 entries and the loop visits 1 to 3. The size test stops collecting at 3 items
            // (the empty one and two signatures), but CreateKeySignature still runs for later keys
            // because it stands first in the condition.
            if (CreateKeySignature(creator, sigdata, provider, sig, pubkey, script, sigversion) && ret.size() < required + 1) {
                ret.push_back(std::move(sig));
            }
        }
        // Judged before the padding, which would otherwise make every result look complete. With
        // one signature for 2-of-3, ret has 2 items, ok is false and one empty item is added, so
        // the partial result keeps its full shape.
        const bool ok = ret.size() == required + 1;
        while (ret.size() < required + 1) ret.emplace_back();
        return ok;
    }
    case TxoutType::WITNESS_V0_KEYHASH:
        // Only the key hash is handed back; the caller builds the key-hash script from it and
        // signs that with version-0 rules.
        ret.push_back(solutions[0]);
        return true;
    case TxoutType::WITNESS_V0_SCRIPTHASH: {
        Blob160 id;
        // A script id is RIPEMD-160 over SHA-256 of the script, and the witness program already is
        // that SHA-256. One more RIPEMD-160 therefore gives the id under which the script can be
        // looked up.
        CRIPEMD160().Write(solutions[0].data(), solutions[0].size()).Finalize(id.data());
        CScript witness_script;
        if (LookupScriptById(provider, sigdata, CScriptID(id), witness_script)) {
            ret.emplace_back(witness_script.begin(), witness_script.end());
            return true;
        }
        // The full 32-byte program is reported, not the shortened lookup id.
        std::memcpy(sigdata.missing_witness_script.data(), solutions[0].data(), 32);
        return false;
    }
    case TxoutType::WITNESS_V1_TAPROOT:
        return SignTaproot(provider, creator, CSchnorrPubKey(std::span<const unsigned char>(solutions[0])), sigdata, ret);
    case TxoutType::OP_TRUE:
        // No signature is needed, so ret stays empty; a global setting decides whether such
        // outputs count as solvable.
        return g_anyonecanspend_aremine;
    }
    KORVANE_CRYPTO_ASSERT(false && "false");
    return false;
}

// Unwraps at most a script hash and then a witness program, signs the innermost script and
// assembles the scriptSig and witness. What could be produced is stored in sigdata even on
// failure, so another signer can continue from it.
bool ProduceScriptSignature(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& spent_script,
                            SignatureData& sigdata, uint32_t extra_flags)
{
    // Finished data is kept as it is and is not verified again here.
    if (sigdata.complete) return true;

    std::vector<valtype> result;
    TxoutType which_type;
    bool solved = SignScriptStep(provider, creator, spent_script, result, which_type, SigVersion::BASE, sigdata);
    bool wrapped = false;
    CScript subscript;

    if (solved && which_type == TxoutType::SCRIPTHASH) {
        // A script hash inside a script hash never solves.
        subscript = CScript{std::span<const unsigned char>(result[0])};
        // Stored before the inner step, so the script is kept even if signing it fails. The copy
        // is also needed because the next step clears result.
        sigdata.redeem_script = subscript;
        solved = SignScriptStep(provider, creator, subscript, result, which_type, SigVersion::BASE, sigdata) &&
                 which_type != TxoutType::SCRIPTHASH;
        wrapped = true;
    }

    if (solved && which_type == TxoutType::WITNESS_V0_KEYHASH) {
        CScript witness_script;
        // BIP-143 signs a key-hash program as if it were this pay-to-pubkey-hash script. It is
        // built while result[0] still holds the hash, since the following step overwrites result.
        witness_script << OP_DUP << OP_HASH160 << result[0] << OP_EQUALVERIFY << OP_CHECKSIG;
        TxoutType sub_type;
        solved = SignScriptStep(provider, creator, witness_script, result, sub_type, SigVersion::WITNESS_V0, sigdata);
        // Stored even when solved is false. Clearing result below leaves the scriptSig empty, or
        // with just the redeem script when the program is wrapped.
        sigdata.script_witness.stack = std::move(result);
        sigdata.is_witness = true;
        result.clear();
    } else if (solved && which_type == TxoutType::WITNESS_V0_SCRIPTHASH) {
        CScript witness_script{std::span<const unsigned char>(result[0])};
        sigdata.witness_script = witness_script;
        TxoutType sub_type;
        solved = SignScriptStep(provider, creator, witness_script, result, sub_type, SigVersion::WITNESS_V0, sigdata) &&
                 sub_type != TxoutType::SCRIPTHASH && sub_type != TxoutType::WITNESS_V0_SCRIPTHASH &&
                 sub_type != TxoutType::WITNESS_V0_KEYHASH;
        // The witness script must be the last witness item; its own inputs come before it.
        result.emplace_back(witness_script.begin(), witness_script.end());
        sigdata.script_witness.stack = std::move(result);
        sigdata.is_witness = true;
        result.clear();
    } else if (which_type == TxoutType::WITNESS_V1_TAPROOT && !wrapped) {
        // Set even if signing failed, so that the witness already in sigdata is not cleared below.
        // The wrapped form is excluded because BIP-341 gives taproot meaning only to a bare output
        // script.
        sigdata.is_witness = true;
        if (solved) sigdata.script_witness.stack = std::move(result);
        result.clear();
    }

    if (!sigdata.is_witness) sigdata.script_witness.stack.clear();
    // The redeem script must be the last push of the scriptSig. For a wrapped witness program it
    // is the only push.
    if (wrapped) result.emplace_back(subscript.begin(), subscript.end());
    sigdata.script_sig = PushAll(result);

    // A solved script is not enough: the assembled result must also pass the script engine.
    // Unsolved input skips that run and is simply incomplete.
    sigdata.complete = solved && VerifyScript(sigdata.script_sig, spent_script, &sigdata.script_witness,
                                              SIGNING_PRODUCE_VERIFY_FLAGS | extra_flags, creator.Checker());
    return sigdata.complete;
}

// Tells whether the provider knows the scripts and public keys a spend needs. The dummy creator
// ignores the provider's private keys, so they are not required.
bool CanSolveScript(const SigningProvider& provider, const CScript& script)
{
    SignatureData sigdata;
    if (!ProduceScriptSignature(provider, g_dummy_creator, script, sigdata)) return false;
    const bool verified = VerifyScript(sigdata.script_sig, script, &sigdata.script_witness, SIGNING_STANDARD_VERIFY_FLAGS, g_dummy_checker);
    // The first pass verified with the production flags; a result that then fails the standard
    // flags means the two sets or the dummy signatures no longer fit together.
    KORVANE_CRYPTO_ASSERT(verified && "verified");
    return true;
}

// Sees a witness program directly or behind one script hash. The wrapped case depends on the
// provider knowing the redeem script; without it the answer is false.
bool IsWitnessOutputScript(const SigningProvider& provider, const CScript& script)
{
    int version;
    std::vector<unsigned char> program;
    if (script.IsWitnessProgram(version, program)) return true;
    if (script.IsPayToScriptHash()) {
        std::vector<valtype> solutions;
        if (Solver(script, solutions) == TxoutType::SCRIPTHASH) {
            CScript subscript;
            if (provider.GetCScript(CScriptID(Blob160(solutions[0])), subscript) && subscript.IsWitnessProgram(version, program)) {
                return true;
            }
        }
    }
    return false;
}

// ---- extraction, application, merging ----

bool SignatureExtractorChecker::CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                                                    const CScript& script_code, SigVersion sigversion, uint32_t flags) const
{
    // Only signatures that the wrapped checker accepts are recorded. Running the script engine
    // with this checker thus collects valid signatures as a side effect, even if the script as a
    // whole fails later.
    if (!m_checker.CheckEcdsaSignature(sig, pubkey, script_code, sigversion, flags)) return false;
    const CPubKey key{std::span<const unsigned char>(pubkey)};
    m_sigdata.signatures.emplace(key.GetID(), std::make_pair(key, sig));
    return true;
}

// Recovers signatures and scripts from an input that may be only partly signed, so that
// ProduceScriptSignature can add to them. It first verifies the input as it stands and takes it
// apart by hand only if that fails.
SignatureData SignatureDataFromTransaction(const CMutableTransaction& tx, uint32_t in, const CTxOut& txout)
{
    KORVANE_CRYPTO_ASSERT(tx.vin.size() > in && "tx.vin.size() > nIn");
    SignatureData data;
    data.script_sig = tx.vin[in].scriptSig;
    // The witness list may be shorter than the input list; an absent record counts as an empty
    // witness.
    if (in < tx.witness.vtxinwit.size()) data.script_witness = tx.witness.vtxinwit[in].scriptWitness;

    ScriptStack script_stack;
    (void)EvaluateScript(script_stack, data.script_sig, SCRIPT_VERIFY_STRICT_ENCODING, BaseSignatureChecker(), SigVersion::BASE);
    ScriptStack witness_stack = data.script_witness.stack;

    const MutableTransactionSignatureChecker tx_checker(&tx, in, txout.nValue, MissingDataBehavior::FAIL);
    const SignatureExtractorChecker extractor(data, tx_checker);
    // The extractor writes to data while verification runs, so signatures accepted before a
    // failure are already available to the steps below.
    if (VerifyScript(data.script_sig, txout.scriptPubKey, &data.script_witness, SIGNING_PRODUCE_VERIFY_FLAGS, extractor)) {
        data.complete = true;
        return data;
    }

    std::vector<valtype> solutions;
    TxoutType kind = Solver(txout.scriptPubKey, solutions);
    SigVersion sigversion = SigVersion::BASE;
    CScript next_script = txout.scriptPubKey;

    // The last push is the redeem script. It is removed so that only its inputs remain on the
    // stack, and the type is solved again for the inner script.
    if (kind == TxoutType::SCRIPTHASH && !script_stack.empty() && !script_stack.back().empty()) {
        data.redeem_script = CScript(std::span<const unsigned char>(script_stack.back()));
        next_script = data.redeem_script;
        kind = Solver(next_script, solutions);
        script_stack.pop_back();
    }
    if (kind == TxoutType::WITNESS_V0_SCRIPTHASH && !witness_stack.empty() && !witness_stack.back().empty()) {
        data.witness_script = CScript(std::span<const unsigned char>(witness_stack.back()));
        next_script = data.witness_script;
        kind = Solver(next_script, solutions);
        witness_stack.pop_back();
        // From here the witness items play the part of the script's inputs, so the multisig
        // matching below works the same for both forms. The signature version changes with them
        // because version-0 digests are built differently.
        script_stack = std::move(witness_stack);
        witness_stack.clear();
        sigversion = SigVersion::WITNESS_V0;
    }
    if (kind == TxoutType::MULTISIG && !script_stack.empty()) {
        KORVANE_CRYPTO_ASSERT(solutions.size() > 1 && "solutions.size() > 1");
        // The first and last solutions are the required count and the key count, hence two fewer
        // keys than entries and the offset of one when reading a key.
        const size_t num_keys = solutions.size() - 2;
        size_t start = 0;
        // Keys are matched in script order, each signature to at most one
        // key at or after the previous match.
        for (const valtype& sig : script_stack) {
            for (size_t j = start; j < num_keys; ++j) {
                const valtype& key_bytes = solutions[j + 1];
                const CPubKey pubkey{std::span<const unsigned char>(key_bytes)};
                // A key already recorded by the verification above counts as a match without
                // another check.
                if (data.signatures.count(pubkey.GetID()) ||
                    extractor.CheckEcdsaSignature(sig, key_bytes, next_script, sigversion, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE)) {
                    // With keys A, B and C, a match on B (j = 1) sets start to 2, so later items
                    // are tried against C only. An item that matches nothing leaves start alone.
                    start = j + 1;
                    break;
                }
            }
        }
    }
    return data;
}

void ApplySignatureDataToInput(CMutableTransaction& tx, uint32_t in, const SignatureData& sigdata)
{
    KORVANE_CRYPTO_ASSERT(tx.vin.size() > in && "tx.vin.size() > nIn");
    // Lengthening the list gives every input a record, which makes the index below valid; records
    // already present keep their content.
    tx.witness.vtxinwit.resize(tx.vin.size());
    tx.vin[in].scriptSig = sigdata.script_sig;
    // Only the script witness stack is replaced; a peg-in witness in the same record stays.
    tx.witness.vtxinwit[in].scriptWitness.stack = sigdata.script_witness.stack;
}

void SignatureData::Merge(SignatureData other)
{
    // A complete side wins outright, this object before other. Only when both are incomplete are
    // the scripts and signatures combined.
    if (complete) return;
    if (other.complete) {
        *this = std::move(other);
        return;
    }
    if (redeem_script.empty() && !other.redeem_script.empty()) redeem_script = std::move(other.redeem_script);
    if (witness_script.empty() && !other.witness_script.empty()) witness_script = std::move(other.witness_script);
    // On a duplicate key id the signature already held here stays, since a map merge does not
    // overwrite.
    signatures.merge(other.signatures);
}

// ---- transaction signing ----

namespace {

/** The spent output the precomputed data should hold for input i: the claimed
 *  output for a peg-in, else the coin's; none when it is not known. */
std::optional<CTxOut> KnownSpentOutput(const CMutableTransaction& tx, size_t i, const std::map<COutPoint, Coin>& coins)
{
    const CTxIn& txin = tx.vin[i];
    if (txin.m_is_pegin) {
        if (i >= tx.witness.vtxinwit.size()) return std::nullopt;
        try {
            CTxOut claimed = ClaimedOutputFromPeginWitness(tx.witness.vtxinwit[i].m_pegin_witness);
            if (claimed.IsNull()) return std::nullopt;
            return claimed;
        } catch (const std::ios_base::failure&) {
            // A malformed peg-in witness is treated like an unknown output, so it does not stop
            // the precomputation for the transaction.
            return std::nullopt;
        }
    }
    auto it = coins.find(txin.prevout);
    if (it == coins.end() || it->second.IsSpent()) return std::nullopt;
    return CTxOut(it->second.out.nAsset, it->second.out.nValue, it->second.out.scriptPubKey);
}

} // namespace

// Signs what it can in each input, verifies the outcome and keeps one message per failing input
// index. The result is true only if input_errors is empty at the end, including entries the caller
// passed in.
bool SignTransactionInputs(CMutableTransaction& mtx, const SigningProvider& provider, const std::map<COutPoint, Coin>& coins,
                           int hash_type, const uint256& genesis_hash, std::map<int, bilingual_str>& input_errors)
{
    // Removing the 0x80 bit lets 0x83 (SINGLE with ANYONECANPAY) compare equal to 3.
    const bool single = (hash_type & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE;

    // One witness record per input and per output before the digests are
    // precomputed: the taproot digest hashes the records the lists hold, and
    // a transaction that carries a witness reads back from its wire form with
    // full lists. Signing a shorter in-memory list would commit to a digest
    // no verifier computes.
    mtx.witness.vtxinwit.resize(mtx.vin.size());
    if (mtx.witness.vtxoutwit.size() < mtx.vout.size()) mtx.witness.vtxoutwit.resize(mtx.vout.size());

    // Copied after the lists were resized, so the precomputed digests and the final checks see the
    // full lists. Later changes to mtx do not reach this copy.
    const CTransaction tx_const(mtx);
    PrecomputedSighashData txdata(genesis_hash);
    std::vector<CTxOut> spent_outputs;
    bool all_known = true;
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        std::optional<CTxOut> spent = KnownSpentOutput(mtx, i, coins);
        if (!spent) {
            all_known = false;
            break;
        }
        spent_outputs.push_back(std::move(*spent));
    }
    // Init accepts no spent outputs or exactly one per input, never a partial list. If the second
    // of three inputs is unknown, the one collected so far is dropped; taproot inputs then cannot
    // be signed, while the others still can.
    if (!all_known) spent_outputs.clear();
    txdata.Init(tx_const, std::move(spent_outputs), true);

    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        const CTxIn& txin = mtx.vin[i];
        CTxOut spent;
        if (txin.m_is_pegin) {
            spent = ClaimedOutputFromPeginWitness(mtx.witness.vtxinwit[i].m_pegin_witness);
        } else {
            auto coin = coins.find(txin.prevout);
            // An unknown coin affects just this input: it gets a message, stays unchanged and the
            // loop goes on.
            if (coin == coins.end() || coin->second.IsSpent()) {
                input_errors[static_cast<int>(i)] = Translate("Input not found or already spent");
                continue;
            }
            spent = coin->second.out;
        }

        // Starting from the existing signatures lets several signers each add theirs to a multisig
        // input; a complete input comes back marked complete and is not signed again.
        SignatureData sigdata = SignatureDataFromTransaction(mtx, static_cast<uint32_t>(i), spent);
        // SINGLE commits to the output with the input's own index. With two outputs, input 2 has
        // no partner and is not signed, but its existing data is still written back and verified.
        if (!single || i < mtx.vout.size()) {
            const MutableTransactionSignatureCreator creator(mtx, static_cast<uint32_t>(i), spent.nValue, &txdata, hash_type);
            (void)ProduceScriptSignature(provider, creator, spent.scriptPubKey, sigdata);
        }
        ApplySignatureDataToInput(mtx, static_cast<uint32_t>(i), sigdata);

        // The largest amount stands for one the caller did not know.
        if (spent.nValue.IsExplicit() && spent.nValue.GetAmount() == MAX_MONEY && !mtx.witness.vtxinwit[i].scriptWitness.IsNull()) {
            // Witness digests commit to the amount, so a signature over the placeholder would be
            // worthless; an input without a witness does not get this message.
            input_errors[static_cast<int>(i)] = Translate("Missing amount");
            continue;
        }

        ScriptError serror = SCRIPT_ERR_NO_ERROR;
        const TransactionSignatureChecker checker(&tx_const, static_cast<uint32_t>(i), spent.nValue, txdata, MissingDataBehavior::FAIL);
        // The scripts come from mtx, which now holds the signatures, while the checker uses the
        // copy made before signing.
        if (VerifyScript(mtx.vin[i].scriptSig, spent.scriptPubKey, &mtx.witness.vtxinwit[i].scriptWitness, SIGNING_STANDARD_VERIFY_FLAGS,
                         checker, &serror)) {
            // Clears a message left in the caller's map by an earlier attempt at this input.
            input_errors.erase(static_cast<int>(i));
        } else if (serror == SCRIPT_ERR_STACK_SIZE_INVALID) {
            input_errors[static_cast<int>(i)] = Untranslated("Unable to sign input, invalid stack size (possibly missing key)");
        } else if (serror == SCRIPT_ERR_FAILED_SIG_NOT_ZERO) {
            input_errors[static_cast<int>(i)] =
                Untranslated("CHECK(MULTI)SIG failing with non-zero signature (possibly need more signatures)");
        } else {
            input_errors[static_cast<int>(i)] = Untranslated(ScriptErrorString(serror));
        }
    }
    return input_errors.empty();
}

// Signs one input without precomputed data, so taproot inputs cannot be signed this way. A null
// amount also rules out version-0 witness spends. The input is written even when the result is
// false, which keeps partial signatures.
bool SignSingleInput(const SigningProvider& provider, const CScript& spent_script, CMutableTransaction& tx, uint32_t in,
                     const CBlindableValue& amount, int hash_type)
{
    KORVANE_CRYPTO_ASSERT(in < tx.vin.size() && "nIn < txTo.vin.size()");
    tx.witness.vtxinwit.resize(tx.vin.size());
    const MutableTransactionSignatureCreator creator(tx, in, amount, hash_type);
    SignatureData sigdata;
    const bool ret = ProduceScriptSignature(provider, creator, spent_script, sigdata);
    ApplySignatureDataToInput(tx, in, sigdata);
    return ret;
}

// Takes script and amount from the output that the input refers to. prev_tx must be the
// transaction being spent; the assertion covers the output index only.
bool SignSingleInputFromPrevTx(const SigningProvider& provider, const CTransaction& prev_tx, CMutableTransaction& tx, uint32_t in,
                               int hash_type)
{
    KORVANE_CRYPTO_ASSERT(in < tx.vin.size() && "nIn < txTo.vin.size()");
    const CTxIn& txin = tx.vin[in];
    KORVANE_CRYPTO_ASSERT(txin.prevout.n < prev_tx.vout.size() && "txin.prevout.n < txFrom.vout.size()");
    const CTxOut& txout = prev_tx.vout[txin.prevout.n];
    return SignSingleInput(provider, txout.scriptPubKey, tx, in, txout.nValue, hash_type);
}
