/*
 * Gathers what the Windows entry point needs from the system before it loads the library: output
 * streams, COM, the program's folder and its arguments. The entry point attaches the console
 * first, then keeps the ComApartment alive while the library runs. A failed system call shows up
 * as a fallback value, not as an exception.
 */
#include "windows/process_setup.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace host {

namespace {

void reopenStandardStream(FILE* stream, int descriptor)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        // The console exists but the stream could not be pointed at it: fall back to the
        // descriptor the runtime already has.
        _dup2(_fileno(stream), descriptor);
    }
    // Unbuffered, so text appears at once and none is left behind if the process ends abruptly.
    setvbuf(stream, nullptr, _IONBF, 0);
}

std::string toUtf8(const wchar_t* text)
{
    const int length = static_cast<int>(wcslen(text));
    if (length == 0)
        return {};
    // The explicit length leaves the terminator out of the measured size. With
    // WC_ERR_INVALID_CHARS an unpaired surrogate makes the call fail instead of being replaced.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr, nullptr) != size)
        return {};
    return result;
}

} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        reopenStandardStream(stdout, 1);
        reopenStandardStream(stderr, 2);
        return;
    }
    if (IsDebuggerPresent() && AllocConsole()) {
        reopenStandardStream(stdout, 1);
        reopenStandardStream(stderr, 2);
        std::ios::sync_with_stdio();
    }
}

ComApartment::ComApartment()
{
    // S_FALSE, meaning COM was already initialized on this thread, counts as success and also
    // needs its matching CoUninitialize.
    initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment()
{
    if (initialized_)
        CoUninitialize();
}

std::wstring executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L".";
        // A full buffer means the path was cut off, so the loop doubles it (260, 520, ...) and
        // asks again.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

} // namespace host
