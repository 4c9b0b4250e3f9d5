// The wallet dump file: a checksummed text copy of every record of a wallet
// store, written by `korvane-wallet dump` and read back by `createfromdump`
// into a new wallet file of either format.
//
// Format: one record per line, "key,value" and a line feed. First the
// identifier line (WALLET_DUMP_IDENTIFIER, version in decimal), then
// "format,<store format>", then each record as lower-case hex of its raw key
// and value bytes in cursor order, last "checksum,<hex>": the double SHA-256
// of every earlier line, each with its comma and a single line feed. The
// reader also takes lines ending in CR LF (one CR before the line feed is
// dropped; the checksum covers the line-feed form), and refuses a key or a
// value longer than MAX_DUMP_FIELD_CHARS.
//
// Both read -dumpfile (the reader also -format) from the given arguments.
// The dump file is created owner-only and never over an existing entry.
// Single-threaded.
#ifndef KORVANE_WALLET_DUMP_H
#define KORVANE_WALLET_DUMP_H

#include <fs.h>
#include <util/translation.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ArgsManager;

namespace wallet {

class CWallet;

inline constexpr const char* WALLET_DUMP_IDENTIFIER = "RUDEZU_CORE_WALLET_DUMP";
inline constexpr uint32_t WALLET_DUMP_VERSION = 1;
/** A dump's records are all written in the new store's transaction, not
 *  yet committed (a point of util/crash_points.h). */
inline constexpr const char* DUMP_POINT_RECORDS_WRITTEN = "dump records written";
/** The longest key or value text the reader takes (hex digits): 8 MiB of
 *  record bytes, twice the largest transaction a block can carry, so every
 *  record a wallet holds fits; a longer one fails the restore. */
inline constexpr size_t MAX_DUMP_FIELD_CHARS = 2 * 8 * 1024 * 1024;

/** Writes every record of wallet's store to the file -dumpfile names, then
 *  closes the store. False with error set on failure; the new file is then
 *  removed (an entry that existed before is never touched). */
bool WriteWalletDump(const ArgsManager& args, CWallet& wallet, bilingual_str& error);

/** Creates the wallet name at wallet_path (absolute) from the dump file
 *  -dumpfile names, in the format of -format or else of the dump's format
 *  line. All records go in one transaction, committed only when the whole
 *  file read and its checksum matched; on a failure after the store was
 *  created the store is removed again (only what this call created). False
 *  with error set on failure; warnings are added in both cases. */
bool RestoreWalletFromDump(ArgsManager& args, const std::string& name, const fs::path& wallet_path, bilingual_str& error,
                           std::vector<bilingual_str>& warnings);

} // namespace wallet

#endif // KORVANE_WALLET_DUMP_H
