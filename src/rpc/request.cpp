#include <rpc/request.h>

#include <common/args.h>
#include <fs.h>

#include <cstdio>
#include <utility>

UniValue MakeJSONRPCRequestObject(const std::string& method, const UniValue& params, const UniValue& id)
{
    UniValue request(UniValue::VOBJ);
    request.pushKV("method", method);
    request.pushKV("params", params);
    request.pushKV("id", id);
    return request;
}

bool ReadMainchainAuthCookie(std::string* out)
{
    const std::string default_name = g_args.GetChainName() == "zizovova1" ? ".cookie" : "regtest/.cookie";
    fs::path path = PathFromUtf8String(g_args.GetArg("-mainchainrpccookiefile", default_name));
    if (!path.is_absolute()) path = DefaultParentDataDir() / path;

    FILE* file = OpenFileUtf8(path, "rb");
    if (!file) return false;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) line.push_back(char(c));
    std::fclose(file);
    if (out) *out = std::move(line);
    return true;
}
