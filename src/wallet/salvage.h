// Salvage of a damaged Berkeley DB wallet file (`korvane-wallet salvage`):
// Berkeley DB's salvage reads what records it still finds in the file, the
// key records ("key", "mkey", "ckey") and "hdchain" that load into a
// throw-away wallet are written into a fresh owner-only file beside it
// ("<data file>.salvaging"), and once that is whole the damaged file is
// moved aside under "<data file>.<seconds>.bak" and the fresh one takes its
// name, both renames in one transaction of the directory's environment: a
// stop at any point leaves the damaged file or the whole fresh one under the
// name. Every other record is dropped; SQLite wallets are refused.
//
// Whether the file is whole is the library's full check (its salvages pass
// over pages they cannot read without saying so). Its plain salvage gives
// the records the file's pages hold, each key line followed by its value
// line: in a whole file those are all the records. Only in a damaged file,
// or when the plain salvage fails in any way, does its aggressive salvage
// run as well (its own failure alone ends the salvage): that one also
// reports what it finds in the pages' free space and in pages it cannot
// place, with stand-ins for halves it cannot find, so its lines do not
// pair up by position; a kept record is taken from it wherever a key line
// of a kept type is followed by a value line that loads with it to the
// last byte, and only for keys the plain salvage did not give.
//
// A salvage of a whole file whose plain output did not read in full
// writes nothing and leaves the file as it was.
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

/** The fresh file a salvage builds is named by the data file's name and
 *  this suffix; the mark beside it that makes it the salvage's own (to
 *  remove when the salvage did not finish, whatever it holds) by the fresh
 *  file's name and the second one. */
inline constexpr const char* SALVAGE_BUILD_SUFFIX = ".salvaging";
inline constexpr const char* SALVAGE_MARK_SUFFIX = ".unfinished";

/** A salvage's records are written in the fresh file's transaction, not yet
 *  committed; then the fresh file is whole and closed, not yet renamed in
 *  (points of util/crash_points.h). */
inline constexpr const char* SALVAGE_POINT_RECORDS_WRITTEN = "salvage records written";
inline constexpr const char* SALVAGE_POINT_FRESH_WRITTEN = "salvage fresh file written";
/** The fresh file has the data file's name; its mark is not yet removed. */
inline constexpr const char* SALVAGE_POINT_SWAPPED = "salvage swapped";

/** True for the record types a salvage keeps. */
bool IsSalvagedRecordType(const std::string& type);

/** Berkeley DB's salvage output, read as it is written into the stream
 *  this buffer backs: one or more sections (one per database of the file),
 *  each of header lines up to "HEADER=END", then hex key and value lines,
 *  then "DATA=END".
 *
 *  PAIRS (the plain salvage): key and value lines alternate; each pair goes
 *  to the callback in order as soon as its value line is complete. A key
 *  line followed by "DATA=END" adds its own warning to warnings.
 *  NEIGHBOURS (the aggressive salvage, whose lines do not pair up by
 *  position): every two neighbouring lines of a section go to the callback
 *  as a pair, the first as the key; the callback tells records from
 *  neighbours that are none.
 *
 *  whole is false when one of the pair's lines was longer than
 *  MAX_SALVAGE_LINE_CHARS (that line's bytes are then not given). */
class SalvageOutputReader : public std::streambuf
{
public:
    enum class Pairing { PAIRS, NEIGHBOURS };
    using PairFn = std::function<void(SalvagedPair&& pair, bool whole)>;
    SalvageOutputReader(PairFn on_pair, std::vector<bilingual_str>& warnings, Pairing pairing = Pairing::PAIRS);

    /** The end of the output: a last line without line end is read too.
     *  True only when every section the output began ended in "DATA=END"
     *  (at least one) and nothing came after the last; otherwise false,
     *  with a warning. */
    bool Finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    enum class State { HEADER, KEY, VALUE, STOPPED };
    void Put(char c);
    /** Adds n characters of the current line; past the bound none is kept. */
    void Append(const char* s, size_t n);
    void EndLine(bool at_end);
    /** Stops the reading: the output did not end as a whole one does. */
    bool Failed();

    PairFn m_on_pair;
    std::vector<bilingual_str>& m_warnings;
    const Pairing m_pairing;
    State m_state{State::HEADER};
    /** Sections ended by "DATA=END"; lines read since the last such end. */
    size_t m_sections{0};
    bool m_after_section{false};
    SecureString m_line;
    bool m_line_overlong{false};
    SalvagedBytes m_key;
    bool m_key_overlong{false};
};

/** Reads a whole salvage output from in with a SalvageOutputReader,
 *  appending every pair (whole or not) to pairs. */
bool ParseSalvageOutput(std::istream& in, std::vector<SalvagedPair>& pairs, std::vector<bilingual_str>& warnings,
                        SalvageOutputReader::Pairing pairing = SalvageOutputReader::Pairing::PAIRS);

/** Salvages the Berkeley DB wallet at path (absolute). True only when every
 *  step succeeded and the library found no damage; otherwise error and/or
 *  warnings say why (a fresh file may still have been written when the
 *  file is damaged). */
bool SalvageWalletFile(ArgsManager& args, const fs::path& path, bilingual_str& error, std::vector<bilingual_str>& warnings);

/** The library's runs over a file a salvage makes: its full check, its
 *  plain salvage and its aggressive one. */
enum class SalvageRun { CHECK, PLAIN, AGGRESSIVE };
/** Test-only: given each run and the library's result, returns the result
 *  the salvage takes (a failure the library gives only under conditions a
 *  test cannot make, such as a read or memory error). Null removes it. */
using SalvageRunHook = int (*)(SalvageRun run, int result);
void SetSalvageRunHookForTesting(SalvageRunHook hook);

/** Removes, in wallet_dir and below (links are not followed), the fresh
 *  files of salvages that did not finish: only a file beside its salvage
 *  mark, through its directory's Berkeley DB environment, and only when
 *  that environment can be opened here (a salvage still running holds
 *  it); the mark goes too. A data file or backup is never touched. Logs
 *  each; returns how many went. */
int RemoveUnfinishedSalvages(const fs::path& wallet_dir);

} // namespace wallet

#endif // KORVANE_WALLET_SALVAGE_H
