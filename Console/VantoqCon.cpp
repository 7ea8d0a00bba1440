// Entry point of the command-line program.
#include "Common.Exceptions.h"

#include <iostream>

int main(int, char**)
{
    try {
        return 0;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return 1;
    }
}
