// Tests of the settings store: the merge rules over the five sources and
// the settings file reader and writer.
#include <common/settings.h>

#include <test/common/test_helpers.h>
#include <test/util/file_size_limit.h>

#include <gtest/gtest.h>
#include <tinyformat.h>

#include <fstream>
#include <string>
#include <vector>

using util::Settings;
using util::SettingsValue;

namespace {

//! A store filled from a compact description: "-x" entries are command-line
//! values (with "-nofoo" a negation), "key=value" default-section lines,
//! "net:key=value" lines of a network section, "!value" the forced value and
//! "rw:json" the settings-file value.
struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string single;              //!< MergedSetting as compact JSON
    std::vector<std::string> list;   //!< MergedSettingsList as compact JSON
    bool ignore_default_section = false;
};

Settings Build(const std::vector<std::string>& sources, const std::string& key)
{
    Settings s;
    for (const std::string& src : sources) {
        if (src.rfind("!", 0) == 0) {
            s.forced_values[key] = SettingsValue(src.substr(1));
        } else if (src.rfind("rw:", 0) == 0) {
            SettingsValue v;
            EXPECT_TRUE(v.read(src.substr(3)));
            s.rw_settings[key] = v;
        } else if (src.rfind("-", 0) == 0) {
            const std::string text = src.substr(1);
            const auto eq = text.find('=');
            const std::string name = text.substr(0, eq);
            const std::string val = eq == std::string::npos ? "" : text.substr(eq + 1);
            if (name == "no" + key) {
                s.command_line_values[key].push_back(val.empty() || val != "0" ? SettingsValue(false) : SettingsValue(true));
            } else {
                s.command_line_values[key].push_back(SettingsValue(val));
            }
        } else {
            std::string section;
            std::string line = src;
            if (const auto colon = line.find(':'); colon != std::string::npos) {
                section = line.substr(0, colon);
                line.erase(0, colon + 1);
            }
            const auto eq = line.find('=');
            const std::string name = line.substr(0, eq);
            const std::string val = line.substr(eq + 1);
            auto& list = s.config_values[section][key];
            if (name == "no" + key) {
                list.push_back(val == "0" ? SettingsValue(true) : SettingsValue(false));
            } else {
                list.push_back(SettingsValue(val));
            }
        }
    }
    return s;
}

std::vector<std::string> Texts(const std::vector<SettingsValue>& values)
{
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.write());
    return out;
}

} // namespace

TEST(SettingsMergeTest, PrecedenceAndNegation)
{
    const Case cases[] = {
        {"command line: last value wins, list keeps all", {"-foo=a", "-foo=b"}, R"("b")", {R"("a")", R"("b")"}},
        {"config section: first value wins", {"foo=a", "foo=b"}, R"("a")", {R"("a")", R"("b")"}},
        {"config: first value after the last negation", {"foo=a", "nofoo=1", "foo=b", "foo=c"}, R"("b")", {R"("b")", R"("c")"}},
        {"command-line negation hides the config", {"-nofoo", "foo=1"}, "false", {}},
        {"negation then value revives the config", {"-nofoo", "-foo=x", "foo=1"}, R"("x")", {R"("x")", R"("1")"}},
        {"forced beats command line but not config list", {"!f", "-foo=c", "foo=1"}, R"("f")", {R"("f")", R"("1")"}},
        {"settings-file null ends the walk", {"rw:null", "foo=1"}, "null", {"null", R"("1")"}},
        {"settings-file array is flattened", {R"(rw:["a","b"])"}, R"(["a","b"])", {R"("a")", R"("b")"}},
        {"settings file beats config", {"rw:5", "foo=1"}, "5", {"5", R"("1")"}},
        {"network section beats default section", {"test:foo=n", "foo=d"}, R"("n")", {R"("n")", R"("d")"}},
        {"command line beats settings file", {"-foo=c", R"(rw:"s")", "foo=d"}, R"("c")", {R"("c")", R"("s")", R"("d")"}},
        {"ignored default section reads as unset", {"foo=1"}, "null", {}, true},
        {"a default-section negation still applies", {"nofoo=1"}, "false", {}, true},
        {"nothing set", {}, "null", {}},
    };
    for (const Case& c : cases) {
        const Settings s = Build(c.sources, "foo");
        EXPECT_EQ(util::MergedSetting(s, "test", "foo", c.ignore_default_section, false).write(), c.single) << c.what;
        EXPECT_EQ(Texts(util::MergedSettingsList(s, "test", "foo", c.ignore_default_section)), c.list) << c.what;
    }
}

TEST(SettingsMergeTest, ChainNameLookupSkipsTrailingNegations)
{
    // -noregtest on the command line does not override regtest=1 in the
    // default section for a chain-name lookup; a plain lookup sees false.
    const Settings s = Build({"-noregtest", "regtest=1"}, "regtest");
    EXPECT_EQ(util::MergedSetting(s, "", "regtest", false, /*get_chain_name=*/true).write(), R"("1")");
    EXPECT_EQ(util::MergedSetting(s, "", "regtest", false, /*get_chain_name=*/false).write(), "false");
    // The chain-name lookup takes the last value of a config section.
    const Settings t = Build({"regtest=0", "regtest=1"}, "regtest");
    EXPECT_EQ(util::MergedSetting(t, "", "regtest", false, true).write(), R"("1")");
}

