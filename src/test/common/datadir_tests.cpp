// Tests of the data directories and of the dynamic settings file as the
// argument manager locates, reads and rewrites it.
#include <common/args.h>

#include <chainparamsbase.h>
#include <logging.h>
#include <test/common/test_helpers.h>
#include <test/util/file_size_limit.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each test fills its own ArgsManager, so parsed options and cached paths do not carry over from
// one test to the next.
void Register(ArgsManager& args)
{
    for (const char* name : {"-datadir=<dir>", "-blocksdir=<dir>", "-conf=<file>", "-settings=<file>", "-port=<p>"}) {
        args.AddArg(name, "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    }
}

// The ASSERT leaves only this helper: after a failed parse the calling test is marked as failed
// but still runs on.
void ParseOk(ArgsManager& args, const std::vector<std::string>& words)
{
    // The first slot is the program name. The others borrow the character data of words, so words
    // must stay alive and unchanged until ParseCommandLine returns.
    std::vector<const char*> argv{"prog"};
    for (const auto& w : words) argv.push_back(w.c_str());
    std::string error;
    ASSERT_TRUE(args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error)) << error;
}

// Take the mark with BufferedLineMark before the action under test; the text then leaves out lines
// that earlier tests logged.
std::string LogSince(uint64_t mark) { return LogCapture(mark).Text(); }

} // namespace

class DataDirTest : public TempDirTest
{
protected:
    // The base class goes first because the steps after it use m_dir. HOME then points into the
    // temporary directory, so that the default data directory is not created in the real home.
    void SetUp() override
    {
        TempDirTest::SetUp();
        const char* home = std::getenv("HOME");
        // A std::string must not be built from a null pointer, hence the test for an unset HOME.
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        m_old_home = home ? home : "";
        ::setenv("HOME", PathToUtf8String(m_dir / "home").c_str(), 1);
        fs::create_directories(m_dir / "home");
        // The selection is process-wide, so it is made again for each test; one test switches to
        // MAIN. TESTNET is what puts "testnet3" into the expected paths.
        SelectBaseParams(CBaseChainParams::TESTNET);
    }
    void TearDown() override
    {
        ::setenv("HOME", m_old_home.c_str(), 1);
        TempDirTest::TearDown();
    }
    // HOME as it was before the test, or empty when it was unset.
    std::string m_old_home;
};

TEST_F(DataDirTest, DefaultDirectoriesAreCreatedOnFirstUse)
{
    EXPECT_EQ(DefaultDataDir(), m_dir / "home" / ".quillon");
    EXPECT_EQ(DefaultParentDataDir(), m_dir / "home" / ".rudezu");
    ArgsManager args;
    Register(args);
    args.SelectNetworkSection(CBaseChainParams::TESTNET);
    // With false GetDataDir gives the base directory, with true the one of the selected chain,
    // here the base plus "testnet3". No -datadir was parsed, so the base comes from HOME. Each
    // call also creates its directory, with "wallets" inside.
    EXPECT_EQ(args.GetDataDir(false), m_dir / "home" / ".quillon");
    EXPECT_TRUE(fs::is_directory(m_dir / "home" / ".quillon" / "wallets"));
    EXPECT_EQ(args.GetDataDir(true), m_dir / "home" / ".quillon" / "testnet3");
    EXPECT_TRUE(fs::is_directory(m_dir / "home" / ".quillon" / "testnet3" / "wallets"));
    EXPECT_EQ(args.GetBlocksDirPath(), m_dir / "home" / ".quillon" / "testnet3" / "blocks");
    EXPECT_TRUE(fs::is_directory(args.GetBlocksDirPath()));
}

// MAIN adds no path element, so the base and the chain directory are both m_dir and the blocks go
// to m_dir/blocks, with nothing in between.
TEST_F(DataDirTest, ChainWithoutSubDirectoryUsesTheDataDirectoryItself)
{
    SelectBaseParams(CBaseChainParams::MAIN);
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir)});
    EXPECT_EQ(args.GetDataDir(true), args.GetDataDir(false));
    EXPECT_EQ(args.GetDataDir(false), m_dir);
    EXPECT_EQ(args.GetBlocksDirPath(), m_dir / "blocks");
}

