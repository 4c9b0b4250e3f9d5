// Request and reply objects, batch replies and the cookie file.
#include <common/args.h>
#include <logging.h>
#include <rpc/request.h>
#include <test/primitives/robustness.h>
#include <test/util/file_size_limit.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
UniValue Json(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

std::string ReadFile(const fs::path& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        for (int c; (c = fgetc(f)) != EOF;) out.push_back(char(c));
        fclose(f);
    }
    return out;
}

void WriteFile(const fs::path& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}
} // namespace

TEST(RpcRequestTest, ParseFillsOrFailsWithItsMessages)
{
    struct Case {
        const char* json;
        const char* outcome; // "id|method|params" or the error message
        const char* id_after;
    };
    const Case cases[] = {
        {R"({"method":"getblockcount"})", "null|getblockcount|[]", "null"},
        {R"({"method":"x","params":null,"id":7})", "7|x|[]", "7"},
        {R"({"method":"x","params":{"a":1},"id":"s","jsonrpc":"2.0"})", R"("s"|x|{"a":1})", R"("s")"},
        {R"({"method":"x","id":{"a":[1]}})", R"({"a":[1]}|x|[])", R"({"a":[1]})"},
        {R"({"method":null,"id":1})", "Missing method", "1"},
        {R"({"id":1})", "Missing method", "1"},
        {R"({"method":5})", "Method must be a string", "null"},
        {R"({"method":"x","params":"a"})", "Params must be an array or object", "null"},
        {R"({"method":"x","params":true})", "Params must be an array or object", "null"},
        {R"([{"method":"x"}])", "Invalid Request object", "null"},
        {R"(5)", "Invalid Request object", "null"},
    };
    for (const auto& c : cases) {
        JSONRPCRequest request;
        try {
            request.parse(Json(c.json));
            EXPECT_EQ(request.m_id.write() + "|" + request.m_method + "|" + request.m_params.write(), c.outcome) << c.json;
        } catch (const UniValue& e) {
            EXPECT_EQ(e["code"].getInt<int>(), -32600) << c.json;
            EXPECT_EQ(e["message"].get_str(), c.outcome) << c.json;
        }
        EXPECT_EQ(request.m_id.write(), c.id_after) << c.json;
        EXPECT_EQ(request.m_mode, JSONRPCRequest::Execute);
    }
}

TEST(RpcRequestTest, ParseLogsTheMethodWithoutControlCharacters)
{
    RpcTestSetup setup;
    GetLogger().EnableCategory(BCLog::RPC);
    const uint64_t mark = GetLogger().BufferedLineMark();
    JSONRPCRequest request;
    request.m_auth_user = "alice";
    request.parse(Json(R"({"method":"get\"block\u0001count\n"})"));
    GetLogger().DisableCategory(BCLog::RPC);
    bool found = false;
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        if (line.find("ThreadRPCServer method=getblockcount user=alice\n") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found);
}

TEST(RpcRequestTest, RepliesAndErrors)
{
    EXPECT_EQ(MakeJSONRPCReply(1, NullUniValue, 2), "{\"result\":1,\"error\":null,\"id\":2}\n");
    EXPECT_EQ(MakeJSONRPCReplyObject(5, MakeRPCError(-8, "x"), 1).write(),
              R"({"result":null,"error":{"code":-8,"message":"x"},"id":1})");
    EXPECT_EQ(MakeRPCError(-8, "x").write(), R"({"code":-8,"message":"x"})");
    EXPECT_EQ(MakeJSONRPCRequestObject("m", NullUniValue, 3).write(), R"({"method":"m","params":null,"id":3})");
}

TEST(RpcRequestTest, BatchRepliesSortById)
{
    auto slots = ProcessJSONRPCBatchReply(Json(R"([{"id":1,"result":"b"},{"id":0,"result":"a"}])"));
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0]["result"].get_str(), "a");
    EXPECT_EQ(slots[1]["result"].get_str(), "b");
    slots = ProcessJSONRPCBatchReply(Json(R"([{"id":1,"result":"x"},{"id":1,"result":"y"}])"));
    EXPECT_TRUE(slots[0].isNull());
    EXPECT_EQ(slots[1]["result"].get_str(), "y");
    const std::pair<const char*, const char*> failures[] = {
        {R"([{"id":-1}])", "Batch member id is larger than batch size"},
        {R"([{"id":2},{"id":0}])", "Batch member id is larger than batch size"},
        {R"(["s"])", "Batch member must be an object"},
        {R"({})", "Batch must be an array"},
        {R"([{"id":"1"}])", "JSON value is not an integer as expected"},
    };
    for (const auto& [json, message] : failures) {
        try {
            ProcessJSONRPCBatchReply(Json(json));
            ADD_FAILURE() << json;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message) << json;
        }
    }
}

