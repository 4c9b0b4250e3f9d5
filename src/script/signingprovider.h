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
