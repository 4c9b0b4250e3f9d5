// The graphical program's init object: the node, chain, wallet-loader and
// echo interfaces over the one node context it holds. No inter-process
// interface.
#ifndef KORVANE_INIT_GUI_INIT_H
#define KORVANE_INIT_GUI_INIT_H

#include <interfaces/init.h>

#include <memory>

namespace interfaces {
/** The owned init object of korvane-qt (argc and argv are not used). */
std::unique_ptr<Init> MakeGuiInit(int argc, char* argv[]);
} // namespace interfaces

#endif // KORVANE_INIT_GUI_INIT_H
