/*
 * Reads and writes the ban list as a JSON settings file with one key. A false from Read sends the
 * manager to KeepUnusable and then to Write with an empty list, so it covers a missing file as
 * well as a bad one. Write replaces the file by renaming a finished temporary over it.
 */
#include <banman_file.h>

#include <common/settings.h>
#include <logging.h>
#include <univalue.h>
#include <util/fs_helpers.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const JSON_KEY = "banned_nets";

fs::path WithSuffix(fs::path path, const char* suffix)
{
    path += suffix;
    return path;
}

} // namespace

BanListFile::BanListFile(const fs::path& base) : m_banlist_dat(WithSuffix(base, ".dat")), m_banlist_json(WithSuffix(base, ".json")) {}

bool BanListFile::Read(BanMap& banmap)
{
    std::error_code ec;
    if (fs::exists(m_banlist_dat, ec)) {
        LogPrintf("banlist.dat ignored because it can only be read by Korvane Raze version 22.x. Remove %s to silence this warning.\n",
                  QuotePath(m_banlist_dat));
    }
    if (!fs::exists(m_banlist_json, ec)) return false;

    std::map<std::string, util::SettingsValue> settings;
    std::vector<std::string> errors;
    if (!util::ReadSettings(m_banlist_json, settings, errors)) {
        for (const auto& err : errors) LogPrintf("Cannot load banlist %s: %s\n", QuotePath(m_banlist_json), err);
        return false;
    }
    try {
        const auto it = settings.find(JSON_KEY);
        // A file without the key yields a null value, whose getValues throws, so it counts as
        // unusable rather than as an empty list.
        BanMapFromJson(it == settings.end() ? UniValue() : it->second, banmap);
    } catch (const std::runtime_error& e) {
        LogPrintf("Cannot parse banlist %s: %s\n", QuotePath(m_banlist_json), e.what());
        return false;
    }
    return true;
}

bool BanListFile::Write(const BanMap& banmap)
{
    std::map<std::string, util::SettingsValue> settings;
    settings[JSON_KEY] = BanMapToJsonArray(banmap);
    std::vector<std::string> errors;
    // The list goes to a temporary file first: a crash in the middle of a
    // write must not leave a file the next start cannot read.
    const fs::path tmp = WithSuffix(m_banlist_json, ".tmp");
    if (!util::WriteSettings(tmp, settings, errors)) {
        for (const auto& err : errors) error("%s", err);
        return false;
    }
    if (!RenameOver(tmp, m_banlist_json)) {
        // Tries to leave no temporary behind; the error-code form of remove keeps a second failure
        // from throwing.
        std::error_code ec;
        fs::remove(tmp, ec);
        error("Unable to rename %s over %s", QuotePath(tmp), QuotePath(m_banlist_json));
        return false;
    }
    // Commits the directory entry too, since a rename can otherwise be lost in a power failure
    // even when the file's data is on disk.
    DirectoryCommit(m_banlist_json.parent_path());
    return true;
}

bool BanListFile::KeepUnusable()
{
    std::error_code ec;
    if (!fs::exists(m_banlist_json, ec)) return true;
    return RenameOver(m_banlist_json, WithSuffix(m_banlist_json, ".bak"));
}
