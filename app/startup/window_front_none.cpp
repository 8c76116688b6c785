// The program built without a window: headless only.

#include "startup/window_front.h"

std::unique_ptr<QCoreApplication> WindowFront::createApplication(int&, char**)
{
    return nullptr;
}

std::unique_ptr<WindowFront> WindowFront::create(bool)
{
    return nullptr;
}
