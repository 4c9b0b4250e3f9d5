// dumpwallet: every private key and redeem script of a legacy wallet, with
// labels and birth times, as the text file importwallet reads back. The file
// is created exclusively and owner-only; a dump that could not be written
// whole is removed and reported, never returned as a success.
#include <wallet/rpc/backup.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <clientversion.h>
#include <compat/private_file.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <support/cleanse.h>
#include <tinyformat.h>
#include <util/bip32.h>
#include <util/check.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace wallet {

// Writes a legacy wallet's keys and scripts to a new text file and removes that file again if the
// job does not finish. DumpFileWriter owns the file: Write remembers the first failure, Commit
// flushes, closes and lets go of the path, and Discard, which the destructor calls, deletes a file
// that was not committed. The dumpwallet command takes the wallet lock, opens the file, gathers
// birth times, key pool ids and labelled addresses, then writes header, key lines and script
// lines. The writer is a local of the command, so an exception after Open also ends in Discard.
DumpFileWriter::~DumpFileWriter() { Discard(); }

DumpFileWriter::OpenResult DumpFileWriter::Open(const fs::path& path)
{
    // Only a file this writer created is ever removed by it.
    m_file = compat::CreatePrivateFileForWriting(path);
    // errno is read straight after the failed creation, before another call can change it. EEXIST
    // alone means the name is taken; other errors count as FAILED.
    if (m_file == nullptr) return errno == EEXIST ? OpenResult::EXISTS : OpenResult::FAILED;
    // Recorded only once the file has been created. After EXISTS the path stays empty, so Discard
    // cannot delete a file that belongs to someone else.
    m_path = path;
    return OpenResult::OK;
}

// Failures are kept in m_error instead of being returned, so a caller can issue many writes in a
// row and look at the outcome once, in Commit.
void DumpFileWriter::Write(std::string_view text)
{
    // After the first error later writes do nothing, which keeps the original cause as the one
    // reported.
    if (m_file == nullptr || m_error != 0 || text.empty()) return;
    // A short count is a failure even when errno is unset; EIO then stands in, because m_error
    // must not stay 0.
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size()) m_error = errno != 0 ? errno : EIO;
}

// Takes the file through flush, FileCommit and close, and returns an empty string only if all of
// them and every earlier write succeeded. Otherwise it deletes the file through Discard and
// returns the text of the first error.
std::string DumpFileWriter::Commit()
{
    if (m_file != nullptr && m_error == 0) {
        // Flushed here first, so that errno is the flush's own.
        errno = 0;
        if (std::fflush(m_file) != 0) {
            m_error = errno != 0 ? errno : EIO;
        } else if (!FileCommit(m_file)) {
            m_error = EIO;
        }
    }
    if (m_file != nullptr) {
        errno = 0;
        // The file is closed even after an earlier error, and closing can itself report one. It is
        // recorded only if nothing failed before.
        if (std::fclose(m_file) != 0 && m_error == 0) m_error = errno != 0 ? errno : EIO;
        // Cleared so that the Discard below, or the one in the destructor, does not close the same
        // handle twice.
        m_file = nullptr;
    }
    if (m_error == 0) {
        // Forgetting the path is what keeps the finished file: the destructor still calls Discard,
        // which then finds nothing to remove.
        m_path.clear();
        return {};
    }
    const std::string reason = std::error_code(m_error, std::generic_category()).message();
    Discard();
    return reason;
}

// Can be called repeatedly, since it clears the handle and the path as it goes. The close comes
// before the removal because some platforms refuse to delete an open file.
void DumpFileWriter::Discard()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_path.empty()) {
        std::error_code ec;
        // The error_code overload is used because it does not throw for a failed removal, and this
        // code runs inside a destructor.
        fs::remove(m_path, ec);
        m_path.clear();
    }
}

