// One key, address or public key at a time into a legacy wallet, each
// followed (unless told not to) by a rescan of the whole chain; and the
// private key behind an address. Private keys appear in no error: the
// "not known" message repeats only the address the caller passed.
#include <wallet/rpc/backup.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <interfaces/chain.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <wallet/legacy_spkm.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <mutex>
#include <optional>

namespace wallet {
namespace {

// The %s is a placeholder that RescanNote fills with the kind of item; the text must keep it,
// because that function relies on finding it.
const std::string RESCAN_NOTE =
    "\nNote: This call can take over an hour to complete if rescan is true, during that time, other rpc calls\n"
    "may report that the imported %s exists but related transactions are still missing, leading to temporarily incorrect/bogus balances and unspent outputs until rescan completes.\n"
    "Note: Use \"getwalletinfo\" to query the scanning progress.\n";

std::string RescanNote(const std::string& item)
{
    // Works on a copy, so the shared text keeps its placeholder for the next command. The 2 is the
    // length of "%s": with "key" the sentence reads "the imported key exists". Were the
    // placeholder gone, find would return npos and replace would throw std::out_of_range.
    std::string note = RESCAN_NOTE;
    note.replace(note.find("%s"), 2, item);
    return note;
}

std::optional<std::string> LabelArgument(const UniValue& params, size_t index)
{
    // Keeps "no label given" apart from an empty label. A missing or null argument gives nullopt,
    // while "" comes back as a real, empty label; importprivkey treats the two differently.
    if (params.size() <= index || params[index].isNull()) return std::nullopt;
    return params[index].get_str();
}

bool RescanArgument(const UniValue& params, size_t index)
{
    // Left out or null means true, so a caller who says nothing gets the long rescan. The size
    // test comes first so that a short argument list is not indexed past its end.
    return params.size() <= index || params[index].isNull() ? true : params[index].get_bool();
}

/** The pruned-chain check and the slot claim of a rescanning import. */
void ClaimRescan(CWallet& wallet, RescanReservation& reservation)
{
    // The pruned check precedes the claim, so a node that cannot rescan never takes the slot. The
    // claim lives in the caller's reservation object, which must still exist when the rescan
    // itself runs.
    if (wallet.chain().havePruned()) throw MakeRPCError(-4, "Rescan is disabled when blocks are pruned");
    if (!reservation.reserve()) throw MakeRPCError(-4, "Wallet is currently rescanning. Abort existing rescan or wait.");
}

/** The arguments of a single import: the imported item, "label" (its
 *  default as the command shows it) and "rescan". */
std::vector<RPCArg> SingleImportArgs(RPCArg item, RPCArg::IfOmitted label_default)
{
    // The order fixes the positions the handlers read: item at 0, label at 1, rescan at 2.
    // Changing it here means changing the indexes passed to LabelArgument and RescanArgument.
    return {std::move(item),
            {"label", RPCArg::Type::STR, std::move(label_default), "An optional label"},
            {"rescan", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, "Rescan the wallet for transactions"}};
}

/** The examples of a watch-only import: with rescan, with a label and
 *  without rescan, and as a JSON-RPC call, what standing for the item in
 *  the first line and item in the calls. */
std::string WatchImportExamples(const std::string& command, const std::string& what, const std::string& item)
{
    // The command-line examples separate arguments with spaces and the JSON-RPC one with commas,
    // so the quoted item is built once and joined differently in each.
    const std::string quoted = "\"" + item + "\"";
    return "\nImport " + what + " with rescan\n" + FormatCliExample(command, quoted) +
           "\nImport using a label without rescan\n" + FormatCliExample(command, quoted + " \"testing\" false") +
           "\nAs a JSON-RPC call\n" + FormatCurlExample(command, quoted + ", \"testing\", false");
}

/** The label (default "") and rescan arguments of a watch-only import;
 *  the rescan slot is claimed when it rescans. */
std::string ReadWatchImportArgs(CWallet& wallet, const UniValue& params, RescanReservation& reservation, bool& rescan)
{
    std::string label = LabelArgument(params, 1).value_or("");
    // Reports the choice back to the caller, which needs it again at the end for
    // FinishWatchImport. Claiming here, before the caller touches the wallet, means that a busy or
    // pruned node refuses the import with nothing added.
    rescan = RescanArgument(params, 2);
    if (rescan) ClaimRescan(wallet, reservation);
    return label;
}

/** The end of a watch-only import: the rescan it asked for, then the
 *  wallet's pending transactions resubmitted. */
void FinishWatchImport(CWallet& wallet, const RescanReservation& reservation, bool rescan)
{
    // Without a rescan the resubmission is skipped as well, so the import ends with the scripts
    // stored.
    if (!rescan) return;
    // Both callers reach this after their wallet lock scope has closed. Keep it so: the rescan can
    // run for a long time, and the resubmission below does its own locking.
    RescanAfterImport(wallet, reservation, 0, /*update=*/true);
    // Takes the wallet lock itself, batch by batch.
    wallet.ResubmitPendingTransactions();
}

} // namespace

// Checks the wallet, claims the rescan slot if needed, then stores the key and its address-book
// entries under the wallet lock, and rescans once the lock is released. Unlike the watch-only
// imports it does not go through FinishWatchImport, so no pending transactions are resubmitted
// here.
RPCHelpMan importprivkey()
{
    return RPCHelpMan{
        "importprivkey",
        "\nAdds a private key (as returned by dumpprivkey) to your wallet. Requires a new wallet backup.\n"
        "Hint: use importmulti to import more than one private key.\n" + RescanNote("key"),
        SingleImportArgs({"privkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The private key (see dumpprivkey)"},
                         RPCArg::DefaultText{"current label if address exists, otherwise \"\""}),
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{"\nDump a private key\n" + FormatCliExample("dumpprivkey", "\"myaddress\"") +
                       "\nImport the private key with rescan\n" + FormatCliExample("importprivkey", "\"mykey\"") +
                       "\nImport using a label and without rescan\n" + FormatCliExample("importprivkey", "\"mykey\" \"testing\" false") +
                       "\nImport using default blank label and without rescan\n" + FormatCliExample("importprivkey", "\"mykey\" \"\" false") +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("importprivkey", "\"mykey\", \"testing\", false")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Tested before the key manager is asked for, because that request may create one, and
            // a wallet barred from private keys should not gain it from a refused call.
            if (wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw MakeRPCError(-4, "Cannot import private keys to a wallet with private keys disabled");
            }
            RequireLegacyKeyManager(wallet, /*create=*/true);

            // Declared outside the locked block so that the claim made inside it still holds when
            // the rescan starts after the block.
            RescanReservation reservation(wallet);
            bool rescan = false;
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                // An encrypted wallet must be unlocked to store a new private key, since the key
                // has to be encrypted before it is written.
                EnsureWalletIsUnlocked(wallet);
                const std::string& secret = request.m_params[0].get_str();
                const std::optional<std::string> label = LabelArgument(request.m_params, 1);
                rescan = RescanArgument(request.m_params, 2);
                if (rescan) ClaimRescan(wallet, reservation);

                // A bad string yields an invalid key, which the next line turns into an error that
                // leaves out the text the caller passed.
                const CKey key = DecodeSecret(secret);
                if (!key.IsValid()) throw MakeRPCError(-5, "Invalid private key encoding");
                const CPubKey pubkey = key.GetPubKey();
                // Confirms that the private and public halves belong together before either is
                // stored. A mismatch ends the call with an internal error and leaves the node
                // running.
                CHECK_NONFATAL(key.VerifyPubKey(pubkey));
                const CKeyHash id = pubkey.GetID();

                // Drops cached amounts, which were worked out before this key counted as the
                // wallet's own.
                wallet.MarkDirty();
                for (const CTxDestination& dest : GetAllDestinationsForKey(pubkey)) {
                    // A label that was passed, even "", is written over whatever is there. Without
                    // one, existing entries stay as they are and only new addresses get an empty
                    // label: an address labelled "rent" keeps it when the argument is omitted, but
                    // loses it when "" is passed.
                    if (label || !wallet.FindAddressBookEntry(dest)) wallet.SetAddressBook(dest, label.value_or(""), "receive");
                }
                if (!wallet.ImportPrivKeys({{id, key}}, 1)) throw MakeRPCError(-4, "Error adding key to wallet");
                // Version 0 witness outputs are standard only with compressed keys, so an
                // uncompressed key gets no witness script. For a compressed one the script is
                // added so that the wallet can also recognise and solve payments to its witness
                // forms.
                if (pubkey.IsCompressed()) {
                    (void)wallet.ImportScripts({GetScriptForDestination(WitnessV0KeyHash(PKHash(id)))}, 0);
                }
            }
            // Runs with the wallet lock released, so other calls can use the wallet meanwhile;
            // that is why they may see the key before its transactions.
            if (rescan) RescanAfterImport(wallet, reservation, 0, /*update=*/true);
            return UniValue();
        }};
}

