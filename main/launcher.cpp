// The file a user starts: it starts the program beside it with the memory
// settings that make its start-up faster, loading no library of its own.
#include "platform/heap_pages.h"

int main(int, char *argv[])
{
    return dj::platform::startWithHugePageHeap("quavex-bin", argv);
}