// Unlike the default directory, a directory named by -datadir is not created when it is missing.
// The result is an empty path, which is not cached, so the same ArgsManager finds the directory
// once it exists.
TEST_F(DataDirTest, MissingDataDirIsEmptyAndRetried)
{
    const fs::path missing = m_dir / "later";
    ArgsManager args;
    Register(args);
    // The trailing slash is deliberate: as paths, "later/" and "later" compare unequal, so the
    // comparison with missing further down also proves that the slash was dropped.
    ParseOk(args, {"-datadir=" + PathToUtf8String(missing) + "/"});
    EXPECT_TRUE(args.GetDataDir(false).empty());
    EXPECT_TRUE(args.GetDataDir(true).empty());
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(DataDirOptionValid(args));
    // Paths configured relative to a data directory that does not exist
    // must not stop the program; the caller reports the bad -datadir.
    EXPECT_EQ(AbsPathForConfigVal(args, "debug.log"), fs::path("debug.log"));
    EXPECT_EQ(GetConfigFile(args, "quillon.conf"), fs::path("quillon.conf"));
    fs::path settings;
    EXPECT_TRUE(args.GetSettingsPath(&settings));
    EXPECT_EQ(settings, fs::path("settings.json"));
    // Regression: the blocks directory was built on the empty base, i.e.
    // created as testnet3/blocks under the working directory.
    const fs::path cwd = m_dir / "cwd";
    // An empty working directory makes a stray relative creation visible: testnet3/blocks would
    // appear in it and the is_empty check would fail.
    fs::create_directories(cwd);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(cwd);
    const fs::path blocks = args.GetBlocksDirPath();
    // The working directory is process-wide, so it is put back before the results are checked.
    fs::current_path(old_cwd);
    EXPECT_TRUE(blocks.empty()) << blocks;
    EXPECT_TRUE(fs::is_empty(cwd));
    // Only the directory is added here. There is no ClearPathCache and no new parse, so the paths
    // below can come out right only if the empty results were not kept.
    fs::create_directories(missing);
    EXPECT_TRUE(DataDirOptionValid(args));
    EXPECT_EQ(args.GetDataDir(false), missing); // computed again
    EXPECT_EQ(args.GetDataDir(true), missing / "testnet3");
    EXPECT_EQ(args.GetBlocksDirPath(), missing / "testnet3" / "blocks");
}

TEST_F(DataDirTest, FailedCreationIsNotCached)
{
    // Regression: when creating the directory tree raised, the half-computed
    // path stayed cached, so the next call returned a directory that was
    // never created instead of trying again.
    const fs::path home = m_dir / "home_file";
    // A regular file in the place of HOME makes the creation of .quillon below it fail with
    // filesystem_error.
    WriteText(home, "not a directory");
    ::setenv("HOME", PathToUtf8String(home).c_str(), 1);
    ArgsManager args;
    Register(args);
    EXPECT_THROW((void)args.GetDataDir(false), fs::filesystem_error);
    // All three calls use the same ArgsManager. If the first had stored its path before it threw,
    // a later one could return that path instead of throwing again.
    EXPECT_THROW((void)args.GetDataDir(true), fs::filesystem_error);
    EXPECT_THROW((void)args.GetBlocksDirPath(), fs::filesystem_error);

    // The file has to go first, since create_directories cannot make a directory where a regular
    // file stands. The same ArgsManager then succeeds without its cache being cleared.
    fs::remove(home);
    fs::create_directories(home);
    EXPECT_EQ(args.GetDataDir(false), home / ".quillon");
    EXPECT_TRUE(fs::is_directory(home / ".quillon" / "wallets"));
    EXPECT_EQ(args.GetDataDir(true), home / ".quillon" / "testnet3");
    EXPECT_TRUE(fs::is_directory(home / ".quillon" / "testnet3" / "wallets"));
    EXPECT_EQ(args.GetBlocksDirPath(), home / ".quillon" / "testnet3" / "blocks");
    EXPECT_TRUE(fs::is_directory(args.GetBlocksDirPath()));
}

