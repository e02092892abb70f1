#include <cstdio>

int main(int argc, char *argv[])
{
    std::printf("QUAVEX %s\n", QUAVEX_VERSION);
    return 0;
}
