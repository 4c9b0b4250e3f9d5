/*
 * Default factories that hand out null, plus a working echo that the default makeEcho() does not
 * use.
 */
#include <interfaces/init.h>

namespace interfaces {

namespace {
class EchoImpl : public Echo
{
public:
    std::string echo(const std::string& echo) override { return echo; }
};
} // namespace

std::unique_ptr<Echo> MakeEcho() { return std::make_unique<EchoImpl>(); }

Init::~Init() = default;
std::unique_ptr<Node> Init::makeNode() { return nullptr; }
// InitNodeInterfaces() stores this null as the node's chain interface and still returns true.
std::unique_ptr<Chain> Init::makeChain() { return nullptr; }
std::unique_ptr<WalletLoader> Init::makeWalletLoader(Chain& chain) { return nullptr; }
std::unique_ptr<Echo> Init::makeEcho() { return nullptr; }
Ipc* Init::ipc() { return nullptr; }

} // namespace interfaces
