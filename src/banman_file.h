// The ban list file: one JSON object {"banned_nets": [...]} at <base>.json,
// the array in ban-map order (see banentry.h for an item). A legacy
// <base>.dat is never read or written; its presence only logs a warning.
//
// Writing goes to an exclusive temporary file in the same directory (owner
// only, committed to disk) that is renamed over the JSON path, so a crash
// leaves the old list or the new one. A JSON file that cannot be read or
// converted is renamed to <base>.json.bak before the manager replaces it,
// so its bytes survive. One thread at a time per file (the ban manager's
// dump lock).
#ifndef KORVANE_BANMAN_FILE_H
#define KORVANE_BANMAN_FILE_H

#include <banentry.h>
#include <fs.h>

class BanListFile
{
public:
    explicit BanListFile(const fs::path& base);

    /** True when the JSON file was read and converted into banmap (entries
     *  of an unknown version or with a bad subnet are dropped with a log
     *  line); false, logged, otherwise (entries converted before an error
     *  stay in banmap). */
    bool Read(BanMap& banmap);
    /** True when banmap was written and renamed into place. */
    bool Write(const BanMap& banmap);
    /** Renames an unusable JSON file to <base>.json.bak (replacing an older
     *  backup); true when there was nothing to keep or it was kept. */
    bool KeepUnusable();

    const fs::path& JsonPath() const { return m_banlist_json; }

private:
    const fs::path m_banlist_dat;
    const fs::path m_banlist_json;
};

#endif // KORVANE_BANMAN_FILE_H