namespace {

/** A key line's text, wiped when it goes. */
struct WipedLine {
    std::string text;
    ~WipedLine()
    {
        if (!text.empty()) CleanseMemory(text.data(), text.size());
    }
};

/** The address of a key line when none of its destinations is in the
 *  address book: the wallet's default type, or the key hash for a type
 *  legacy keys cannot have. */
/** The destination without its blinding key. */
CTxDestination PlainForm(CTxDestination dest)
{
    std::visit(
        [](auto& d) {
            // Only destination types that have a blinding_pubkey member are changed; for the
            // others the visitor compiles to nothing. The parameter is a copy, so the caller's
            // destination keeps its blinding key.
            if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = CPubKey();
        },
        dest);
    return dest;
}

/** The labelled (not change) address-book entries by their plain
 *  destination: an address handed out in its confidential form is the same
 *  address, and the dump lists addresses in their plain form. An entry made
 *  for the plain form itself wins over one of a confidential form. */
std::map<CTxDestination, const CAddressBookData*> LabelledEntries(const CWallet& wallet)
{
    // The values point into wallet.m_address_book, so the map may be used only while the wallet
    // lock is held and the book is unchanged.
    std::map<CTxDestination, const CAddressBookData*> entries;
    for (const auto& [dest, data] : wallet.m_address_book) {
        if (data.IsChange()) continue;
        const CTxDestination plain = PlainForm(dest);
        if (plain == dest) {
            // Assignment replaces an entry that came from a confidential form, while emplace below
            // leaves an existing one alone. The plain entry therefore wins in either order; among
            // several confidential forms the first one visited stays.
            entries[plain] = &data;
        } else {
            entries.emplace(plain, &data);
        }
    }
    return entries;
}

CTxDestination FallbackDestination(const CPubKey& pubkey, OutputType type)
{
    if (type == OutputType::BECH32M) return PKHash(pubkey);
    return GetDestinationForKey(pubkey, type);
}

} // namespace

