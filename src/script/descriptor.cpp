/*
 * Turns output descriptor text into a tree of objects and back, derives scripts from that tree,
 * and infers a descriptor from a script. ParseDescriptor checks the checksum, then
 * ParseScriptExpression calls itself for nested scripts and picks a DescriptorImpl subclass by
 * function name. The base class does the shared work of rendering and expansion, and each subclass
 * adds BuildScripts. Expansion resolves the keys, then the inner scripts, then the outer ones,
 * gathering in a FlatSigningProvider what a signer will look up. InferFromScript goes the other
 * way and falls back to addr() and raw().
 */
#include <script/descriptor.h>

#include <crypto/check.h>
#include <crypto/ripemd160.h>
#include <script/destination_io.h>
#include <tinyformat.h>
#include <util/polymod.h>
#include <util/spanparsing.h>
#include <util/strencodings.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// ---- checksum ----

/** The 95 characters a descriptor may hold; position p is symbol p % 32 of
 *  group p / 32. The order is fixed by the checksum's definition. */
constexpr std::string_view INPUT_SYMBOLS = "0123456789()[],'/*abcdefgh@:$%{}"
                                           "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
                                           "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ";

/** Checksum value v is written as the v-th character. */
constexpr std::string_view CHECKSUM_SYMBOLS = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

/** Character -> position in INPUT_SYMBOLS, or -1. */
const std::array<int8_t, 256>& InputPositions()
{
    // Built once, on first use. Characters outside the set keep -1, and the cast to unsigned char
    // keeps a negative char from indexing before the array.
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t;
        t.fill(-1);
        for (size_t i = 0; i < INPUT_SYMBOLS.size(); ++i) t[static_cast<unsigned char>(INPUT_SYMBOLS[i])] = static_cast<int8_t>(i);
        return t;
    }();
    return table;
}

std::string_view View(CharView sp) { return std::string_view(sp.data(), sp.size()); }

// ---- the shared descriptor body ----

enum class TextForm { PUBLIC, PRIVATE, NORMALIZED };

// Base of the descriptor kinds. It owns the key expressions and inner descriptors, both fixed at
// construction, and renders or expands them in their stored order; a kind supplies BuildScripts
// and overrides the rest where its text, type or solvability differs. The key order matters,
// because BuildScripts receives the derived keys in that same order.
class DescriptorImpl : public Descriptor
{
protected:
    const std::vector<std::unique_ptr<PubkeyProvider>> m_key_args;
    const std::string m_function_name;
    const std::vector<std::unique_ptr<DescriptorImpl>> m_subdescriptor_args;

    /** Text written inside the parentheses before the keys. */
    virtual std::string ExtraArgumentsText() const { return ""; }

    /** The kind's scripts from its expanded keys and its sub-descriptors'
     *  scripts, recording what signing needs into out. */
    virtual std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript> scripts,
                                              FlatSigningProvider& out) const = 0;

    // Joins the inner descriptors with commas. out is assigned on success alone, so a failed inner
    // rendering leaves it as it was. TRDescriptor overrides this to add its braces.
    virtual bool SubDescriptorsText(const SigningProvider* provider, std::string& out, TextForm form, const DescriptorCache* cache) const
    {
        std::string ret;
        for (size_t i = 0; i < m_subdescriptor_args.size(); ++i) {
            std::string sub;
            if (!m_subdescriptor_args[i]->RenderText(provider, sub, form, cache)) return false;
            if (i > 0) ret += ',';
            ret += sub;
        }
        out = std::move(ret);
        return true;
    }

