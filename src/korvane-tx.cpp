// Entry point of korvane-tx. Until its option table lands it answers only
// -version and -help.
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-version") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("Korvane korvane-tx version v0.1.0\n");
            return 0;
        }
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-?") == 0) {
            std::printf("Usage: korvane-tx [options]\n");
            return 0;
        }
    }
    std::fprintf(stderr, "korvane-tx: nothing to do yet (try -version)\n");
    return 1;
}
