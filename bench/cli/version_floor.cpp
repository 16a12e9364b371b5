// The floor of `tessaly-cli --version`: a program that prints a version line and nothing more,
// loading the same shared libraries with the same link options (the CMake target forces each
// one in, used or not).
#include <cstdio>

int main()
{
    std::fputs("tessaly-cli 0\n", stdout);
    return 0;
}