// Takes either an address or a raw script in hex and adds it as watch-only. The text is tried as
// an address first and as hex only if that fails, so the two kinds of input need no flag to tell
// them apart.
RPCHelpMan importaddress()
{
    std::vector<RPCArg> args = SingleImportArgs(
        {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The Rudezu address (or hex-encoded script)"},
        RPCArg::DefaultValue{""});
    // Appended after the three shared arguments, which makes it index 3 in the handler.
    args.push_back({"p2sh", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Add the P2SH version of the script as well"});
    return RPCHelpMan{
        "importaddress",
        "\nAdds an address or script (in hex) that can be watched as if it were in your wallet but cannot be used to spend. Requires a new wallet backup.\n" +
            RescanNote("address") +
            "If you have the full public key, you should call importpubkey instead of this.\n"
            "Hint: use importmulti to import more than one address.\n"
            "\nNote: If you import a non-standard raw script in hex form, outputs sending to it will be treated\n"
            "as change, and not show up in many RPCs.\n",
        std::move(args),
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{WatchImportExamples("importaddress", "an address", "myaddress")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            RequireLegacyKeyManager(wallet, /*create=*/true);
            RescanReservation reservation(wallet);
            bool rescan = false;
            const std::string label = ReadWatchImportArgs(wallet, request.m_params, reservation, rescan);
            // The size and null tests come before the read, so an omitted or null flag counts as
            // false.
            const bool p2sh = request.m_params.size() > 3 && !request.m_params[3].isNull() && request.m_params[3].get_bool();
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                const std::string& text = request.m_params[0].get_str();
                const CTxDestination dest = DecodeDestination(text);
                if (IsValidDestination(dest)) {
                    // Wrapping needs the script itself. An address carries at most a hash or a
                    // key, so the flag is refused here rather than ignored.
                    if (p2sh) throw MakeRPCError(-5, "Cannot use the p2sh flag with an address - use a script instead");
                    // Legacy key managers have no support for taproot outputs, so these addresses
                    // are turned away before anything in the wallet changes.
                    if (OutputTypeFromDestination(dest) == OutputType::BECH32M) {
                        throw MakeRPCError(-5, "Bech32m addresses cannot be imported into legacy wallets");
                    }
                    wallet.MarkDirty();
                    (void)wallet.ImportScriptsWithLabel(label, {GetScriptForDestination(dest)}, /*have_solving_data=*/false, /*apply_label=*/true, 1);
                } else if (IsHex(text)) {
                    const std::vector<unsigned char> bytes = ParseHexBytes(text);
                    const CScript script(bytes.begin(), bytes.end());
                    // Used twice, and the order matters. The first import stores just the raw
                    // script, which is what a P2SH output needs as its redeem script. Only then is
                    // the wrapped form added, so with p2sh true the second import watches two
                    // output scripts, the raw one and its P2SH version, both under the same label.
                    std::set<CScript> scripts{script};
                    (void)wallet.ImportScripts(scripts, 0);
                    if (p2sh) scripts.insert(GetScriptForDestination(ScriptHash(script)));
                    (void)wallet.ImportScriptsWithLabel(label, scripts, /*have_solving_data=*/false, /*apply_label=*/true, 1);
                } else {
                    throw MakeRPCError(-5, "Invalid Rudezu address or script");
                }
            }
            FinishWatchImport(wallet, reservation, rescan);
            return UniValue();
        }};
}

// Watches the outputs a public key can be paid through and stores the key as well. Knowing the key
// lets the wallet work out how such outputs would be spent, which is why the scripts are imported
// with solving data, unlike those of importaddress.
RPCHelpMan importpubkey()
{
    return RPCHelpMan{
        "importpubkey",
        "\nAdds a public key (in hex) that can be watched as if it were in your wallet but cannot be used to spend. Requires a new wallet backup.\n"
        "Hint: use importmulti to import more than one public key.\n" + RescanNote("pubkey"),
        SingleImportArgs({"pubkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The hex-encoded public key"},
                         RPCArg::DefaultValue{""}),
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{WatchImportExamples("importpubkey", "a public key", "mypubkey")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            RequireLegacyKeyManager(wallet, /*create=*/true);
            RescanReservation reservation(wallet);
            bool rescan = false;
            const std::string label = ReadWatchImportArgs(wallet, request.m_params, reservation, rescan);

            const std::string& text = request.m_params[0].get_str();
            // The format and curve checks need no wallet state, so they run before the lock is
            // taken. They still precede every change to the scripts and keys, and a rejected key
            // adds neither.
            if (!IsHex(text)) throw MakeRPCError(-5, "Pubkey must be a hex string");
            const std::vector<unsigned char> bytes = ParseHexBytes(text);
            const CPubKey pubkey{std::span<const unsigned char>(bytes)};
            // Goes beyond length and prefix: the bytes must also decode to a point on the curve.
            // Hex of the wrong length fails here too.
            if (!pubkey.IsFullyValid()) throw MakeRPCError(-5, "Pubkey is not a valid public key");
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                std::set<CScript> scripts;
                // One key can be paid through several address forms, and each becomes a script to
                // watch. The set keeps a script from being imported twice.
                for (const CTxDestination& dest : GetAllDestinationsForKey(pubkey)) scripts.insert(GetScriptForDestination(dest));
                wallet.MarkDirty();
                (void)wallet.ImportScriptsWithLabel(label, scripts, /*have_solving_data=*/true, /*apply_label=*/true, 1);
                (void)wallet.ImportPubKeys({pubkey.GetID()}, {{pubkey.GetID(), pubkey}}, {}, /*add_keypool=*/false, /*internal=*/false, 1);
            }
            FinishWatchImport(wallet, reservation, rescan);
            return UniValue();
        }};
}

// Turns an address into a key id and the id into a private key, returned in the encoding that
// importprivkey reads. It changes nothing in the wallet.
RPCHelpMan dumpprivkey()
{
    return RPCHelpMan{
        "dumpprivkey",
        "\nReveals the private key corresponding to 'address'.\n"
        "Then the importprivkey can be used with this output\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The rudezu address for the private key"},
        },
        RPCResult{RPCResult::Type::STR, "key", "The private key"},
        RPCExampleText{FormatCliExample("dumpprivkey", "\"myaddress\"") + FormatCliExample("importprivkey", "\"mykey\"") +
                       FormatCurlExample("dumpprivkey", "\"myaddress\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Asks for an existing key manager, where the imports above pass create=true, since a
            // lookup has no reason to add one.
            const LegacyScriptPubKeyMan& legacy = RequireLegacyKeyManagerReadOnly(wallet);
            std::lock_guard lock(wallet.m_wallet_mutex);
            // Taken after the wallet lock. Code that needs both should keep this order, as two
            // threads taking them in opposite orders could deadlock.
            std::lock_guard key_lock(legacy.KeyStoreLock());
            // Private keys of an encrypted wallet can be decrypted only while it is unlocked. The
            // check is made under the wallet lock that is still held when the key is read.
            EnsureWalletIsUnlocked(wallet);
            const std::string& address = request.m_params[0].get_str();
            const CTxDestination dest = DecodeDestination(address);
            if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address");
            const CKeyHash id = KeyIdForDestination(legacy, dest);
            // A null id means the destination does not lead to a single key, as with a script hash
            // whose script is not a simple key form.
            if (id.IsNull()) throw MakeRPCError(-3, "Address does not refer to a key");
            CKey key;
            // Reached when the address names a key whose private half the wallet lacks, for
            // instance one added through importpubkey.
            if (!legacy.GetKey(id, key)) throw MakeRPCError(-4, "Private key for address " + address + " is not known");
            return EncodeSecret(key);
        }};
}

} // namespace wallet
