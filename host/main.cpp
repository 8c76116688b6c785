// The program's executable. It only prepares the process, finds the application library in the
// "data" folder beside itself, and runs the library's entry routine with the command-line
// arguments (without the program name) as UTF-8. Its exit code is the routine's.

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "windows/process_setup.h"
#else
#include <climits>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

using EntryRoutine = int (*)(int argc, const char* const* argv);
constexpr const char* kEntryName = "tikkaro_main";

int runEntry(EntryRoutine entry, const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return entry(static_cast<int>(arguments.size()), argv.data());
}

} // namespace

#ifdef _WIN32

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    host::attachConsole();
    host::ComApartment com;

    const std::wstring folder = host::executableFolder();
    // Full path: the library is never looked up on the search path or in the current folder.
    HMODULE library = LoadLibraryExW((folder + L"\\data\\app.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return 1;
    const auto entry = reinterpret_cast<EntryRoutine>(reinterpret_cast<void*>(GetProcAddress(library, kEntryName)));
    if (!entry)
        return 1;
    return runEntry(entry, host::utf8Arguments());
}

#else

int main(int argc, char** argv)
{
    // The library sits in data/ beside the real executable, wherever it was started from.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        std::fprintf(stderr, "tikkaro: cannot locate the executable\n");
        return 1;
    }
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.find_last_of('/'));

    const std::string libraryPath = folder + "/data/app.so";
    // Lazy binding: of the tens of thousands of functions the library and Qt import, start-up
    // calls few; resolving them all up front costs about 10 ms.
    void* library = dlopen(libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "tikkaro: %s\n", dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<EntryRoutine>(dlsym(library, kEntryName));
    if (!entry) {
        std::fprintf(stderr, "tikkaro: %s\n", dlerror());
        return 1;
    }
    // Arguments arrive as the locale's bytes; on every system this program supports that is UTF-8.
    return runEntry(entry, std::vector<std::string>(argv + 1, argv + argc));
}

#endif
