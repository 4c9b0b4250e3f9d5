// Entry point of korvane-qt, the graphical program: the node, the wallets
// and the window in one process. The translation hook for node texts is
// installed first, before any node code can ask for a translated text (a
// static initialiser elsewhere would run in no defined order), and every
// file this process creates is the owner's alone from the start.
#include <qt/korvane.h>
#include <util/translation.h>

#include <sys/stat.h>

int main(int argc, char* argv[])
{
    G_TRANSLATION_FUN = TranslateCoreText;
    ::umask(077);
    return GuiMain(argc, argv);
}
