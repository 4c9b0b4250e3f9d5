// The configuration file reader: quillon.conf with network sections and
// included files.
//
// Options are written without their leading dash, one "name=value" per line;
// "#" starts a comment anywhere on a line; "[name]" starts a section, and
// "name.option=value" names a section inline. Values go to the configuration
// part of the settings store, where they have the lowest precedence.
#include <common/args.h>

#include <common/args_internal.h>
#include <common/settings.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ios>
#include <system_error>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace {

//! First pass: the (key, value) pairs of a stream in order, keys prefixed by
//! their section. False with error set on the first bad line; then nothing
//! of the stream is stored.
bool GetConfigOptions(std::istream& stream, std::string& error,
                      std::vector<std::pair<std::string, std::string>>& options)
{
    static const std::string PATTERN = " \t\r\n";
    std::string line;
    std::string prefix;
    int linenr = 1;
    while (std::getline(stream, line)) {
        bool used_hash = false;
        if (const size_t hash = line.find('#'); hash != std::string::npos) {
            line.erase(hash);
            used_hash = true;
        }
        const std::string str = TrimWhitespace(line, PATTERN);
        if (!str.empty()) {
            if (str.front() == '[' && str.back() == ']' && str.size() >= 2) {
                prefix = str.substr(1, str.size() - 2) + '.';
            } else if (str.front() == '-') {
                error = tinyformat::format(
                    "parse error on line %i: %s, options in configuration file must be specified without leading -",
                    linenr, str);
                return false;
            } else if (const size_t eq = str.find('='); eq != std::string::npos) {
                std::string name = prefix + TrimWhitespace(str.substr(0, eq), PATTERN);
                std::string value = TrimWhitespace(str.substr(eq + 1), PATTERN);
                if (used_hash && name.find("rpcpassword") != std::string::npos) {
                    error = tinyformat::format(
                        "parse error on line %i, using # in rpcpassword can be ambiguous and should be avoided", linenr);
                    return false;
                }
                options.emplace_back(std::move(name), std::move(value));
            } else {
                error = tinyformat::format("parse error on line %i: %s", linenr, str);
                if (str.size() >= 2 && str.compare(0, 2, "no") == 0) {
                    error += tinyformat::format(", if you intended to specify a negated option, use %s=1 instead", str);
                }
                return false;
            }
        }
        ++linenr;
    }
    return true;
}

//! Opens a configuration file for reading. A directory opens on POSIX but
//! reads as empty; it is refused like a file that does not open, so that a
//! -conf or includeconf naming one is reported instead of read as nothing.
void OpenConfigFile(const fs::path& path, std::ifstream& stream)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        stream.setstate(std::ios::failbit);
        return;
    }
    stream.open(path);
}

} // namespace

bool ArgsManager::ReadConfigStream(std::istream& stream, const std::string& filepath, std::string& error,
                                   bool ignore_invalid_keys)
{
    std::vector<std::pair<std::string, std::string>> options;
    if (!GetConfigOptions(stream, error, options)) return false;

    std::lock_guard lock(m_mutex);
    for (const auto& [key_text, value_text] : options) {
        const ParsedKey key = InterpretKey(key_text);
        const auto flags = GetArgFlags('-' + key.name);
        if (flags) {
            auto value = InterpretValue(key, value_text, *flags, error);
            if (!value) return false;
            m_settings.config_values[key.section][key.name].push_back(std::move(*value));
        } else if (ignore_invalid_keys) {
            LogPrintf("Ignoring unknown configuration value %s\n", key_text);
        } else {
            error = tinyformat::format("Invalid configuration value %s", key_text);
            return false;
        }
    }
    return true;
}

bool ArgsManager::ReadConfigFiles(std::string& error, bool ignore_invalid_keys)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings.config_values.clear();
    }

    const std::string conf_path = GetArg("-conf", "quillon.conf");
    std::ifstream stream;
    OpenConfigFile(GetConfigFile(*this, conf_path), stream);

    // A missing file is only an error when -conf names it.
    if (IsArgSet("-conf") && !stream.good()) {
        error = tinyformat::format("specified config file \"%s\" could not be opened.", conf_path);
        return false;
    }
    if (stream.good()) {
        if (!ReadConfigStream(stream, conf_path, error, ignore_invalid_keys)) return false;

        // The command line can only hold negations of -includeconf (the
        // parser refuses the rest); any of them switches includes off.
        bool use_includes = true;
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_settings.command_line_values.find("includeconf");
                it != m_settings.command_line_values.end()) {
                if (!util::SettingsSpan(it->second).last_negated()) {
                    common_internal::CheckFailed("util::SettingsSpan(*includes).last_negated()", __FILE__, __LINE__,
                                                 __func__);
                }
                use_includes = false;
            }
        }
        if (use_includes) {
            const std::string chain_id = GetChainName();
            std::vector<std::string> conf_file_names;

            // Appends the includeconf names of a section after its last
            // negation, from position skip on; returns the list's length.
            auto add_includes = [&](const std::string& network, size_t skip) {
                std::lock_guard lock(m_mutex);
                auto section = m_settings.config_values.find(network);
                if (section == m_settings.config_values.end()) return size_t{0};
                auto values = section->second.find("includeconf");
                if (values == section->second.end()) return size_t{0};
                const std::vector<util::SettingsValue>& list = values->second;
                for (size_t i = std::max(skip, util::SettingsSpan(list).negated()); i < list.size(); ++i) {
                    if (list[i].isStr()) conf_file_names.push_back(list[i].get_str());
                }
                return list.size();
            };

            const size_t chain_includes = add_includes(chain_id, 0);
            const size_t default_includes = add_includes("", 0);

            for (const std::string& name : conf_file_names) {
                std::ifstream include_stream;
                OpenConfigFile(GetConfigFile(*this, name), include_stream);
                if (!include_stream.good()) {
                    error = "Failed to include configuration file " + name;
                    return false;
                }
                if (!ReadConfigStream(include_stream, name, error, ignore_invalid_keys)) return false;
                LogPrintf("Included configuration file %s\n", name);
            }

            // Included files may not include further files: warn about every
            // includeconf they added, and read none of them.
            conf_file_names.clear();
            add_includes(chain_id, chain_includes);
            add_includes("", default_includes);
            const std::string chain_id_final = GetChainName();
            if (chain_id_final != chain_id) add_includes(chain_id_final, 0);
            for (const std::string& name : conf_file_names) {
                std::fprintf(stderr, "warning: -includeconf cannot be used from included files; ignoring -includeconf=%s\n",
                             name.c_str());
            }
        }
    }

    // The files may have set -datadir or -blocksdir.
    ClearPathCache();

    if (!DataDirOptionValid(*this)) {
        error = tinyformat::format("specified data directory \"%s\" does not exist.", GetArg("-datadir", ""));
        return false;
    }
    return true;
}