public:
    DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> keys, std::string name)
        : m_key_args(std::move(keys)), m_function_name(std::move(name)), m_subdescriptor_args() {}
    DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> keys, std::unique_ptr<DescriptorImpl> sub, std::string name)
        : m_key_args(std::move(keys)), m_function_name(std::move(name)), m_subdescriptor_args(Single(std::move(sub))) {}
    DescriptorImpl(std::vector<std::unique_ptr<PubkeyProvider>> keys, std::vector<std::unique_ptr<DescriptorImpl>> subs, std::string name)
        : m_key_args(std::move(keys)), m_function_name(std::move(name)), m_subdescriptor_args(std::move(subs)) {}

    static std::vector<std::unique_ptr<DescriptorImpl>> Single(std::unique_ptr<DescriptorImpl> sub)
    {
        std::vector<std::unique_ptr<DescriptorImpl>> ret;
        ret.push_back(std::move(sub));
        return ret;
    }

    // One wildcard key anywhere in the tree makes the whole descriptor ranged.
    bool IsRange() const override
    {
        for (const auto& key : m_key_args) {
            if (key->IsRange()) return true;
        }
        for (const auto& sub : m_subdescriptor_args) {
            if (sub->IsRange()) return true;
        }
        return false;
    }

    // Holds unless an inner descriptor says otherwise; addr() and raw() override it with false. A
    // kind without inner descriptors is solvable by default.
    bool IsSolvable() const override
    {
        for (const auto& sub : m_subdescriptor_args) {
            if (!sub->IsSolvable()) return false;
        }
        return true;
    }

    // Writes name(extra,keys,subs) without a checksum, since inner descriptors are rendered by
    // this too and the checksum covers the whole text once. provider may be null for PUBLIC, which
    // does not use it; the other two forms dereference it.
    bool RenderText(const SigningProvider* provider, std::string& out, TextForm form, const DescriptorCache* cache = nullptr) const
    {
        const std::string extra = ExtraArgumentsText();
        // written tells whether something already stands inside the parentheses and the next item
        // needs a comma: multi(2,A,B) has one after the threshold, pkh(A) has none.
        bool written = !extra.empty();
        std::string ret = m_function_name + "(" + extra;
        for (const auto& key : m_key_args) {
            if (written) ret += ',';
            std::string text;
            switch (form) {
            case TextForm::PUBLIC:
                text = key->ToString();
                break;
            case TextForm::PRIVATE:
                // A key that cannot be written in this form fails the whole rendering, and out is
                // then left unassigned.
                if (!key->ToPrivateString(*provider, text)) return false;
                break;
            case TextForm::NORMALIZED:
                if (!key->ToNormalizedString(*provider, text, cache)) return false;
                break;
            }
            ret += text;
            written = true;
        }
        std::string subs;
        if (!SubDescriptorsText(provider, subs, form, cache)) return false;
        // Both sides must be present: tr(K) has no tree and sh(...) has no key, so neither gets a
        // comma here.
        if (written && !subs.empty()) ret += ',';
        out = ret + subs + ")";
        return true;
    }

    std::string ToString() const override
    {
        std::string ret;
        RenderText(nullptr, ret, TextForm::PUBLIC);
        return AppendChecksum(ret);
    }

    // Use out only when this returns true; a checksum is appended to it in both cases.
    bool ToPrivateString(const SigningProvider& provider, std::string& out) const override
    {
        const bool ok = RenderText(&provider, out, TextForm::PRIVATE);
        out = AppendChecksum(out);
        return ok;
    }

    bool ToNormalizedString(const SigningProvider& provider, std::string& out, const DescriptorCache* cache) const override
    {
        const bool ok = RenderText(&provider, out, TextForm::NORMALIZED, cache);
        out = AppendChecksum(out);
        return ok;
    }

    // The shared body of Expand and ExpandFromCache. Keys and inner scripts are resolved before
    // out or output_scripts is written, so a failure leaves both untouched, though write_cache may
    // already have gained entries. This order also lets ExpandScanObject pass one object as both
    // provider and out: reads from it are finished before the first write.
    bool ExpandWithCaches(uint32_t position, const SigningProvider& provider, const DescriptorCache* read_cache,
                          std::vector<CScript>& output_scripts, FlatSigningProvider& out, DescriptorCache* write_cache) const
    {
        std::vector<std::pair<CPubKey, KeyOrigin>> entries;
        entries.reserve(m_key_args.size());
        for (const auto& key : m_key_args) {
            CPubKey pubkey;
            KeyOrigin origin;
            if (!key->GetPubKey(position, provider, pubkey, origin, read_cache, write_cache)) return false;
            entries.emplace_back(std::move(pubkey), std::move(origin));
        }
        std::vector<CScript> subscripts;
        FlatSigningProvider subprovider;
        for (const auto& sub : m_subdescriptor_args) {
            std::vector<CScript> outscripts;
            if (!sub->ExpandWithCaches(position, provider, read_cache, outscripts, subprovider, write_cache)) return false;
            // A wrapping kind takes one script per inner descriptor. combo(), which yields two or
            // four, is refused by the parser below top level.
            KORVANE_CRYPTO_ASSERT(outscripts.size() == 1);
            subscripts.push_back(std::move(outscripts[0]));
        }
        out = CombineSigningProviders(out, subprovider);

        std::vector<CPubKey> pubkeys;
        pubkeys.reserve(entries.size());
        for (auto& [pubkey, origin] : entries) {
            // Origins are recorded here for the keys of every kind, so a BuildScripts has to add
            // just what its own script type needs; emplace keeps an entry that is already there.
            out.origins.emplace(pubkey.GetID(), std::make_pair(pubkey, origin));
            pubkeys.push_back(pubkey);
        }
        output_scripts = BuildScripts(pubkeys, subscripts, out);
        return true;
    }

    bool Expand(uint32_t position, const SigningProvider& provider, std::vector<CScript>& out, FlatSigningProvider& out_provider,
                DescriptorCache* write_cache) const override
    {
        return ExpandWithCaches(position, provider, nullptr, out, out_provider, write_cache);
    }

    bool ExpandFromCache(uint32_t position, const DescriptorCache& read_cache, std::vector<CScript>& out,
                         FlatSigningProvider& out_provider, DescriptorCache* derived_cache) const override
    {
        // With the empty provider, nothing can come from private keys: a position whose key needs
        // hardened derivation succeeds only if the cache holds it.
        return ExpandWithCaches(position, g_empty_signing_provider, &read_cache, out, out_provider, derived_cache);
    }

    CachedKey CachedAt(const DescriptorCache& cache, uint32_t position) const override
    {
        // Starts from the best state and lets std::max pick the worst, so HELD has to be the
        // smallest value of CachedKey and worse states larger. Without keys, as in addr(), the
        // answer is HELD.
        CachedKey worst = CachedKey::HELD;
        for (const auto& key : m_key_args) worst = std::max(worst, key->CachedAt(cache, position));
        for (const auto& sub : m_subdescriptor_args) worst = std::max(worst, sub->CachedAt(cache, position));
        return worst;
    }

    void ExpandPrivate(uint32_t position, const SigningProvider& provider, FlatSigningProvider& out) const override
    {
        for (const auto& key : m_key_args) {
            CKey secret;
            // A missing private key is skipped, not an error: for a 2-of-3 multisig with one known
            // key, out receives that one.
            if (!key->GetPrivKey(position, provider, secret)) continue;
            out.keys.emplace(secret.GetPubKey().GetID(), secret);
        }
        for (const auto& sub : m_subdescriptor_args) sub->ExpandPrivate(position, provider, out);
    }

    // The default suits kinds whose scripts have no address type, such as pk() and multi().
    std::optional<OutputType> GetOutputType() const override { return std::nullopt; }
    bool HasSingleOutputType() const override { return true; }
};

