// The GUI wallet benchmarks' node: the GUI tests' in-process regtest node
// (one per process: the benchmarks after the one that made it skip) with a
// descriptor wallet "bench" holding many small coins, its client model,
// wallet controller and wallet model, made on first use (with the offscreen
// QApplication) and shut down once the benchmark that made it is done (see
// whole_node.h).
#ifndef KORVANE_BENCH_GUI_BENCH_NODE_H
#define KORVANE_BENCH_GUI_BENCH_NODE_H

#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/wallet_node.h>

#include <memory>
#include <string>

struct GuiBenchNode {
    WalletRegtestNode node;
    std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<WalletController> controller;
    WalletModel* model{nullptr};
    std::string address_a;
    std::string address_b;
    //! The chain the node runs (see BenchNode).
    std::string network_id;
};

/** The node, started on the first call; null when a node (this one or
 *  another benchmark's) ran in this process before (a process runs one node
 *  once), or when the benchmark selected another chain since. */
GuiBenchNode* BenchNode();

#endif // KORVANE_BENCH_GUI_BENCH_NODE_H
