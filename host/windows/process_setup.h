#pragma once

// Windows preparation of the process before the application library runs.

#include <string>
#include <vector>

namespace host {

// Writes the library's console output to the console of the parent process when there is one
// (started from a terminal); under a debugger without parent console, a new console is opened.
// Otherwise the program has no console and its output goes nowhere.
void attachConsole();

// COM for this thread as a single-threaded apartment, for as long as the object lives.
class ComApartment
{
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialized_ = false;
};

// The folder of the running executable, without a trailing backslash.
std::wstring executableFolder();

// The command-line arguments without the program name, each converted from UTF-16 to UTF-8.
// An argument that cannot be converted becomes empty text.
std::vector<std::string> utf8Arguments();

} // namespace host