RPCHelpMan dumpwallet()
{
    return RPCHelpMan{
        "dumpwallet",
        "\nDumps all wallet keys in a human-readable format to a server-side file. This does not allow overwriting existing files.\n"
        "Imported scripts are included in the dumpfile, but corresponding addresses may not be added automatically by importwallet.\n"
        "Note that if your wallet contains keys which are not derived from your HD seed (e.g. imported keys), these are not covered by\n"
        "only backing up the seed itself, and must be backed up too (e.g. ensure you back up the whole dumpfile).\n",
        {
            {"filename", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The filename with path (absolute path recommended)"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", {
            {RPCResult::Type::STR, "filename", "The filename with full absolute path"},
        }},
        RPCExampleText{FormatCliExample("dumpwallet", "\"test\"") + FormatCurlExample("dumpwallet", "\"test\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            const LegacyScriptPubKeyMan& spk_man = RequireLegacyKeyManagerReadOnly(wallet);
            // Done before the wallet lock is taken, so the lock is not held during the wait.
            wallet.WaitUntilSyncedWithChain();

            std::lock_guard lock(wallet.m_wallet_mutex);
            EnsureWalletIsUnlocked(wallet);
            // The last-block accessors presume a processed block: refuse a
            // wallet without one before anything is created.
            if (wallet.m_last_block_processed_height < 0) throw MakeRPCError(-4, "Wallet has not processed any block yet");

            const fs::path path = fs::absolute(PathFromUtf8String(request.m_params[0].get_str()));
            // Declared after the lock, so on leaving the function the file is committed or removed
            // while the wallet lock is still held.
            DumpFileWriter file;
            switch (file.Open(path)) {
            case DumpFileWriter::OpenResult::OK: break;
            case DumpFileWriter::OpenResult::EXISTS:
                throw MakeRPCError(-8, PathToUtf8String(path) + " already exists. If you are sure this is what you want, move it out of the way first");
            case DumpFileWriter::OpenResult::FAILED: throw MakeRPCError(-8, "Cannot open wallet dump file");
            }

            std::map<CKeyHash, int64_t> birth_times;
            wallet.GetKeyBirthTimes(birth_times);
            int64_t block_time = 0;
            if (!wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(block_time))) {
                throw NonFatalCheckError("wallet.chain().findBlock(wallet.GetLastBlockHash(), FoundBlock().time(block_time))",
                                         "wallet/rpc/backup", __LINE__, "dumpwallet");
            }

            // Taken after the wallet lock and held to the end, so the key pool ids, the seed id
            // and the keys read below belong to one state of the key store.
            std::lock_guard key_store_lock(spk_man.KeyStoreLock());
            const std::set<CKeyHash> pool_ids = spk_man.KeyPoolKeyIds();
            const CKeyHash seed_id = spk_man.GetHDChain().seed_id;
            const std::set<CScriptID> script_ids = spk_man.GetCScripts();

            const std::map<CTxDestination, const CAddressBookData*> book = LabelledEntries(wallet);
            std::vector<std::pair<int64_t, CKeyHash>> keys;
            keys.reserve(birth_times.size());
            for (const auto& [id, time] : birth_times) keys.emplace_back(time, id);
            // Pairs compare by time first and by key hash second, so the oldest keys come first
            // and ties have a fixed order. Times 20, 10 and 10 give the two 10s by hash, then 20.
            std::sort(keys.begin(), keys.end());

            file.Write(tinyformat::format("# Wallet dump created by %s %s\n", "Korvane Raze", FormatFullVersion()));
            file.Write(tinyformat::format("# * Created on %s\n", FormatISO8601DateTime(GetTimeSeconds())));
            file.Write(tinyformat::format("# * Best block at time of backup was %i (%s),\n", wallet.GetLastBlockHeight(),
                                          wallet.GetLastBlockHash().ToString()));
            file.Write(tinyformat::format("#   mined on %s\n", FormatISO8601DateTime(block_time)));
            file.Write("\n");

            CKey seed_key;
            // The extended master key is not read from the wallet but derived again from the seed
            // key. Without a seed id, or without its private key, the line is left out.
            if (!seed_id.IsNull() && spk_man.GetKey(seed_id, seed_key)) {
                CExtendedKey master;
                master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed_key.begin(), seed_key.size())));
                WipedLine line{"# extended private masterkey: " + EncodeExtKey(master) + "\n\n"};
                file.Write(line.text);
            }
            if (!wallet.blinding_derivation_key.IsNull()) {
                WipedLine line{"# Master private blinding key: " +
                               ToHexString(std::span<const unsigned char>(wallet.blinding_derivation_key.begin(), wallet.blinding_derivation_key.end())) +
                               "\n\n"};
                file.Write(line.text);
            }

            for (const auto& [time, id] : keys) {
                CKey key;
                // A birth time can exist for a key whose private key is not to be had here; such
                // an id gets no line.
                if (!spk_man.GetKey(id, key)) continue;
                const KeyMetadataRecord metadata = spk_man.KeyMetadataOf(id).value_or(KeyMetadataRecord{});
                const CPubKey pubkey = key.GetPubKey();
                std::string addresses;
                std::string label;
                bool labelled = false;
                // One public key has several address forms. Each one found in the book is added to
                // the comma-separated list, and the label of the last one found is the one
                // written.
                for (const CTxDestination& dest : GetAllDestinationsForKey(pubkey)) {
                    const auto found = book.find(dest);
                    if (found == book.end()) continue;
                    const CAddressBookData* entry = found->second;
                    if (!addresses.empty()) addresses += ",";
                    addresses += EncodeDestination(dest);
                    label = entry->GetLabel();
                    labelled = true;
                }
                if (!labelled) addresses = EncodeDestination(FallbackDestination(pubkey, wallet.m_default_address_type));

                WipedLine line{tinyformat::format("%s %s ", EncodeSecret(key), FormatISO8601DateTime(time))};
                // The first matching case decides, so a key gets one tag only. A labelled key that
                // is also in the key pool is written with label= and not reserve=1.
                if (labelled) {
                    line.text += "label=" + EscapeDumpLabel(label);
                } else if (id == seed_id) {
                    line.text += "hdseed=1";
                } else if (pool_ids.count(id) > 0) {
                    line.text += "reserve=1";
                } else if (metadata.hdKeypath == "s") {
                    line.text += "inactivehdseed=1";
                } else {
                    // The remaining case, not proof of change: an imported key without a label
                    // also ends here.
                    line.text += "change=1";
                }
                // A key with two book entries and a known origin ends in the form " # addr=A,B
                // hdkeypath=P"; without an origin the last part is missing.
                line.text += tinyformat::format(" # addr=%s%s\n", addresses,
                                                metadata.has_key_origin ? " hdkeypath=" + WriteHDKeypath(metadata.key_origin.path) : "");
                file.Write(line.text);
            }
            file.Write("\n");
            for (const CScriptID& script_id : script_ids) {
                CScript script;
                if (!spk_man.GetCScript(script_id, script)) continue;
                const std::optional<KeyMetadataRecord> metadata = spk_man.ScriptMetadataOf(script_id);
                // A script without metadata has no known creation time and gets a plain 0 in place
                // of a date.
                const std::string created = metadata ? FormatISO8601DateTime(metadata->nCreateTime) : "0";
                file.Write(tinyformat::format("%s %s script=1 # addr=%s\n",
                                              ToHexString(std::span<const unsigned char>(script.data(), script.size())), created,
                                              EncodeDestination(ScriptHash(script_id))));
            }
            file.Write("\n");
            file.Write("# End of dump\n");
            // The first point where a failed Write shows up. The result must not be built before
            // this call, since it also decides whether the file stays.
            const std::string failure = file.Commit();
            if (!failure.empty()) throw MakeRPCError(-1, "Cannot write wallet dump file: " + failure);

            UniValue result(UniValue::VOBJ);
            result.pushKV("filename", PathToUtf8String(path));
            return result;
        }};
}

} // namespace wallet
