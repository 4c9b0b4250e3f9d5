// The node interface's start-up and shutdown operations: installed into the
// interface layer (which sits below start-up) before a node interface is
// handed out.
#include <init/node_interface.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <init.h>
#include <node/context.h>
#include <node/interfaces.h>

#include <mutex>

// Connects the node interface to the real start-up sequence: MakeNodeInterface has
// InstallNodeStartup store a table of captureless lambdas, then creates the interface, which
// reaches initialisation, main start-up and shutdown through that table.
void InstallNodeStartup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        node::NodeStartupOps ops;
        ops.init_logging = [](ArgsManager& args) { InitNodeLogging(args); };
        ops.init_parameter_interaction = [](ArgsManager& args) { InitParameterInteraction(args); };
        ops.base_initialize = [](node::NodeContext& node) {
            ArgsManager& args = g_args;
            // The && chain stops at the first step that fails, so the data directory is locked
            // only after the parameter and sanity checks have passed.
            return InitBasicPlatformSetup(args) && AppInitParameterInteraction(args) && InitSanityChecks() &&
                   LockDataDirectoryForInit() && InitNodeInterfaces(node);
        };
        ops.app_init_main = [](node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info) {
            return AppInitMain(node, tip_info);
        };
        ops.app_shutdown = [](node::NodeContext& node) {
            // Interrupt comes first, so threads are told to stop before Shutdown waits for them.
            Interrupt(node);
            Shutdown(node);
        };
        node::SetNodeStartupOps(std::move(ops));
    });
}

std::unique_ptr<interfaces::Node> MakeNodeInterface(node::NodeContext& node)
{
    InstallNodeStartup();
    return node::CreateNodeInterface(&node);
}