TEST(RpcCookieTest, FreshOwnerOnlyCookieEachStart)
{
    RpcTestSetup setup;
    const fs::path path = AuthCookiePath(false);
    EXPECT_EQ(path, setup.NetDataDir() / ".cookie");
    EXPECT_EQ(AuthCookiePath(true), setup.NetDataDir() / ".cookie.tmp");

    // A stale temporary file and a link planted at the temporary name are
    // replaced, never written through.
    const fs::path victim = setup.DataDir() / "victim";
    WriteFile(victim, "keep");
    fs::create_symlink(victim, AuthCookiePath(true));

    const mode_t old_umask = umask(022);
    std::string first;
    ASSERT_TRUE(GenerateAuthCookie(&first));
    umask(old_umask);
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(AuthCookiePath(true))));
    EXPECT_EQ(first.size(), 75u);
    EXPECT_EQ(first.rfind("__cookie__:", 0), 0u);
    EXPECT_EQ(ReadFile(path), first);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string second;
    ASSERT_TRUE(GenerateAuthCookie(&second));
    EXPECT_NE(first, second);
    std::string read;
    ASSERT_TRUE(ReadAuthCookie(&read));
    EXPECT_EQ(read, second);

    DeleteAuthCookie();
    EXPECT_FALSE(fs::exists(path));
    DeleteAuthCookie(); // already gone: silent
}

TEST(RpcCookieTest, ReadingAndAbsolutePaths)
{
    RpcTestSetup setup;
    const fs::path path = setup.DataDir() / "abs" / "cookiefile";
    fs::create_directories(path.parent_path());
    setup.SetArg("-rpccookiefile", PathToUtf8String(path));
    EXPECT_EQ(AuthCookiePath(false), path);
    EXPECT_EQ(AuthCookiePath(true), fs::path(PathToUtf8String(path) + ".tmp"));
    std::string out = "untouched";
    EXPECT_FALSE(ReadAuthCookie(&out));
    EXPECT_EQ(out, "untouched");
    WriteFile(path, "user:pass\nsecond");
    ASSERT_TRUE(ReadAuthCookie(&out));
    EXPECT_EQ(out, "user:pass");
    WriteFile(path, "");
    ASSERT_TRUE(ReadAuthCookie(&out));
    EXPECT_EQ(out, "");
}

TEST(RpcCookieTest, FailedRenameFailsAndKeepsTheTemporaryFile)
{
    RpcTestSetup setup;
    // A directory at the final name cannot be replaced by a file.
    fs::create_directories(AuthCookiePath(false) / "sub");
    EXPECT_FALSE(GenerateAuthCookie(nullptr));
    EXPECT_TRUE(fs::exists(AuthCookiePath(true)));
}

// Regression: a short write went unnoticed, so a truncated cookie was
// installed and no client could log in.
TEST(RpcCookieTest, ShortWriteFailsAndInstallsNothing)
{
    RpcTestSetup setup;
    const fs::path path = AuthCookiePath(false);
    const bool child_ok = testutil::RunWithFileSizeLimit(20, [&] {
        const bool generated = GenerateAuthCookie(nullptr);
        return !generated && !fs::exists(path) && !fs::exists(AuthCookiePath(true));
    });
    EXPECT_TRUE(child_ok);
}

TEST(RpcCookieTest, DeleteLeavesAnotherProcesssCookie)
{
    RpcTestSetup setup;
    // This process generated cookies in other tests, so use a file name it
    // never made: deletion removes only the configured path it made.
    const fs::path other = setup.NetDataDir() / ".cookie";
    WriteFile(other, "__cookie__:someone-else");
    setup.SetArg("-rpccookiefile", "unused-name");
    DeleteAuthCookie();
    EXPECT_TRUE(fs::exists(other));
}

TEST(RpcRequestRobustnessTest, ParseNeverFailsOtherwise)
{
    const std::string sample = R"({"method":"getblock","params":["00ff",{"verbose":true}],"id":[1,"x"]})";
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        UniValue value;
        if (!value.read(std::string(bytes.begin(), bytes.end()))) return;
        JSONRPCRequest request;
        try {
            request.parse(value);
            EXPECT_TRUE(request.m_params.isArray() || request.m_params.isObject());
        } catch (const UniValue& e) {
            EXPECT_EQ(e["code"].getInt<int>(), -32600);
        }
        try {
            ProcessJSONRPCBatchReply(value);
        } catch (const std::runtime_error&) {
        }
    });
}