TEST_F(DataDirTest, BlocksDirAndCacheClearing)
{
    fs::create_directories(m_dir / "b");
    fs::create_directories(m_dir / "d");
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir / "d"), "-blocksdir=" + PathToUtf8String(m_dir / "b")});
    // -blocksdir replaces only the base: the chain's subdirectory and "blocks" are still appended,
    // so b becomes b/testnet3/blocks.
    EXPECT_EQ(args.GetBlocksDirPath(), m_dir / "b" / "testnet3" / "blocks");
    EXPECT_TRUE(fs::is_directory(m_dir / "b" / "testnet3" / "blocks"));

    // "nob" is never created. Parsing does not drop cached paths, so the old answer stays until
    // ClearPathCache; after that the missing directory gives an empty path, as a missing -datadir
    // does.
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir / "d"), "-blocksdir=" + PathToUtf8String(m_dir / "nob")});
    EXPECT_EQ(args.GetBlocksDirPath(), m_dir / "b" / "testnet3" / "blocks"); // cached
    args.ClearPathCache();
    EXPECT_TRUE(args.GetBlocksDirPath().empty());
}

TEST_F(DataDirTest, ConfiguredPaths)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir)});
    // A relative value is placed under the chain's directory, or under the base when the third
    // argument is false. An absolute value comes back unchanged.
    EXPECT_EQ(AbsPathForConfigVal(args, "debug.log"), m_dir / "testnet3" / "debug.log");
    EXPECT_EQ(AbsPathForConfigVal(args, "debug.log", false), m_dir / "debug.log");
    EXPECT_EQ(AbsPathForConfigVal(args, "/var/log/x.log"), fs::path("/var/log/x.log"));
    // An empty value means the directory itself. Plainly joining an empty path would leave a
    // trailing slash, and the comparison would fail.
    EXPECT_EQ(AbsPathForConfigVal(args, ""), m_dir / "testnet3");
}

TEST_F(DataDirTest, SettingsFilePaths)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir), "-settings=other.json"});
    fs::path path, tmp;
    ASSERT_TRUE(args.GetSettingsPath(&path));
    // The temporary name is the settings name with ".tmp" added, other.json.tmp for other.json. It
    // stays in the same directory, so the later rename does not cross file systems.
    ASSERT_TRUE(args.GetSettingsPath(&tmp, /*temp=*/true));
    EXPECT_EQ(path, m_dir / "testnet3" / "other.json");
    EXPECT_EQ(tmp, m_dir / "testnet3" / "other.json.tmp");

    ArgsManager abs;
    Register(abs);
    // An absolute -settings value ignores -datadir. Only the path is computed here, so /elsewhere
    // need not exist.
    ParseOk(abs, {"-datadir=" + PathToUtf8String(m_dir), "-settings=/elsewhere/s.json"});
    ASSERT_TRUE(abs.GetSettingsPath(&path));
    EXPECT_EQ(path, fs::path("/elsewhere/s.json"));
}

TEST_F(DataDirTest, DisabledSettingsFile)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir), "-nosettings"});
    // With -nosettings there is no path. Reading and initialising then succeed without doing
    // anything, while an explicit write counts as a programming error and throws std::logic_error.
    EXPECT_FALSE(args.GetSettingsPath());
    EXPECT_TRUE(args.ReadSettingsFile());
    std::string error;
    EXPECT_TRUE(args.InitSettingsFile(error));
    try {
        (void)args.WriteSettingsFile();
        FAIL() << "no logic error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to write settings file when dynamic settings are disabled.");
    }
    EXPECT_FALSE(fs::exists(m_dir / "testnet3" / "settings.json"));
}