std::vector<std::unique_ptr<PubkeyProvider>> OneKey(std::unique_ptr<PubkeyProvider> key)
{
    std::vector<std::unique_ptr<PubkeyProvider>> ret;
    ret.push_back(std::move(key));
    return ret;
}

/** Records key under its key id unless an entry is there. */
void RecordKey(FlatSigningProvider& out, const CPubKey& key) { out.pubkeys.emplace(key.GetID(), key); }

/** Records script under its script id unless an entry is there. */
void RecordScript(FlatSigningProvider& out, const CScript& script) { out.scripts.emplace(CScriptID(script), script); }

// ---- the kinds ----

class AddressDescriptor final : public DescriptorImpl
{
    const CTxDestination m_destination;

protected:
    std::string ExtraArgumentsText() const override { return EncodeDestination(m_destination); }
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>&, std::span<const CScript>, FlatSigningProvider&) const override
    {
        return {GetScriptForDestination(m_destination)};
    }

public:
    explicit AddressDescriptor(CTxDestination destination) : DescriptorImpl({}, "addr"), m_destination(std::move(destination)) {}
    // The output script is known but not the keys or scripts behind it.
    bool IsSolvable() const override { return false; }
    std::optional<OutputType> GetOutputType() const override { return OutputTypeFromDestination(m_destination); }
};

class RawDescriptor final : public DescriptorImpl
{
    const CScript m_script;

protected:
    std::string ExtraArgumentsText() const override
    {
        return ToHexString(std::span<const unsigned char>(m_script.data(), m_script.size()));
    }
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>&, std::span<const CScript>, FlatSigningProvider&) const override
    {
        return {m_script};
    }

public:
    explicit RawDescriptor(CScript script) : DescriptorImpl({}, "raw"), m_script(std::move(script)) {}
    bool IsSolvable() const override { return false; }
    std::optional<OutputType> GetOutputType() const override
    {
        CTxDestination dest;
        if (!ExtractDestination(m_script, dest)) return std::nullopt;
        return OutputTypeFromDestination(dest);
    }
};

class PKDescriptor final : public DescriptorImpl
{
    // True inside tr(), where tapscript expects 32-byte keys.
    const bool m_xonly;

protected:
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript>, FlatSigningProvider&) const override
    {
        if (m_xonly) {
            CScript script;
            // Drops the leading header byte, so a 33-byte compressed key becomes a 32-byte push;
            // the script is 1 + 32 + 1 = 34 bytes, the shape InferFromScript looks for.
            script << std::span<const unsigned char>(keys[0].begin() + 1, keys[0].size() - 1) << OP_CHECKSIG;
            return {script};
        }
        return {GetScriptForRawPubKey(keys[0])};
    }

public:
    PKDescriptor(std::unique_ptr<PubkeyProvider> key, bool xonly) : DescriptorImpl(OneKey(std::move(key)), "pk"), m_xonly(xonly) {}
};

class PKHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript>, FlatSigningProvider& out) const override
    {
        // The output shows just the key's hash, so the full key is recorded for the signer to find
        // by id.
        RecordKey(out, keys[0]);
        return {GetScriptForDestination(PKHash(keys[0].GetID()))};
    }

public:
    explicit PKHDescriptor(std::unique_ptr<PubkeyProvider> key) : DescriptorImpl(OneKey(std::move(key)), "pkh") {}
    std::optional<OutputType> GetOutputType() const override { return OutputType::LEGACY; }
};

class WPKHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript>, FlatSigningProvider& out) const override
    {
        RecordKey(out, keys[0]);
        return {GetScriptForDestination(WitnessV0KeyHash(keys[0].GetID()))};
    }

public:
    explicit WPKHDescriptor(std::unique_ptr<PubkeyProvider> key) : DescriptorImpl(OneKey(std::move(key)), "wpkh") {}
    std::optional<OutputType> GetOutputType() const override { return OutputType::BECH32; }
};

class ComboDescriptor final : public DescriptorImpl
{
protected:
    // An uncompressed key gives two scripts, P2PK and P2PKH. A compressed one also gives P2WPKH
    // and its P2SH wrapping, four in total, because witness v0 key spending expects compressed
    // keys.
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript>, FlatSigningProvider& out) const override
    {
        const CPubKey& key = keys[0];
        const CKeyHash id = key.GetID();
        RecordKey(out, key);
        std::vector<CScript> ret;
        ret.push_back(GetScriptForRawPubKey(key));
        ret.push_back(GetScriptForDestination(PKHash(id)));
        if (key.IsCompressed()) {
            const CScript witness = GetScriptForDestination(WitnessV0KeyHash(id));
            // The P2SH form commits to this script by hash, so the signer must be able to look it
            // up.
            RecordScript(out, witness);
            ret.push_back(witness);
            ret.push_back(GetScriptForDestination(ScriptHash(witness)));
        }
        return ret;
    }

