// Salvage of a damaged Berkeley DB wallet file (`korvane-wallet salvage`):
// the file is moved aside under "<data file>.<seconds>.bak", Berkeley DB's
// aggressive salvage reads what records it still finds in the copy, and the
// key records ("key", "mkey", "ckey") and "hdchain" that load into a
// throw-away wallet are written into a fresh owner-only file under the
// former name. Every other record is dropped; SQLite wallets are refused.
//
// The damaged file itself is never changed. Single-threaded.
#ifndef KORVANE_WALLET_SALVAGE_H
#define KORVANE_WALLET_SALVAGE_H

#include <fs.h>
#include <util/translation.h>

#include <istream>
#include <string>
#include <utility>
#include <vector>

class ArgsManager;

namespace wallet {

/** The raw key and value bytes of one record found by a salvage. */
using SalvagedPair = std::pair<std::vector<unsigned char>, std::vector<unsigned char>>;

/** True for the record types a salvage keeps. */
bool IsSalvagedRecordType(const std::string& type);

/** Reads Berkeley DB's salvage output (header lines up to "HEADER=END",
 *  then hex key and value lines, then "DATA=END") into pairs, in order.
 *  False, with a warning, when the output ends before "DATA=END"; a key
 *  without a value adds its own warning. */
bool ParseSalvageOutput(std::istream& in, std::vector<SalvagedPair>& pairs, std::vector<bilingual_str>& warnings);

/** Salvages the Berkeley DB wallet at path (absolute). True only when every
 *  step succeeded and the library reported no damage; otherwise error
 *  and/or warnings say why (a fresh file may still have been written). */
bool SalvageWalletFile(ArgsManager& args, const fs::path& path, bilingual_str& error, std::vector<bilingual_str>& warnings);

} // namespace wallet

#endif // KORVANE_WALLET_SALVAGE_H