TEST_F(DataDirTest, InitWritesThroughATemporaryFile)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir)});
    const fs::path path = m_dir / "testnet3" / "settings.json";
    // The directory is made by hand because the file has to be in place before the manager is
    // first asked for a path.
    fs::create_directories(path.parent_path());
    WriteText(path, "{\"port\": \"9\", \"zz_unknown\": [1, 2]}");

    // The mark is taken just before the call, so the warning found below must come from this
    // InitSettingsFile.
    const uint64_t before = GetLogger().BufferedLineMark();
    std::string error;
    ASSERT_TRUE(args.InitSettingsFile(error)) << error;
    EXPECT_NE(LogSince(before).find("Ignoring unknown rw_settings value zz_unknown\n"), std::string::npos);
    EXPECT_EQ(args.GetArg("-port", ""), "9");
    // Rewritten in the file format, the unknown member unchanged, no
    // temporary file left behind.
    EXPECT_EQ(ReadText(path), "{\n    \"port\": \"9\",\n    \"zz_unknown\": [\n        1,\n        2\n    ]\n}\n");
    EXPECT_FALSE(fs::exists(m_dir / "testnet3" / "settings.json.tmp"));

    // A change through the store is written out on the next write.
    args.LockSettings([](util::Settings& s) { s.rw_settings["port"] = util::SettingsValue("10"); });
    ASSERT_TRUE(args.WriteSettingsFile());
    EXPECT_NE(ReadText(path).find("\"port\": \"10\""), std::string::npos);
}

TEST_F(DataDirTest, CorruptSettingsFileIsReportedAndKept)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir)});
    const fs::path path = m_dir / "testnet3" / "settings.json";
    fs::create_directories(path.parent_path());
    // The text breaks off after the comma, so it is not valid JSON although its first member is
    // complete.
    const std::string corrupt = "{\"port\": \"9\",";
    WriteText(path, corrupt);
    std::string error;
    EXPECT_FALSE(args.InitSettingsFile(error));
    // InitSettingsFile wraps the reader's messages: a heading line, then the BulletList of the
    // errors, then a newline. One error therefore gives one "- " line.
    EXPECT_EQ(error, "Failed loading settings file:\n- Unable to parse settings file " + PathToUtf8String(path) + "\n");
    EXPECT_EQ(ReadText(path), corrupt); // never replaced by an empty file

    std::vector<std::string> errors;
    WriteText(path, "{\"a\": 1, \"a\": 2}");
    // Called directly, ReadSettingsFile hands back the bare messages, without heading or bullets.
    EXPECT_FALSE(args.ReadSettingsFile(&errors));
    EXPECT_EQ(errors, std::vector<std::string>{"Found duplicate key a in settings file " + PathToUtf8String(path)});

    // Regression: a settings path that cannot be read (here a directory in
    // the file's place) made the reader throw, which ended the program; it
    // is an error like the others, and nothing is written over it.
    fs::remove(path);
    // The inner directory makes the one at path non-empty, so a rename could not replace it
    // either; that it survives shows that nothing was written there.
    fs::create_directories(path / "keep");
    EXPECT_FALSE(args.InitSettingsFile(error));
    // A search with rfind at position 0 is a starts-with test. The rest of the message is left
    // open.
    EXPECT_EQ(error.rfind("Failed loading settings file:\n- ", 0), 0u) << error;
    EXPECT_TRUE(fs::is_directory(path / "keep"));
}

TEST_F(DataDirTest, FailedWriteLeavesTheOldFile)
{
    // Regression: the settings writer reported success when the disk was
    // full, and the truncated temporary file was renamed over the good one.
    // A child whose file-size limit is a few bytes fails its writes part-way
    // as on a full disk.
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir)});
    const fs::path path = m_dir / "testnet3" / "settings.json";
    const fs::path tmp = m_dir / "testnet3" / "settings.json.tmp";
    fs::create_directories(path.parent_path());
    // This is already in the writer's own format, so the comparisons with good hold byte for byte
    // even after the successful rewrite further down.
    const std::string good = "{\n    \"port\": \"9\"\n}\n";
    WriteText(path, good);

    // good is 20 bytes long, so a limit of 8 stops the write part-way. The lambda runs in the
    // child, where a failed EXPECT would not count for this test; it therefore returns one bool.
    const bool init_refused = testutil::RunWithFileSizeLimit(8, [&] {
        std::string error;
        return !args.InitSettingsFile(error) &&
               error == "Failed saving settings file:\n- Error: Failed writing settings file " + PathToUtf8String(tmp) + "\n";
    });
    EXPECT_TRUE(init_refused);
    EXPECT_EQ(ReadText(path), good);
    // symlink_status does not follow links, so even a dangling link left under that name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << "the failed temporary file is removed";

    std::string init_error;
    // The first attempt ran in the child and left this process's args without the file's values.
    // This call loads them and rewrites the file without a limit, so that the next child has a
    // port to write.
    ASSERT_TRUE(args.InitSettingsFile(init_error)) << init_error;
    const bool write_refused = testutil::RunWithFileSizeLimit(8, [&] {
        std::vector<std::string> errors;
        return !args.WriteSettingsFile(&errors) && errors.size() == 1;
    });
    EXPECT_TRUE(write_refused);
    EXPECT_EQ(ReadText(path), good);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_EQ(args.GetArg("-port", ""), "9");
}