public:
    explicit ComboDescriptor(std::unique_ptr<PubkeyProvider> key) : DescriptorImpl(OneKey(std::move(key)), "combo") {}
    bool HasSingleOutputType() const override { return false; }
};

/** Public-key order of sorted multisig: the serializations compared
 *  bytewise (the header byte first, which also separates the lengths). */
bool CompareKeysForSorting(const CPubKey& a, const CPubKey& b)
{
    // Header 02 sorts before 03, and both before the 04 of uncompressed keys; with equal headers
    // the X coordinate decides.
    return std::lexicographical_compare(a.begin(), a.begin() + a.size(), b.begin(), b.begin() + b.size());
}

class MultisigDescriptor final : public DescriptorImpl
{
    const int m_threshold;
    const bool m_sorted;

protected:
    std::string ExtraArgumentsText() const override { return tinyformat::format("%i", m_threshold); }
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript>, FlatSigningProvider&) const override
    {
        if (!m_sorted) return {GetScriptForMultisig(m_threshold, keys)};
        // Sorting happens after derivation, on a copy: at another position the derived keys may
        // fall in a different order than their expressions, and ToString still writes the
        // expressions as given.
        std::vector<CPubKey> sorted = keys;
        std::sort(sorted.begin(), sorted.end(), CompareKeysForSorting);
        return {GetScriptForMultisig(m_threshold, sorted)};
    }

public:
    MultisigDescriptor(int threshold, std::vector<std::unique_ptr<PubkeyProvider>> keys, bool sorted = false)
        : DescriptorImpl(std::move(keys), sorted ? "sortedmulti" : "multi"), m_threshold(threshold), m_sorted(sorted) {}
};

class SHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>&, std::span<const CScript> scripts, FlatSigningProvider& out) const override
    {
        // A spend has to reveal the redeem script, and the output holds its hash alone.
        RecordScript(out, scripts[0]);
        return {GetScriptForDestination(ScriptHash(scripts[0]))};
    }

public:
    explicit SHDescriptor(std::unique_ptr<DescriptorImpl> sub) : DescriptorImpl({}, std::move(sub), "sh") {}
    std::optional<OutputType> GetOutputType() const override
    {
        KORVANE_CRYPTO_ASSERT(m_subdescriptor_args.size() == 1);
        // wpkh() and wsh() report BECH32, so wrapping them is P2SH_SEGWIT; sh(multi(...)) and
        // sh(pkh(...)) stay LEGACY.
        if (m_subdescriptor_args[0]->GetOutputType() == OutputType::BECH32) return OutputType::P2SH_SEGWIT;
        return OutputType::LEGACY;
    }
};

class WSHDescriptor final : public DescriptorImpl
{
protected:
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>&, std::span<const CScript> scripts, FlatSigningProvider& out) const override
    {
        // The output commits to a SHA256 of the script, but the script is filed under CScriptID, a
        // 20-byte hash; InferFromScript converts between the two.
        RecordScript(out, scripts[0]);
        return {GetScriptForDestination(WitnessV0ScriptHash(scripts[0]))};
    }

public:
    explicit WSHDescriptor(std::unique_ptr<DescriptorImpl> sub) : DescriptorImpl({}, std::move(sub), "wsh") {}
    std::optional<OutputType> GetOutputType() const override { return OutputType::BECH32; }
};

/** Leaf version of the scripts written in a tr() tree. */
constexpr int TREE_LEAF_VERSION = 0xc4;

class TRDescriptor final : public DescriptorImpl
{
    // Depth of each leaf, parallel to m_subdescriptor_args and read left to right: {A,{B,C}} gives
    // 1, 2, 2, and a lone leaf gives 0.
    const std::vector<int> m_depths;

protected:
    // Builds the tree, tweaks the internal key with it and records the spend data. An empty result
    // means the depths or the key cannot form an output.
    std::vector<CScript> BuildScripts(const std::vector<CPubKey>& keys, std::span<const CScript> scripts, FlatSigningProvider& out) const override
    {
        KORVANE_CRYPTO_ASSERT(keys.size() == 1);
        KORVANE_CRYPTO_ASSERT(m_depths.size() == scripts.size());
        TaprootBuilder builder;
        for (size_t i = 0; i < m_depths.size(); ++i) builder.Add(m_depths[i], scripts[i], TREE_LEAF_VERSION, true);
        if (!builder.IsComplete()) return {};
        if (keys[0].size() != CPubKey::COMPRESSED_SIZE) return {};
        const CSchnorrPubKey internal{std::span<const unsigned char>(keys[0].begin() + 1, 32)};
        if (!internal.IsFullyValid()) return {};
        builder.Finalize(internal);
        const WitnessV1Taproot output = builder.GetOutput();
        // Merge, not assignment, because out may already hold spend data for the same output key.
        out.taproot_spend_data[static_cast<const CSchnorrPubKey&>(output)].Merge(builder.GetSpendData());
        RecordKey(out, keys[0]);
        return {GetScriptForDestination(output)};
    }

