// The settings store: every value gathered for an option, kept apart by
// source, and the rules that merge them into the value in effect.
//
// Keys are option names without the leading '-'. A value is a JSON value:
// null means not set, false a negation ("-nofoo"), true a double negative
// ("-nofoo=0"), a string an ordinary value. Precedence, highest first:
// forced, command line, settings file, network section, default section.
//
// Plain data and free functions; nothing here locks. The argument manager
// calls these while holding its own lock.
#ifndef KORVANE_COMMON_SETTINGS_H
#define KORVANE_COMMON_SETTINGS_H

#include <fs.h>
#include <univalue.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace util {

using SettingsValue = UniValue;

//! All values of a manager. Every map orders its keys byte-wise.
struct Settings {
    //! Values set by the program itself; highest precedence.
    std::map<std::string, SettingsValue> forced_values;
    //! Command-line values in the order given.
    std::map<std::string, std::vector<SettingsValue>> command_line_values;
    //! Members of the dynamic settings file, changed at run time.
    std::map<std::string, SettingsValue> rw_settings;
    //! Configuration-file values by section ("" is the default section), in file order.
    std::map<std::string, std::map<std::string, std::vector<SettingsValue>>> config_values;
};

//! Where a span of values came from, in order of precedence.
enum class SettingSource {
    FORCED,
    COMMAND_LINE,
    RW_SETTINGS,
    CONFIG_NETWORK_SECTION,
    CONFIG_DEFAULT_SECTION,
};

//! A read-only view of a run of values: one value or a whole list. It does
//! not own the values; they must outlive it.
struct SettingsSpan {
    const SettingsValue* data = nullptr;
    size_t size = 0;

    SettingsSpan() = default;
    explicit SettingsSpan(const SettingsValue& value) : data(&value), size(1) {}
    explicit SettingsSpan(const std::vector<SettingsValue>& values) : data(values.data()), size(values.size()) {}

    //! First value after the last negation (the start when none is negated).
    const SettingsValue* begin() const;
    const SettingsValue* end() const { return data + size; }
    //! True when there are no values or the last one is a negation.
    bool empty() const;
    //! True when there is a value and the last one is a negation.
    bool last_negated() const;
    //! Number of values up to and including the last negation.
    size_t negated() const;
};

//! The value in effect for key: null when nothing applies. section is the
//! selected network ("" for none). With ignore_default_section the default
//! section is skipped, except for a negation there. With get_chain_name
//! trailing negations are skipped and every source gives its last value.
SettingsValue MergedSetting(const Settings& settings, const std::string& section, const std::string& key,
                            bool ignore_default_section, bool get_chain_name);

//! Every value in effect for key, in precedence order; JSON arrays of the
//! settings file contribute their items.
std::vector<SettingsValue> MergedSettingsList(const Settings& settings, const std::string& section,
                                              const std::string& key, bool ignore_default_section);

//! True when key has a value in the default section and in no other source.
bool OnlyHasDefaultSectionValue(const Settings& settings, const std::string& section, const std::string& key);

//! Reads the dynamic settings file at path into values (cleared first).
//! A missing file is no error. Returns false, with messages appended to
//! errors, when the file cannot be opened, read or parsed, is not a JSON
//! object, or names a member twice (the first value is kept).
[[nodiscard]] bool ReadSettings(const fs::path& path, std::map<std::string, SettingsValue>& values,
                                std::vector<std::string>& errors);

//! Writes values to path as one JSON object (4-space indent, members in key
//! order, a final newline), replacing the file. The data is flushed to the
//! disk before true is returned; any failure to open, write, flush or close
//! returns false with a message, so a caller that writes a temporary file
//! and renames it into place only after true never installs a truncated one.
[[nodiscard]] bool WriteSettings(const fs::path& path, const std::map<std::string, SettingsValue>& values,
                                 std::vector<std::string>& errors);

} // namespace util

#endif // KORVANE_COMMON_SETTINGS_H
