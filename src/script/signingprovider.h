// The lookup interface through which descriptor expansion, signing and
// partially signed transactions reach keys and scripts, and the map-based
// provider that descriptors fill.
//
// A lookup answers true and fills its out-argument when it knows the answer;
// otherwise it answers false and leaves the out-argument as it was. The base
// provider knows nothing. A flat provider has no lock: one caller fills it,
// then any number of threads may read it.
#ifndef KORVANE_SCRIPT_SIGNINGPROVIDER_H
#define KORVANE_SCRIPT_SIGNINGPROVIDER_H

#include <key.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/standard.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>

class SigningProvider
{
public:
    virtual ~SigningProvider() = default;
    virtual bool GetCScript(const CScriptID& scriptid, CScript& script) const { return false; }
    virtual bool HaveCScript(const CScriptID& scriptid) const { return false; }
    virtual bool GetPubKey(const CKeyHash& address, CPubKey& pubkey) const { return false; }
    virtual bool GetKey(const CKeyHash& address, CKey& key) const { return false; }
    virtual bool HaveKey(const CKeyHash& address) const { return false; }
    virtual bool GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& origin) const { return false; }
    virtual bool GetTaprootSpendData(const CSchnorrPubKey& output_key, TaprootSpendData& spenddata) const { return false; }
};

/** The provider that knows nothing, for callers that must pass one. */
extern const SigningProvider& g_empty_signing_provider;

/** Five maps filled directly by their producers. HaveCScript and HaveKey
 *  keep the base answer (false): ask GetCScript / GetKey. */
class FlatSigningProvider : public SigningProvider
{
public:
    std::map<CScriptID, CScript> scripts;
    std::map<CKeyHash, CPubKey> pubkeys;
    std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>> origins;
    std::map<CKeyHash, CKey> keys;
    std::map<CSchnorrPubKey, TaprootSpendData> taproot_spend_data;

    bool GetCScript(const CScriptID& scriptid, CScript& script) const override;
    bool GetPubKey(const CKeyHash& keyid, CPubKey& pubkey) const override;
    bool GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& origin) const override;
    bool GetKey(const CKeyHash& keyid, CKey& key) const override;
    bool GetTaprootSpendData(const CSchnorrPubKey& output_key, TaprootSpendData& spenddata) const override;
};

/** Hides private keys, key origins or both of the wrapped provider (which
 *  must outlive it); HaveCScript and HaveKey keep the base answer. */
class HidingSigningProvider : public SigningProvider
{
    const bool m_hide_secret;
    const bool m_hide_origin;
    const SigningProvider& m_provider;

public:
    HidingSigningProvider(const SigningProvider& provider, bool hide_secret, bool hide_origin)
        : m_hide_secret(hide_secret), m_hide_origin(hide_origin), m_provider(provider) {}
    bool GetCScript(const CScriptID& scriptid, CScript& script) const override { return m_provider.GetCScript(scriptid, script); }
    bool GetPubKey(const CKeyHash& keyid, CPubKey& pubkey) const override { return m_provider.GetPubKey(keyid, pubkey); }
    bool GetKey(const CKeyHash& keyid, CKey& key) const override { return !m_hide_secret && m_provider.GetKey(keyid, key); }
    bool GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& origin) const override
    {
        return !m_hide_origin && m_provider.GetKeyOrigin(keyid, origin);
    }
    bool GetTaprootSpendData(const CSchnorrPubKey& output_key, TaprootSpendData& spenddata) const override
    {
        return m_provider.GetTaprootSpendData(output_key, spenddata);
    }
};

/** The key and script store filled one entry at a time, from any thread:
 *  every operation holds the recursive lock, so a subclass may call them
 *  while holding it. Adding a compressed key also teaches the version-0 key
 *  hash script it implies (which makes its script-hash-wrapped form
 *  solvable too). Key origins and taproot data are not kept. */
class FillableSigningProvider : public SigningProvider
{
protected:
    mutable std::recursive_mutex key_store_lock;
    std::map<CKeyHash, CKey> mapKeys;
    std::map<CScriptID, CScript> mapScripts;

public:
    /** The caller holds key_store_lock. */
    void LearnImpliedScripts(const CPubKey& pubkey);

    virtual bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey);
    virtual bool AddKey(const CKey& key) { return AddKeyPubKey(key, key.GetPubKey()); }
    bool GetPubKey(const CKeyHash& address, CPubKey& pubkey_out) const override;
    bool HaveKey(const CKeyHash& address) const override;
    virtual std::set<CKeyHash> GetKeys() const;
    bool GetKey(const CKeyHash& address, CKey& key_out) const override;
    /** False, with an error log line, for a script over 520 bytes. */
    virtual bool AddCScript(const CScript& redeem_script);
    bool HaveCScript(const CScriptID& hash) const override;
    virtual std::set<CScriptID> GetCScripts() const;
    bool GetCScript(const CScriptID& hash, CScript& redeem_script_out) const override;
};

/** a's entries win over b's for scripts, keys and origins; taproot spend
 *  data of the same output key are merged (a's non-zero key and root win,
 *  control-block sets are united). */
FlatSigningProvider CombineSigningProviders(const FlatSigningProvider& a, const FlatSigningProvider& b);

/** The id of the single key behind a destination, or the all-zero id when
 *  there is none: key hashes directly, a script hash through a version-0
 *  key-hash script it names, a key-path-only taproot output through its
 *  internal key's full public key. */
CKeyHash KeyIdForDestination(const SigningProvider& provider, const CTxDestination& dest);

#endif // KORVANE_SCRIPT_SIGNINGPROVIDER_H