    // Rebuilds the braces from the depths. path has one entry for the root, which gets no brace,
    // plus one per open brace; an entry is true once the left node at its level is written. For
    // {A,{B,C}} with depths 1, 2, 2, A opens one brace, B opens a second, and C closes both.
    bool SubDescriptorsText(const SigningProvider* provider, std::string& out, TextForm form, const DescriptorCache* cache) const override
    {
        std::string ret;
        std::vector<bool> path;
        for (size_t i = 0; i < m_depths.size(); ++i) {
            if (i > 0) ret += ',';
            while (static_cast<int>(path.size()) <= m_depths[i]) {
                if (!path.empty()) ret += '{';
                path.push_back(false);
            }
            std::string leaf;
            if (!m_subdescriptor_args[i]->RenderText(provider, leaf, form, cache)) return false;
            ret += leaf;
            // A right-hand node just finished closes its parent, which may itself be a right-hand
            // node, hence the loop.
            while (!path.empty() && path.back()) {
                if (path.size() > 1) ret += '}';
                path.pop_back();
            }
            if (!path.empty()) path.back() = true;
        }
        out = std::move(ret);
        return true;
    }

public:
    TRDescriptor(std::unique_ptr<PubkeyProvider> internal_key, std::vector<std::unique_ptr<DescriptorImpl>> leaves, std::vector<int> depths)
        : DescriptorImpl(OneKey(std::move(internal_key)), std::move(leaves), "tr"), m_depths(std::move(depths))
    {
        KORVANE_CRYPTO_ASSERT(m_subdescriptor_args.size() == m_depths.size());
    }
    std::optional<OutputType> GetOutputType() const override { return OutputType::BECH32M; }
};

// ---- parsing ----

/** Largest number of keys in a multisig script. */
constexpr unsigned MAX_MULTISIG_KEYS = 20;
/** Largest redeem script a script-hash spend may reveal. */
constexpr int MAX_REDEEM_SCRIPT_SIZE = 520;
/** Deepest nesting of a tr() tree. */
constexpr int MAX_TREE_DEPTH = 128;

// Numbers the key expressions across the whole descriptor in text order. The index advances after
// success, so it also equals the number of keys parsed so far.
std::unique_ptr<PubkeyProvider> ParseKey(uint32_t& key_index, CharView text, ParseContext ctx, FlatSigningProvider& out, std::string& error)
{
    auto key = ParseKeyExpression(key_index, View(text), ctx, out, error);
    if (key) ++key_index;
    return key;
}