TEST(SettingsMergeTest, OnlyHasDefaultSectionValue)
{
    const struct {
        std::vector<std::string> sources;
        bool expected;
    } cases[] = {
        {{"foo=1"}, true},
        {{"foo=1", "-foo=2"}, false},
        {{"foo=1", "test:foo=2"}, false},
        {{"foo=1", "-nofoo"}, true}, // an empty span does not count as set
        {{"-foo=1"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::OnlyHasDefaultSectionValue(Build(c.sources, "foo"), "test", "foo"), c.expected)
            << testing::PrintToString(c.sources);
    }
}

TEST(SettingsSpanTest, Queries)
{
    const std::vector<SettingsValue> v{SettingsValue("a"), SettingsValue(false), SettingsValue("b")};
    const util::SettingsSpan span(v);
    EXPECT_EQ(span.negated(), 2u);
    EXPECT_EQ(span.begin()->get_str(), "b");
    EXPECT_FALSE(span.empty());
    EXPECT_FALSE(span.last_negated());
    const std::vector<SettingsValue> n{SettingsValue("a"), SettingsValue(false)};
    EXPECT_TRUE(util::SettingsSpan(n).empty());
    EXPECT_TRUE(util::SettingsSpan(n).last_negated());
    EXPECT_TRUE(util::SettingsSpan(std::vector<SettingsValue>{}).empty());
}

class SettingsFileTest : public TempDirTest {};

TEST_F(SettingsFileTest, WriteGivesTheGoldenFormat)
{
    std::map<std::string, SettingsValue> values;
    values["b"] = SettingsValue("2");
    values["a"] = SettingsValue(1);
    SettingsValue wallets(SettingsValue::VARR);
    wallets.push_back("w1");
    values["wallet"] = wallets;
    std::vector<std::string> errors;
    const fs::path path = m_dir / "settings.json";
    ASSERT_TRUE(util::WriteSettings(path, values, errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ReadText(path), ReadText(TestData("common") / "settings_golden.json"));

    std::map<std::string, SettingsValue> back;
    ASSERT_TRUE(util::ReadSettings(path, back, errors));
    EXPECT_EQ(back, values);

    ASSERT_TRUE(util::WriteSettings(path, {}, errors));
    EXPECT_EQ(ReadText(path), "{\n}\n");
}

TEST_F(SettingsFileTest, ReadErrors)
{
    const struct {
        const char* what;
        std::string content;
        std::string error; //!< with %s for the path
        size_t kept;       //!< members present after the read
    } cases[] = {
        {"empty file", "", "Unable to parse settings file %s", 0},
        {"not JSON", "{\"a\":", "Unable to parse settings file %s", 0},
        {"array", "[1,2]", "Found non-object value [1,2] in settings file %s", 0},
        {"string", "\"x\"", "Found non-object value \"x\" in settings file %s", 0},
        {"duplicate", "{\"a\":1,\"b\":2,\"a\":3}", "Found duplicate key a in settings file %s", 2},
    };
    for (const auto& c : cases) {
        const fs::path path = m_dir / "settings.json";
        WriteText(path, c.content);
        std::map<std::string, SettingsValue> values;
        std::vector<std::string> errors;
        EXPECT_FALSE(util::ReadSettings(path, values, errors)) << c.what;
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0], tinyformat::format(c.error, PathToUtf8String(path))) << c.what;
        EXPECT_EQ(values.size(), c.kept) << c.what;
    }
    // The duplicate keeps its first value.
    std::map<std::string, SettingsValue> values;
    std::vector<std::string> errors;
    EXPECT_FALSE(util::ReadSettings(m_dir / "settings.json", values, errors));
    EXPECT_EQ(values.at("a").get_int(), 1);

    // No file at all is no error.
    EXPECT_TRUE(util::ReadSettings(m_dir / "missing.json", values, errors));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(errors.empty());

    // Regression: a path that cannot be looked at (here a symbolic link to
    // itself) read as "no file", and the next write replaced it.
    const fs::path loop = m_dir / "loop.json";
    fs::create_symlink(loop, loop);
    EXPECT_FALSE(util::ReadSettings(loop, values, errors));
    EXPECT_EQ(errors, std::vector<std::string>{PathToUtf8String(loop) + ". Please check permissions."});
}

TEST_F(SettingsFileTest, WriteToAFullDiskFails)
{
    // Regression: a write that fails (here ENOSPC from /dev/full, which
    // accepts the open) was reported as success, and the caller then renamed
    // the truncated file over the good one.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::map<std::string, SettingsValue> values;
    values["a"] = SettingsValue(std::string(100000, 'x'));
    std::vector<std::string> errors;
    EXPECT_FALSE(util::WriteSettings("/dev/full", values, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: Failed writing settings file /dev/full");
    EXPECT_TRUE(fs::exists("/dev/full")) << "a device is never removed";

    errors.clear();
    EXPECT_FALSE(util::WriteSettings(m_dir / "no" / "such" / "dir.json", values, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error: Unable to open settings file ", 0), 0u);
}

// Regression: a write that failed part-way left the truncated
// settings.json.tmp behind; it is removed, and the settings file it was
// meant to replace is untouched.
TEST_F(SettingsFileTest, FailedWriteLeavesNoTemporaryFile)
{
    std::map<std::string, SettingsValue> values;
    values["a"] = SettingsValue(std::string(100000, 'x'));
    const fs::path path = m_dir / "settings.json";
    const fs::path tmp = m_dir / "settings.json.tmp";
    WriteText(path, "{\n}\n");
    const bool failed_and_removed = testutil::RunWithFileSizeLimit(1000, [&] {
        std::vector<std::string> errors;
        return !util::WriteSettings(tmp, values, errors) && errors.size() == 1;
    });
    EXPECT_TRUE(failed_and_removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_EQ(ReadText(path), "{\n}\n");
}