TEST_F(DataDirTest, FailedRenameIsReported)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-datadir=" + PathToUtf8String(m_dir)});
    const fs::path path = m_dir / "testnet3" / "settings.json";
    fs::create_directories(path / "occupied"); // a non-empty directory cannot be replaced by a file
    std::vector<std::string> errors;
    // The temporary file can be written beside the directory; it is the rename onto the directory
    // that fails, and its message names both paths.
    EXPECT_FALSE(args.WriteSettingsFile(&errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed renaming settings file " + PathToUtf8String(path) + ".tmp to " + PathToUtf8String(path) + "\n");
}

TEST_F(DataDirTest, CommandLineBeatsSettingsFileBeatsConfigFile)
{
    // Lines before the first heading form the default section. The section for testnet is called
    // "test", while its directory is "testnet3".
    WriteText(m_dir / "quillon.conf", "port=1\n[test]\nport=4\n");
    fs::create_directories(m_dir / "testnet3");
    WriteText(m_dir / "testnet3" / "settings.json", "{\"port\": \"2\"}");
    // single is what GetArg returns and list what GetArgs returns, highest priority first. With
    // -port=3 the list is 3 from the command line, 2 from settings.json, 4 from [test] and 1 from
    // the default section. A lone -noport reads as "0" and leaves the list empty.
    const struct {
        std::vector<std::string> argv;
        bool with_settings;
        std::string single;
        std::vector<std::string> list;
    } cases[] = {
        {{"-port=3"}, true, "3", {"3", "2", "4", "1"}},
        {{}, true, "2", {"2", "4", "1"}},
        {{}, false, "4", {"4", "1"}},
        {{"-noport"}, true, "0", {}},
        {{"-noport", "-port=5"}, true, "5", {"5", "4", "1"}}, // the negation drops the settings file, not the config
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        // Only this test calls ReadConfigFiles, so the option is added here and not in Register.
        args.AddArg("-includeconf=<file>", "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
        std::vector<std::string> words = c.argv;
        words.push_back("-datadir=" + PathToUtf8String(m_dir));
        ParseOk(args, words);
        std::string error;
        ASSERT_TRUE(args.ReadConfigFiles(error)) << error;
        // The section is selected after the configuration is read, because that file can also name
        // the chain.
        args.SelectNetworkSection(args.GetChainName());
        if (c.with_settings) {
            // Without this call settings.json stays on disk unread, which is how the third case
            // sees only the configuration values.
            ASSERT_TRUE(args.InitSettingsFile(error)) << error;
        }
        const std::string where = testing::PrintToString(c.argv);
        EXPECT_EQ(args.GetArg("-port", "none"), c.single) << where;
        EXPECT_EQ(args.GetArgs("-port"), c.list) << where;
    }
}

TEST(BulletListTest, Format)
{
    // The separator stands between items and not after the last, so callers that want a final
    // newline add it themselves.
    EXPECT_EQ(BulletList({"a", "b"}), "- a\n- b");
    EXPECT_EQ(BulletList({}), "");
    EXPECT_EQ(BulletList({"x"}, ", "), "- x");
}