// Reads one expression off the front of sp and advances sp past it; the caller checks what is
// left. ctx names what encloses the expression and decides which functions are allowed. A matching
// ConsumeCall narrows expr to the text between the parentheses.
std::unique_ptr<DescriptorImpl> ParseScriptExpression(uint32_t& key_index, CharView& sp, ParseContext ctx, FlatSigningProvider& out,
                                                      std::string& error)
{
    CharView expr = TakeExpression(sp);
    const CharView whole = expr;

    if (ConsumeCall("pk", expr)) {
        auto key = ParseKey(key_index, expr, ctx, out, error);
        if (!key) return nullptr;
        // pk() has no context check of its own; inside tr() its key is written x-only.
        return std::make_unique<PKDescriptor>(std::move(key), ctx == ParseContext::P2TR);
    }
    if (ConsumeCall("pkh", expr)) {
        if (ctx != ParseContext::TOP && ctx != ParseContext::P2SH && ctx != ParseContext::P2WSH) {
            error = "Can only have pkh at top level, in sh(), or in wsh()";
            return nullptr;
        }
        auto key = ParseKey(key_index, expr, ctx, out, error);
        if (!key) return nullptr;
        return std::make_unique<PKHDescriptor>(std::move(key));
    }
    if (ConsumeCall("combo", expr)) {
        if (ctx != ParseContext::TOP) {
            error = "Can only have combo() at top level";
            return nullptr;
        }
        auto key = ParseKey(key_index, expr, ctx, out, error);
        if (!key) return nullptr;
        return std::make_unique<ComboDescriptor>(std::move(key));
    }
    // The result is kept because a match has already consumed the name, and it later selects the
    // key order.
    const bool sorted = ConsumeCall("sortedmulti", expr);
    if (sorted || ConsumeCall("multi", expr)) {
        if (ctx != ParseContext::TOP && ctx != ParseContext::P2SH && ctx != ParseContext::P2WSH) {
            error = "Can only have multi/sortedmulti at top level, in sh(), or in wsh()";
            return nullptr;
        }
        const CharView threshold_text = TakeExpression(expr);
        uint32_t threshold;
        if (!ParseUInt32(View(threshold_text), threshold)) {
            error = tinyformat::format("Multi threshold '%s' is not valid", std::string(View(threshold_text)));
            return nullptr;
        }
        std::vector<std::unique_ptr<PubkeyProvider>> keys;
        size_t script_size = 0;
        // Each round takes a comma and a key; multi(2) does not enter the loop and is refused
        // below for having no keys.
        while (!expr.empty()) {
            if (!ConsumeLiteral(",", expr)) {
                error = tinyformat::format("Multi: expected ',', got '%c'", expr[0]);
                return nullptr;
            }
            const CharView key_text = TakeExpression(expr);
            auto key = ParseKey(key_index, key_text, ctx, out, error);
            if (!key) return nullptr;
            // The extra byte is the push opcode before the key.
            script_size += key->GetSize() + 1;
            keys.push_back(std::move(key));
        }
        if (keys.empty() || keys.size() > MAX_MULTISIG_KEYS) {
            error = tinyformat::format("Cannot have %u keys in multisig; must have between 1 and %d keys, inclusive", keys.size(),
                                       MAX_MULTISIG_KEYS);
            return nullptr;
        }
        if (threshold < 1) {
            error = tinyformat::format("Multisig threshold cannot be %d, must be at least 1", threshold);
            return nullptr;
        }
        if (threshold > keys.size()) {
            error = tinyformat::format("Multisig threshold cannot be larger than the number of keys; threshold is %d but only %u keys specified",
                                       threshold, keys.size());
            return nullptr;
        }
        if (ctx == ParseContext::TOP && keys.size() > 3) {
            error = tinyformat::format("Cannot have %u pubkeys in bare multisig; only at most 3 pubkeys", keys.size());
            return nullptr;
        }
        // The 3 bytes are the threshold, the key count and OP_CHECKMULTISIG. With compressed keys,
        // 15 give 15 * 34 + 3 = 513 and pass, 16 give 547 and fail. A witness script is not bound
        // by this push limit, so wsh() accepts up to 20 keys.
        if (ctx == ParseContext::P2SH && script_size + 3 > static_cast<size_t>(MAX_REDEEM_SCRIPT_SIZE)) {
            error = tinyformat::format("P2SH script is too large, %d bytes is larger than %d bytes", script_size + 3, MAX_REDEEM_SCRIPT_SIZE);
            return nullptr;
        }
        // The checks above hold threshold between 1 and 20, so the cast to int keeps its value.
        return std::make_unique<MultisigDescriptor>(static_cast<int>(threshold), std::move(keys), sorted);
    }
    if (ConsumeCall("wpkh", expr)) {
        if (ctx != ParseContext::TOP && ctx != ParseContext::P2SH) {
            error = "Can only have wpkh() at top level or inside sh()";
            return nullptr;
        }
        // The key is parsed under P2WPKH, not ctx, so that the key parser can apply witness key
        // rules even at top level.
        auto key = ParseKey(key_index, expr, ParseContext::P2WPKH, out, error);
        if (!key) return nullptr;
        return std::make_unique<WPKHDescriptor>(std::move(key));
    }
    if (ConsumeCall("sh", expr)) {
        if (ctx != ParseContext::TOP) {
            error = "Can only have sh() at top level";
            return nullptr;
        }
        // The inner text is parsed under P2SH, which rules out a nested sh(), combo(), tr(),
        // addr() or raw().
        auto inner = ParseScriptExpression(key_index, expr, ParseContext::P2SH, out, error);
        if (!inner || !expr.empty()) return nullptr;
        return std::make_unique<SHDescriptor>(std::move(inner));
    }
    if (ConsumeCall("wsh", expr)) {
        if (ctx != ParseContext::TOP && ctx != ParseContext::P2SH) {
            error = "Can only have wsh() at top level or inside sh()";
            return nullptr;
        }
        // Under P2WSH, wpkh() and a further wsh() are refused as well.
        auto inner = ParseScriptExpression(key_index, expr, ParseContext::P2WSH, out, error);
        if (!inner || !expr.empty()) return nullptr;
        return std::make_unique<WSHDescriptor>(std::move(inner));
    }
    if (ConsumeCall("addr", expr)) {
        if (ctx != ParseContext::TOP) {
            error = "Can only have addr() at top level";
            return nullptr;
        }
        CTxDestination dest = DecodeDestination(std::string(View(expr)));
        if (!IsValidDestination(dest)) {
            error = "Address is not valid";
            return nullptr;
        }
        return std::make_unique<AddressDescriptor>(std::move(dest));
    }
    if (ConsumeCall("tr", expr)) {
        if (ctx != ParseContext::TOP) {
            error = "Can only have tr at top level";
            return nullptr;
        }
        const CharView internal_text = TakeExpression(expr);
        auto internal_key = ParseKey(key_index, internal_text, ParseContext::P2TR, out, error);
        if (!internal_key) return nullptr;
        std::vector<std::unique_ptr<DescriptorImpl>> leaves;
        std::vector<int> depths;
        // tr(K) alone is a key-only output: leaves and depths stay empty.
        if (!expr.empty()) {
            if (!ConsumeLiteral(",", expr)) {
                error = tinyformat::format("tr: expected ',', got '%c'", expr[0]);
                return nullptr;
            }
            // One entry per open "{": true once its left branch is written.
            std::vector<bool> branches;
            // Walks the braces without recursion. For {A,{B,C}}: "{" makes branches [false], A
            // gets depth 1 and the comma turns it to [true]; "{" gives [true,false], B gets depth
            // 2 and the comma gives [true,true]; C gets depth 2, then two "}" empty the list and
            // the loop ends. A tree that is a single leaf gets depth 0 and ends after one round.
            do {
                while (ConsumeLiteral("{", expr)) {
                    branches.push_back(false);
                    // Tested after the push, so 128 open braces pass and the 129th fails; a
                    // control block can hold at most 128 path hashes.
                    if (branches.size() > static_cast<size_t>(MAX_TREE_DEPTH)) {
                        error = tinyformat::format("tr() supports at most %i nesting levels", MAX_TREE_DEPTH);
                        return nullptr;
                    }
                }
                CharView leaf_text = TakeExpression(expr);
                // Under P2TR, the context checks above leave pk() as the one accepted function.
                auto leaf = ParseScriptExpression(key_index, leaf_text, ParseContext::P2TR, out, error);
                if (!leaf) return nullptr;
                leaves.push_back(std::move(leaf));
                depths.push_back(static_cast<int>(branches.size()));
                // A finished right branch completes its parent, which may be a right branch in
                // turn, so one leaf can need several "}".
                while (!branches.empty() && branches.back()) {
                    if (!ConsumeLiteral("}", expr)) {
                        error = "tr(): expected '}' after script expression";
                        return nullptr;
                    }
                    branches.pop_back();
                }
                if (!branches.empty()) {
                    if (!ConsumeLiteral(",", expr)) {
                        error = "tr(): expected ',' after script expression";
                        return nullptr;
                    }
                    branches.back() = true;
                }
            } while (!branches.empty());
        }
        // Catches text after a complete tree, as in tr(K,pk(A),pk(B)), where the loop ends after
        // the first leaf.
        if (!expr.empty()) {
            error = "tr(): expected ')' after script expression";
            return nullptr;
        }
        KORVANE_CRYPTO_ASSERT(TaprootBuilder::ValidDepths(depths));
        return std::make_unique<TRDescriptor>(std::move(internal_key), std::move(leaves), std::move(depths));
    }
    if (ConsumeCall("raw", expr)) {
        if (ctx != ParseContext::TOP) {
            error = "Can only have raw() at top level";
            return nullptr;
        }
        const std::string hex(View(expr));
        if (!IsHex(hex)) {
            error = "Raw script is not hex";
            return nullptr;
        }
        const std::vector<unsigned char> bytes = ParseHexBytes(hex);
        return std::make_unique<RawDescriptor>(CScript(bytes.begin(), bytes.end()));
    }

    if (ctx == ParseContext::P2SH) {
        error = "A function is needed within P2SH";
    } else if (ctx == ParseContext::P2WSH) {
        error = "A function is needed within P2WSH";
    } else {
        error = tinyformat::format("'%s' is not a valid descriptor function", std::string(View(whole)));
    }
    return nullptr;
}

