// Changing a loaded wallet's set-up: a new HD seed for a legacy wallet
// (sethdseed), a higher wallet version (upgradewallet) and the wallet flags
// that may change after creation (setwalletflag).
#include <key.h>
#include <key_io.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <support/allocators/secure.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/check.h>
#include <util/translation.h>
#include <wallet/features.h>
#include <wallet/legacy_spkm.h>
#include <wallet/records.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace wallet {

namespace {

//! The flags setwalletflag may change.
constexpr uint64_t MUTABLE_WALLET_FLAGS = WALLET_FLAG_AVOID_REUSE;

// Builds the comma-separated list shown in the setwalletflag help by testing each known flag
// against the mutable mask. Because the help and the command's own check use the same mask, a flag
// added to the mask appears in the help without further edits.
std::string MutableFlagNames()
{
    std::string names;
    for (const auto& [name, bit] : WALLET_FLAG_NAMES) {
        if ((bit & MUTABLE_WALLET_FLAGS) == 0) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

} // namespace

/** Whether keys holds key's id, or else the id of the same secret with the
 *  other compression. */
bool HaveKeyInEitherForm(const LegacyScriptPubKeyMan& keys, const CKey& key)
{
    // A key id is a hash of the serialized public key, and the compressed and uncompressed
    // serializations differ (33 and 65 bytes), so one secret has two unrelated ids. A single
    // lookup would miss a secret that is stored in the other form.
    if (keys.HaveKey(key.GetPubKey().GetID())) return true;
    CKey other;
    // Copies the same secret bytes and flips only the compression flag. The key passed in must be
    // valid, as a public key cannot be derived from an invalid one; sethdseed checks that before
    // calling.
    other.Set(key.begin(), key.end(), !key.IsCompressed());
    return keys.HaveKey(other.GetPubKey().GetID());
}

// Runs all wallet checks first, then obtains a seed, either random or from the given WIF key,
// makes it the active one, and refills the keypool if asked. Every refusal about the wallet's
// state or the given key is thrown before the active seed is replaced.
RPCHelpMan sethdseed()
{
    return RPCHelpMan{
        "sethdseed",
        "\nSet or generate a new HD wallet seed. Non-HD wallets will not be upgraded to being a HD wallet. Wallets that are already\n"
        "HD will have a new HD seed set so that new keys added to the keypool will be derived from this new seed.\n"
        "\nNote that you will need to MAKE A NEW BACKUP of your wallet after setting the HD wallet seed." +
            PASSPHRASE_HELP_TEXT,
        {
            {"newkeypool", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Whether to flush old unused addresses, including change addresses, from the keypool and regenerate it.\n"
             "If true, the next address from getnewaddress and change address from getrawchangeaddress will be from this new seed.\n"
             "If false, addresses (including change addresses if the wallet already had HD Chain Split enabled) from the existing\n"
             "keypool will be used until it has been depleted."},
            {"seed", RPCArg::Type::STR, RPCArg::DefaultText{"random seed"},
             "The WIF private key to use as the new HD seed.\n"
             "The seed value can be retrieved using the dumpwallet command. It is the private key marked hdseed=1"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("sethdseed", "") + FormatCliExample("sethdseed", "false") +
                       FormatCliExample("sethdseed", "true \"wifkey\"") + FormatCurlExample("sethdseed", "true, \"wifkey\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            // Passing true sets up a legacy key manager when the wallet has none yet. A wallet
            // that still has none afterwards is refused with -4, so the reference is valid from
            // here on.
            LegacyScriptPubKeyMan& spk_man = RequireLegacyKeyManager(*wallet, true);
            // A seed is itself a private key, so a wallet that must not hold private keys cannot
            // take one.
            if (wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw MakeRPCError(-4, "Cannot set a HD seed to a wallet with private keys disabled");
            }
            // The wallet mutex is taken before the key store lock, and both are held to the end.
            // Code that needs both must keep this order, or two threads could each hold one and
            // wait for the other. Holding them throughout also makes the checks and the seed
            // change one step.
            std::lock_guard lock(wallet->m_wallet_mutex);
            std::lock_guard key_lock(spk_man.KeyStoreLock());
            // Refuses instead of upgrading on the quiet: raising the wallet version is left to
            // upgradewallet, which the message names.
            if (!wallet->CanSupportFeature(FEATURE_HD)) {
                throw MakeRPCError(-4, "Cannot set an HD seed on a non-HD wallet. Use the upgradewallet RPC in order to upgrade a "
                                       "non-HD wallet to HD");
            }
            EnsureWalletIsUnlocked(*wallet);
            bool flush = true;
            // A null first argument counts as omitted, so a caller can pass a seed in second place
            // and still get the default flush.
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) flush = request.m_params[0].get_bool();

            CPubKey seed;
            if (request.m_params.size() <= 1 || request.m_params[1].isNull()) {
                seed = spk_man.MakeNewSeed();
            } else {
                const CKey key = DecodeSecret(request.m_params[1].get_str());
                // Text that is not a valid WIF key decodes to an invalid key. It has to be caught
                // here, before the lookup below derives public keys from it.
                if (!key.IsValid()) throw MakeRPCError(-5, "Invalid private key");
                // Refuses a secret the wallet already holds under either compression, whether it
                // serves there as a seed or as an ordinary key.
                if (HaveKeyInEitherForm(spk_man, key)) {
                    throw MakeRPCError(-5, "Already have this key (either as an HD seed or as a loose private key)");
                }
                seed = spk_man.DeriveNewSeed(key);
            }
            // The seed must be installed before the keypool is renewed: the new pool is derived
            // from the active seed, so the opposite order would fill it with keys of the old one.
            spk_man.InstallHDSeed(seed);
            if (flush) spk_man.NewKeyPool();
            return UniValue::VNULL;
        },
    };
}

// Reads the version, upgrades, reads it again, and builds the answer from the two readings. A
// failed upgrade is not thrown as an RPC error: the call succeeds and carries an "error" member in
// place of "result", so callers must look at which one is present.
RPCHelpMan upgradewallet()
{
    return RPCHelpMan{
        "upgradewallet",
        "\nUpgrade the wallet. Upgrades to the latest version if no version number is specified.\n"
        "New keys may be generated and a new wallet backup will need to be made.",
        {
            {"version", RPCArg::Type::NUM, RPCArg::DefaultValue{int{FEATURE_NEWEST}},
             "The version number to upgrade to. Default is the latest wallet version."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "wallet_name", "Name of wallet this operation was performed on"},
                      {RPCResult::Type::NUM, "previous_version", "Version of wallet before this operation"},
                      {RPCResult::Type::NUM, "current_version", "Version of wallet after this operation"},
                      {RPCResult::Type::STR, "result", /*optional=*/true, "Description of result, if no error"},
                      {RPCResult::Type::STR, "error", /*optional=*/true, "Error message (if there is one)"},
                  }},
        RPCExampleText{FormatCliExample("upgradewallet", "169900") + FormatCurlExample("upgradewallet", "169900")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            CheckArrayParamTypes(request.m_params, {UniValue::VNUM}, true);
            // An upgrade may generate new keys, and an encrypted wallet can store those only while
            // it is unlocked.
            EnsureWalletIsUnlocked(*wallet);
            int version = 0;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) version = request.m_params[0].getInt<int>();
            bilingual_str error;
            int previous;
            {
                // The lock covers just this reading and is released before UpgradeWallet runs, so
                // the two readings and the upgrade are three separate steps and not one atomic
                // one.
                std::lock_guard lock(wallet->m_wallet_mutex);
                previous = wallet->GetVersion();
            }
            const bool ok = wallet->UpgradeWallet(version, error);
            int current;
            {
                std::lock_guard lock(wallet->m_wallet_mutex);
                current = wallet->GetVersion();
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("wallet_name", wallet->GetName());
            result.pushKV("previous_version", previous);
            result.pushKV("current_version", current);
            if (ok) {
                // Success with equal versions means there was nothing to do. For example, 169900
                // before and after gives the unchanged text, while 159900 before and 169900 after
                // gives the text naming both.
                result.pushKV("result", previous == current
                                            ? std::string("Already at latest version. Wallet version unchanged.")
                                            : tinyformat::format("Wallet upgraded successfully from version %i to version %i.", previous, current));
            } else {
                // A failure has to come with a message. Without one this raises an internal check
                // error, so the caller never receives an empty "error" member.
                CHECK_NONFATAL(!error.empty());
                result.pushKV("error", error.untranslated);
            }
            return result;
        },
    };
}

// Narrows the request step by step: the name must be known, the flag must be in the mutable mask,
// and the new state must differ from the present one. Only then is the wallet changed, so each
// refusal leaves it as it was.
RPCHelpMan setwalletflag()
{
    return RPCHelpMan{
        "setwalletflag",
        "\nChange the state of the given wallet flag for a wallet.\n",
        {
            {"flag", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "The name of the flag to change. Current available flags: " + MutableFlagNames()},
            {"value", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, "The new state."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "flag_name", "The name of the flag that was modified"},
                      {RPCResult::Type::BOOL, "flag_state", "The new state of the flag"},
                      {RPCResult::Type::STR, "warnings", "Any warnings associated with the change"},
                  }},
        RPCExampleText{FormatCliExample("setwalletflag", "avoid_reuse") + FormatCurlExample("setwalletflag", "\"avoid_reuse\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            const std::string& name = request.m_params[0].get_str();
            bool value = true;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) value = request.m_params[1].get_bool();
            const auto found = WALLET_FLAG_NAMES.find(name);
            if (found == WALLET_FLAG_NAMES.end()) throw MakeRPCError(-8, "Unknown wallet flag: " + name);
            const uint64_t flag = found->second;
            // Kept apart from the unknown-name case so that the caller can tell a misspelled flag
            // from one fixed at creation. Both use code -8 and differ only in the text.
            if ((flag & MUTABLE_WALLET_FLAGS) == 0) throw MakeRPCError(-8, "Wallet flag is immutable: " + name);
            // Setting a flag to the state it already has is an error, not a silent success. With
            // avoid_reuse on and the value omitted, the value defaults to true and the call is
            // refused as already set to true.
            if (wallet->IsWalletFlagSet(flag) == value) {
                throw MakeRPCError(-8, tinyformat::format("Wallet flag is already set to %s: %s", value ? "true" : "false", name));
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("flag_name", name);
            result.pushKV("flag_state", value);
            if (value) {
                wallet->SetWalletFlag(flag);
                // Caveats are looked up only when a flag is turned on. "warnings" is therefore
                // missing from the result when a flag is cleared or has no caveat text.
                const auto caveat = WALLET_FLAG_CAVEAT_TEXTS.find(flag);
                if (caveat != WALLET_FLAG_CAVEAT_TEXTS.end()) result.pushKV("warnings", caveat->second);
            } else {
                wallet->UnsetWalletFlag(flag);
            }
            return result;
        },
    };
}

} // namespace wallet
