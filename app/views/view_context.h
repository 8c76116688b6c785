#pragma once

#include "providers/app_state.h"

class Clock;
class MessageBar;
class PageHost;

// What every page and dialog is handed: the application state it reads and acts through, the
// window's page host to push full-window pages on, the window's message bar, and the clock that
// is the screens' "now". It is built once by MyApp and outlives every page.
struct ViewContext
{
    AppState state;
    PageHost& pages;
    MessageBar& messages;
    const Clock& clock;
};