// ---- inference ----

std::unique_ptr<DescriptorImpl> InferFromScript(const CScript& script, ParseContext ctx, const SigningProvider& provider)
{
    // Matched by hand ahead of Solver: a 32-byte push, the key and OP_CHECKSIG, the bytes
    // PKDescriptor writes in x-only form.
    if (ctx == ParseContext::P2TR && script.size() == 34 && script[0] == 32 && script[33] == OP_CHECKSIG) {
        const CSchnorrPubKey key{std::span<const unsigned char>(script.data() + 1, 32)};
        return std::make_unique<PKDescriptor>(InferXOnlyKeyProvider(key, provider), true);
    }

    // P2TR is left out, because the key forms below use full keys rather than x-only ones.
    const bool keyed_context = ctx == ParseContext::TOP || ctx == ParseContext::P2SH || ctx == ParseContext::P2WSH;
    std::vector<std::vector<unsigned char>> data;
    const TxoutType kind = Solver(script, data);

    if (kind == TxoutType::PUBKEY && keyed_context) {
        const CPubKey key(data[0]);
        if (key.IsValid()) return std::make_unique<PKDescriptor>(InferKeyProvider(key, provider), false);
    }
    if (kind == TxoutType::PUBKEYHASH && keyed_context) {
        const CKeyHash id{Blob160(data[0])};
        CPubKey key;
        // The script holds just a hash, so pkh() can be written only if provider knows the full
        // key; otherwise control falls through to addr() or raw().
        if (provider.GetPubKey(id, key)) return std::make_unique<PKHDescriptor>(InferKeyProvider(key, provider));
    }
    if (kind == TxoutType::WITNESS_V0_KEYHASH && (ctx == ParseContext::TOP || ctx == ParseContext::P2SH)) {
        const CKeyHash id{Blob160(data[0])};
        CPubKey key;
        if (provider.GetPubKey(id, key)) return std::make_unique<WPKHDescriptor>(InferKeyProvider(key, provider));
    }
    if (kind == TxoutType::MULTISIG && keyed_context) {
        std::vector<std::unique_ptr<PubkeyProvider>> keys;
        // Solver puts the threshold first and the key count last: 2-of-3 gives five entries and
        // the keys are 1 to 3. They are kept in script order, so sortedmulti() is never inferred.
        for (size_t i = 1; i + 1 < data.size(); ++i) keys.push_back(InferKeyProvider(CPubKey(data[i]), provider));
        return std::make_unique<MultisigDescriptor>(static_cast<int>(data.front()[0]), std::move(keys));
    }
    if (kind == TxoutType::SCRIPTHASH && ctx == ParseContext::TOP) {
        const CScriptID id{Blob160(data[0])};
        CScript redeem;
        if (provider.GetCScript(id, redeem)) return std::make_unique<SHDescriptor>(InferFromScript(redeem, ParseContext::P2SH, provider));
    }
    if (kind == TxoutType::WITNESS_V0_SCRIPTHASH && (ctx == ParseContext::TOP || ctx == ParseContext::P2SH)) {
        unsigned char hash[CRIPEMD160::OUTPUT_SIZE];
        // RIPEMD160 over the 32-byte SHA256 program gives the 20-byte id under which scripts are
        // stored.
        CRIPEMD160().Write(data[0].data(), data[0].size()).Finalize(hash);
        const CScriptID id{Blob160(std::span<const unsigned char>(hash, sizeof(hash)))};
        CScript witness_script;
        if (provider.GetCScript(id, witness_script)) {
            return std::make_unique<WSHDescriptor>(InferFromScript(witness_script, ParseContext::P2WSH, provider));
        }
    }
    if (kind == TxoutType::WITNESS_V1_TAPROOT && ctx == ParseContext::TOP) {
        const CSchnorrPubKey output_key{std::span<const unsigned char>(data[0])};
        TaprootSpendData spenddata;
        if (provider.GetTaprootSpendData(output_key, spenddata)) {
            const auto tree = InferTaprootTree(spenddata, output_key);
            if (tree) {
                std::vector<std::unique_ptr<DescriptorImpl>> leaves;
                std::vector<int> depths;
                bool all_ours = true;
                for (const auto& [depth, leaf_script, leaf_version] : *tree) {
                    // tr() has no way to write a leaf version, so one foreign leaf makes the whole
                    // tree inexpressible and the output falls through to the general forms.
                    if (leaf_version != TREE_LEAF_VERSION) {
                        all_ours = false;
                        break;
                    }
                    leaves.push_back(InferFromScript(leaf_script, ParseContext::P2TR, provider));
                    depths.push_back(depth);
                }
                if (all_ours) {
                    return std::make_unique<TRDescriptor>(InferXOnlyKeyProvider(spenddata.internal_key, provider), std::move(leaves),
                                                          std::move(depths));
                }
            }
        }
    }

    CTxDestination dest;
    // A destination counts only if it rebuilds this exact script; for the rest, raw() preserves
    // the bytes.
    if (ExtractDestination(script, dest) && GetScriptForDestination(dest) == script) {
        return std::make_unique<AddressDescriptor>(std::move(dest));
    }
    return std::make_unique<RawDescriptor>(script);
}

} // namespace

