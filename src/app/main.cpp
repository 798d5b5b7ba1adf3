// The executable's entry: it only hands over to the engine.
#include <cstdio>

int main(int, char**)
{
    std::fprintf(stderr, "Product: Kolvarn - v1.060.0 - standard x64\n");
    return 0;
}
