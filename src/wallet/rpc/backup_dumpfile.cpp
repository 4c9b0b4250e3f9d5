// The text grammar of the wallet dump file: label escaping and the reading
// of its key and script lines.
#include <wallet/rpc/backup.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <fs.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <util/bounded_line.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <system_error>

namespace wallet {
namespace {

/** The longest line importwallet reads. A dump line is a key, a time, a
 *  label and a few addresses: some hundred bytes; a file with a longer line
 *  is not a dump (or a damaged one). */
constexpr size_t MAX_DUMP_LINE_BYTES = 64 * 1024;

} // namespace

std::string EscapeDumpLabel(const std::string& label)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(label.size());
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x80 || c == '%') {
            out += '%';
            out += DIGITS[byte >> 4];
            out += DIGITS[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeDumpLabel(const std::string& text)
{
    // A digit's value: 9 * (code / 64) + code % 16, right for 0-9, a-f, A-F.
    const auto value = [](char c) { const auto code = static_cast<unsigned char>(c); return (code >> 6) * 9 + (code & 0x0f); };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(((value(text[i + 1]) << 4) | value(text[i + 2])) & 0xff);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void ReadDumpLine(std::string line, DumpFileEntries& entries)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return;
    const std::vector<std::string> fields = SplitAtAny(line, " ");
    if (fields.size() < 2) return;
    CKey key = DecodeSecret(fields[0]);
    if (key.IsValid()) {
        DumpKeyEntry entry;
        entry.time = ParseISO8601DateTime(fields[1]);
        for (size_t i = 2; i < fields.size(); ++i) {
            const std::string& field = fields[i];
            if (!field.empty() && field[0] == '#') break;
            if (field == "change=1" || field == "reserve=1") {
                entry.labelled = false;
            } else if (field.rfind("label=", 0) == 0) {
                entry.label = UnescapeDumpLabel(field.substr(6));
                entry.labelled = true;
            }
        }
        entry.key = std::move(key);
        entries.keys.push_back(std::move(entry));
    } else if (IsHex(fields[0])) {
        const std::vector<unsigned char> bytes = ParseHexBytes(fields[0]);
        entries.scripts.push_back({CScript(bytes.begin(), bytes.end()), ParseISO8601DateTime(fields[1])});
    }
}

RPCHelpMan importwallet()
{
    return RPCHelpMan{
        "importwallet",
        "\nImports keys from a wallet dump file (see dumpwallet). Requires a new wallet backup to include imported keys.\n"
        "Note: Use \"getwalletinfo\" to query the scanning progress.\n",
        {
            {"filename", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The wallet file"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{"\nDump the wallet\n" + FormatCliExample("dumpwallet", "\"test\"") +
                       "\nImport the wallet\n" + FormatCliExample("importwallet", "\"test\"") +
                       "\nImport using the json rpc call\n" + FormatCurlExample("importwallet", "\"test\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            RequireLegacyKeyManager(wallet, /*create=*/true);
            if (wallet.chain().havePruned()) throw MakeRPCError(-4, "Importing wallets is disabled when blocks are pruned");
            RescanReservation reservation(wallet);
            if (!reservation.reserve()) throw MakeRPCError(-4, "Wallet is currently rescanning. Abort existing rescan or wait.");

            int64_t start_time = 0;
            bool failed = false;
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                EnsureWalletIsUnlocked(wallet);
                // The last-block accessors presume a processed block: refuse
                // a wallet without one before the file is opened.
                if (wallet.m_last_block_processed_height < 0) throw MakeRPCError(-4, "Wallet has not processed any block yet");

                const fs::path path = PathFromUtf8String(request.m_params[0].get_str());
                // Only a regular file has an end: a device (/dev/zero), a
                // FIFO or a directory would block the call or never end it.
                std::error_code ec;
                if (fs::status(path, ec).type() != fs::file_type::regular) {
                    throw MakeRPCError(-8, fs::exists(path, ec) ? "Wallet dump file is not a regular file" : "Cannot open wallet dump file");
                }
                std::ifstream file(path);
                if (!file.is_open()) throw MakeRPCError(-8, "Cannot open wallet dump file");
                if (!wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(start_time))) {
                    throw NonFatalCheckError("pwallet->chain().findBlock(pwallet->GetLastBlockHash(), FoundBlock().time(nTimeBegin))",
                                             "wallet/rpc/backup", __LINE__, "importwallet");
                }
                file.seekg(0, std::ios::end);
                const int64_t size = std::max<int64_t>(1, int64_t(file.tellg()));
                file.seekg(0, std::ios::beg);
                wallet.chain().showProgress(tinyformat::format("%s %s", wallet.GetDisplayName(), Translate("Importing…").translated), 0, false);

                DumpFileEntries entries;
                std::string line;
                uint64_t line_number = 0;
                while (file.good()) {
                    const int64_t position = int64_t(file.tellg());
                    wallet.chain().showProgress("", std::clamp(int(double(std::max<int64_t>(position, 0)) / double(size) * 100), 1, 50), false);
                    const BoundedRead read = ReadBoundedField(file, line, '\n', MAX_DUMP_LINE_BYTES);
                    ++line_number;
                    if (read == BoundedRead::END) break;
                    if (read == BoundedRead::TOO_LONG) {
                        wallet.chain().showProgress("", 100, false);
                        throw MakeRPCError(-8, tinyformat::format("Line %u of the wallet dump file is longer than %u bytes", line_number,
                                                                  MAX_DUMP_LINE_BYTES));
                    }
                    ReadDumpLine(line, entries);
                }
                file.close();

                if (!entries.keys.empty() && wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                    wallet.chain().showProgress("", 100, false);
                    throw MakeRPCError(-4, "Importing wallets is disabled when private keys are disabled");
                }
                const double total = double(entries.keys.size() + entries.scripts.size());
                double done = 0;
                const auto progress = [&] {
                    wallet.chain().showProgress("", std::clamp(int(done / total * 100) + 50, 50, 75), false);
                };
                for (const DumpKeyEntry& entry : entries.keys) {
                    progress();
                    const CPubKey pubkey = entry.key.GetPubKey();
                    CHECK_NONFATAL(entry.key.VerifyPubKey(pubkey));
                    const CKeyHash id = pubkey.GetID();
                    const std::string address = EncodeDestination(PKHash(id));
                    wallet.WalletLogPrintf("Importing %s...\n", address);
                    if (!wallet.ImportPrivKeys({{id, entry.key}}, entry.time)) {
                        wallet.WalletLogPrintf("Error importing key for %s\n", address);
                        failed = true;
                        continue;
                    }
                    if (entry.labelled) wallet.SetAddressBook(PKHash(id), entry.label, "receive");
                    start_time = std::min(start_time, entry.time);
                    ++done;
                }
                for (const DumpScriptEntry& entry : entries.scripts) {
                    progress();
                    if (!wallet.ImportScripts({entry.script}, entry.time)) {
                        wallet.WalletLogPrintf("Error importing script %s\n", ToHexString(std::span<const uint8_t>(entry.script.data(), entry.script.size())));
                        failed = true;
                        continue;
                    }
                    if (entry.time > 0) start_time = std::min(start_time, entry.time);
                    ++done;
                }
                wallet.chain().showProgress("", 100, false);
            }
            wallet.chain().showProgress("", 100, false);
            RescanAfterImport(wallet, reservation, start_time, /*update=*/false);
            wallet.MarkDirty();
            if (failed) throw MakeRPCError(-4, "Error adding some keys/scripts to wallet");
            return UniValue();
        }};
}

} // namespace wallet