// Returns eight characters, or an empty string when text holds a character outside INPUT_SYMBOLS.
std::string ComputeDescriptorChecksum(std::span<const char> text)
{
    const auto& positions = InputPositions();
    uint64_t c = 1;
    int group = 0;
    int count = 0;
    for (const char ch : text) {
        const int p = positions[static_cast<unsigned char>(ch)];
        if (p < 0) return "";
        // Each character feeds its low five bits, and every three characters feed one more symbol
        // made of their groups in base 3. For "pk(", positions 71, 66 and 10 feed 7, 2 and 10,
        // then (2 * 3 + 2) * 3 + 0 = 24.
        c = PolyMod(c, p & 31);
        group = group * 3 + (p >> 5);
        if (++count == 3) {
            c = PolyMod(c, group);
            group = 0;
            count = 0;
        }
    }
    if (count > 0) c = PolyMod(c, group);
    // Eight zero symbols make room for the checksum's eight characters.
    for (int j = 0; j < 8; ++j) c = PolyMod(c, 0);
    c ^= 1;
    std::string ret(8, ' ');
    for (int j = 0; j < 8; ++j) ret[j] = CHECKSUM_SYMBOLS[(c >> (5 * (7 - j))) & 31];
    return ret;
}

std::string AppendChecksum(const std::string& text) { return text + "#" + ComputeDescriptorChecksum(text); }

// On success sp is narrowed to the text before '#', which the parser then reads; on failure it is
// unchanged. The computed checksum goes to out_checksum even when the text had none.
bool VerifyDescriptorChecksum(std::span<const char>& sp, bool require_checksum, std::string& error, std::string* out_checksum)
{
    const std::vector<CharView> pieces = SplitOnChar(sp, '#');
    if (pieces.size() > 2) {
        error = "Multiple '#' symbols";
        return false;
    }
    if (pieces.size() == 1 && require_checksum) {
        error = "Missing checksum";
        return false;
    }
    if (pieces.size() == 2 && pieces[1].size() != 8) {
        error = tinyformat::format("Expected 8 character checksum, not %u characters", pieces[1].size());
        return false;
    }
    const std::string computed = ComputeDescriptorChecksum(pieces[0]);
    // Empty can mean nothing but a bad character, since even empty text has an eight-character
    // checksum.
    if (computed.empty()) {
        error = "Invalid characters in payload";
        return false;
    }
    if (pieces.size() == 2) {
        const std::string given(View(pieces[1]));
        if (given != computed) {
            error = tinyformat::format("Provided checksum '%s' does not match computed checksum '%s'", given, computed);
            return false;
        }
    }
    if (out_checksum) *out_checksum = computed;
    sp = pieces[0];
    return true;
}

// Works for text with or without a checksum; a wrong checksum in the text leads to an empty
// result, as does a bad character.
std::string DescriptorChecksumOf(const std::string& text)
{
    CharView sp(text.data(), text.size());
    std::string error;
    std::string checksum;
    if (!VerifyDescriptorChecksum(sp, false, error, &checksum)) return "";
    return checksum;
}

std::unique_ptr<Descriptor> ParseDescriptor(const std::string& text, FlatSigningProvider& out, std::string& error, bool require_checksum)
{
    CharView sp(text.data(), text.size());
    if (!VerifyDescriptorChecksum(sp, require_checksum, error)) return nullptr;
    uint32_t key_index = 0;
    auto ret = ParseScriptExpression(key_index, sp, ParseContext::TOP, out, error);
    // Anything left after the outermost expression makes the text invalid.
    if (ret && sp.empty()) return ret;
    return nullptr;
}

std::unique_ptr<Descriptor> InferDescriptorFromScript(const CScript& script, const SigningProvider& provider)
{
    return InferFromScript(script, ParseContext::TOP, provider);
}
