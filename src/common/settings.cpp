#include <common/settings.h>

#include <tinyformat.h>
#include <util/fs_helpers.h>
#include <util/readwritefile.h>

#include <cstdio>
#include <system_error>

namespace util {
namespace {

//! Calls fn(span, source) for every source that holds an entry for key, in
//! order of precedence.
template <typename Fn>
void MergeSettings(const Settings& settings, const std::string& section, const std::string& key, Fn&& fn)
{
    if (auto it = settings.forced_values.find(key); it != settings.forced_values.end()) {
        fn(SettingsSpan(it->second), SettingSource::FORCED);
    }
    if (auto it = settings.command_line_values.find(key); it != settings.command_line_values.end()) {
        fn(SettingsSpan(it->second), SettingSource::COMMAND_LINE);
    }
    if (auto it = settings.rw_settings.find(key); it != settings.rw_settings.end()) {
        fn(SettingsSpan(it->second), SettingSource::RW_SETTINGS);
    }
    if (!section.empty()) {
        if (auto sec = settings.config_values.find(section); sec != settings.config_values.end()) {
            if (auto it = sec->second.find(key); it != sec->second.end()) {
                fn(SettingsSpan(it->second), SettingSource::CONFIG_NETWORK_SECTION);
            }
        }
    }
    if (auto sec = settings.config_values.find(""); sec != settings.config_values.end()) {
        if (auto it = sec->second.find(key); it != sec->second.end()) {
            fn(SettingsSpan(it->second), SettingSource::CONFIG_DEFAULT_SECTION);
        }
    }
}

bool IsConfigSource(SettingSource s)
{
    return s == SettingSource::CONFIG_NETWORK_SECTION || s == SettingSource::CONFIG_DEFAULT_SECTION;
}

} // namespace

const SettingsValue* SettingsSpan::begin() const { return data + negated(); }

bool SettingsSpan::empty() const { return size == 0 || last_negated(); }

bool SettingsSpan::last_negated() const { return size > 0 && data[size - 1].isFalse(); }

size_t SettingsSpan::negated() const
{
    for (size_t i = size; i > 0; --i) {
        if (data[i - 1].isFalse()) return i;
    }
    return 0;
}

SettingsValue MergedSetting(const Settings& settings, const std::string& section, const std::string& key,
                            bool ignore_default_section, bool get_chain_name)
{
    SettingsValue result;
    bool done = false;
    MergeSettings(settings, section, key, [&](SettingsSpan span, SettingSource source) {
        if (done) return;
        // A negation in the default section applies even where that section
        // is otherwise ignored.
        if (ignore_default_section && source == SettingSource::CONFIG_DEFAULT_SECTION && !span.last_negated()) return;
        if (get_chain_name && span.last_negated()) return;
        if (!span.empty()) {
            result = (IsConfigSource(source) && !get_chain_name) ? *span.begin() : span.data[span.size - 1];
            done = true;
        } else if (span.last_negated()) {
            result = false;
            done = true;
        }
    });
    return result;
}

std::vector<SettingsValue> MergedSettingsList(const Settings& settings, const std::string& section,
                                              const std::string& key, bool ignore_default_section)
{
    std::vector<SettingsValue> result;
    bool done = false;
    bool prev_negated_empty = false;
    MergeSettings(settings, section, key, [&](SettingsSpan span, SettingSource source) {
        if (ignore_default_section && source == SettingSource::CONFIG_DEFAULT_SECTION) return;
        // Configuration values come back after a negation that was followed
        // by a value on the command line.
        const bool add_config = IsConfigSource(source) && !prev_negated_empty;
        if (!done || add_config) {
            for (const SettingsValue* v = span.begin(); v != span.end(); ++v) {
                if (v->isArray()) {
                    for (const auto& item : v->getValues()) result.push_back(item);
                } else {
                    result.push_back(*v);
                }
            }
        }
        done |= span.negated() > 0 || source == SettingSource::FORCED;
        prev_negated_empty |= span.last_negated() && result.empty();
    });
    return result;
}

bool OnlyHasDefaultSectionValue(const Settings& settings, const std::string& section, const std::string& key)
{
    bool has_default_section_setting = false;
    bool has_other_setting = false;
    MergeSettings(settings, section, key, [&](SettingsSpan span, SettingSource source) {
        if (span.empty()) return;
        if (source == SettingSource::CONFIG_DEFAULT_SECTION) {
            has_default_section_setting = true;
        } else {
            has_other_setting = true;
        }
    });
    return has_default_section_setting && !has_other_setting;
}

bool ReadSettings(const fs::path& path, std::map<std::string, SettingsValue>& values, std::vector<std::string>& errors)
{
    values.clear();
    errors.clear();

    // Only a path that names nothing is "no file"; a path that cannot even
    // be looked at (a symbolic link loop, a name too long) falls through to
    // the open below and is reported.
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) return true;

    FILE* file = OpenFileUtf8(path, "rb");
    if (!file) {
        errors.emplace_back(tinyformat::format("%s. Please check permissions.", PathToUtf8String(path)));
        return false;
    }
    // Read through C stdio so that a read error (a directory in the file's
    // place, a failing disk) is a result to report, never an exception.
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) text.append(buf, n);
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);

    SettingsValue in;
    if (!in.read(text)) {
        errors.emplace_back(tinyformat::format("Unable to parse settings file %s", PathToUtf8String(path)));
        return false;
    }
    if (read_failed) {
        errors.emplace_back(tinyformat::format("Failed reading settings file %s", PathToUtf8String(path)));
        return false;
    }

    if (!in.isObject()) {
        errors.emplace_back(tinyformat::format("Found non-object value %s in settings file %s", in.write(),
                                               PathToUtf8String(path)));
        return false;
    }
    const auto& keys = in.getKeys();
    const auto& vals = in.getValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!values.emplace(keys[i], vals[i]).second) {
            errors.emplace_back(tinyformat::format("Found duplicate key %s in settings file %s", keys[i],
                                                   PathToUtf8String(path)));
        }
    }
    return errors.empty();
}

bool WriteSettings(const fs::path& path, const std::map<std::string, SettingsValue>& values,
                   std::vector<std::string>& errors)
{
    SettingsValue out(SettingsValue::VOBJ);
    for (const auto& [key, value] : values) out.pushKVEnd(key, value);
    const std::string text = out.write(/*prettyIndent=*/4) + "\n";

    // The settings may hold staking keys: the file is owner-only from its
    // creation on, before its first byte.
    FILE* file = OpenOwnerOnlyFileForWrite(path);
    if (!file) {
        errors.emplace_back(
            tinyformat::format("Error: Unable to open settings file %s for writing", PathToUtf8String(path)));
        return false;
    }
    // Every step is checked: a full disk shows up at the write, the flush or
    // the close, and must not pass for success, or the caller would rename
    // a truncated file over the good one.
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = ok && FileCommit(file);
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) {
        errors.emplace_back(tinyformat::format("Error: Failed writing settings file %s", PathToUtf8String(path)));
        // What was written is a truncated file (in use, the temporary file
        // the caller would have renamed): leave none behind. Only a regular
        // file or a symbolic link (the link itself) is removed, never a
        // device node such as /dev/full.
        std::error_code ec;
        const auto type = fs::symlink_status(path, ec).type();
        if (type == fs::file_type::regular || type == fs::file_type::symlink) fs::remove(path, ec);
        return false;
    }
    return true;
}

} // namespace util
