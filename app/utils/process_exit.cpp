#include "utils/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace process_exit {

void endProcess(int exitCode)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace process_exit
