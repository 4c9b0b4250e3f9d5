// Salvage of a damaged Berkeley DB wallet file (`korvane-wallet salvage`):
// Berkeley DB's aggressive salvage reads what records it still finds in the
// file, the key records ("key", "mkey", "ckey") and "hdchain" that load into
// a throw-away wallet are written into a fresh owner-only file beside it
// ("<data file>.salvaging"), and once that is whole the damaged file is
// moved aside under "<data file>.<seconds>.bak" and the fresh one takes its
// name, both renames in one transaction of the directory's environment: a
// stop at any point leaves the damaged file or the whole fresh one under the
// name. Every other record is dropped; SQLite wallets are refused.
//
// The salvage output is read as the library writes it, a line at a time:
// only the records of the kept types are held, and every line and record
// (they carry private keys) lives in locked memory that is wiped when it is
// released, on every path.
//
// The damaged file itself is never changed. Single-threaded.
#ifndef KORVANE_WALLET_SALVAGE_H
#define KORVANE_WALLET_SALVAGE_H

#include <fs.h>
#include <support/allocators/secure.h>
#include <util/translation.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

class ArgsManager;

namespace wallet {

/** The raw key and value bytes of one record found by a salvage. */
using SalvagedBytes = SecureVector<unsigned char>;
using SalvagedPair = std::pair<SalvagedBytes, SalvagedBytes>;

/** The longest salvage output line kept (hex digits). The records a salvage
 *  keeps are a few hundred bytes; a longer line belongs to another record
 *  and is passed over without being held. */
inline constexpr size_t MAX_SALVAGE_LINE_CHARS = 64 * 1024;

/** A salvage's records are written in the fresh file's transaction, not yet
 *  committed; then the fresh file is whole and closed, not yet renamed in
 *  (points of util/crash_points.h). */
inline constexpr const char* SALVAGE_POINT_RECORDS_WRITTEN = "salvage records written";
inline constexpr const char* SALVAGE_POINT_FRESH_WRITTEN = "salvage fresh file written";

/** True for the record types a salvage keeps. */
bool IsSalvagedRecordType(const std::string& type);

/** Berkeley DB's salvage output (header lines up to "HEADER=END", then hex
 *  key and value lines, then "DATA=END"), read as it is written into the
 *  stream this buffer backs. Each pair goes to the callback in order as
 *  soon as its value line is complete; whole is false when one of its lines
 *  was longer than MAX_SALVAGE_LINE_CHARS (that line's bytes are then not
 *  given).
 *  A key line followed by "DATA=END" adds its own warning to warnings. */
class SalvageOutputReader : public std::streambuf
{
public:
    using PairFn = std::function<void(SalvagedPair&& pair, bool whole)>;
    SalvageOutputReader(PairFn on_pair, std::vector<bilingual_str>& warnings);

    /** The end of the output: a last line without line end is read too.
     *  False, with a warning, when "DATA=END" was never read. */
    bool Finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    enum class State { HEADER, KEY, VALUE, STOPPED, DONE };
    void Put(char c);
    /** Adds n characters of the current line; past the bound none is kept. */
    void Append(const char* s, size_t n);
    void EndLine(bool at_end);

    PairFn m_on_pair;
    std::vector<bilingual_str>& m_warnings;
    State m_state{State::HEADER};
    SecureString m_line;
    bool m_line_overlong{false};
    SalvagedBytes m_key;
    bool m_key_overlong{false};
};

/** Reads a whole salvage output from in with a SalvageOutputReader,
 *  appending every pair (whole or not) to pairs. */
bool ParseSalvageOutput(std::istream& in, std::vector<SalvagedPair>& pairs, std::vector<bilingual_str>& warnings);

/** Salvages the Berkeley DB wallet at path (absolute). True only when every
 *  step succeeded and the library reported no damage; otherwise error
 *  and/or warnings say why (a fresh file may still have been written). */
bool SalvageWalletFile(ArgsManager& args, const fs::path& path, bilingual_str& error, std::vector<bilingual_str>& warnings);

} // namespace wallet

#endif // KORVANE_WALLET_SALVAGE_H
