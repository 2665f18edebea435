// The plug-in loader on Windows: LoadLibrary and GetProcAddress.
//   - The plug-in is loaded with LOAD_WITH_ALTERED_SEARCH_PATH, so the
//     Varnholt.dll it imports is looked for beside it first (as $ORIGIN does
//     for the Linux plug-in). The altered order takes effect only for a full
//     path, hence GetFullPathName first.
//   - Standard input and output (and the files, opened "rb"/"wb") are used in
//     binary mode: lines end in '\n' as on the other systems and a "\r\n"
//     input line keeps its '\r' in what follows the six numbers, as there.
//     The plug-in prints through the same C runtime's stdout, so its lines
//     are written alike.
#include "plugin_loader.h"

#include <windows.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstdio>

const char kPluginExample[] = "Sindrel.dll";

namespace {

// "error N, what the system says about N".
std::string system_message(DWORD code)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = text ? text : "";
    if (text) LocalFree(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ", " + message);
}

}  // namespace

void prepare_standard_streams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

PluginLibrary *open_plugin(const char *path, std::string *message)
{
    char full[MAX_PATH];
    const DWORD full_length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    const char *load_path = full_length > 0 && full_length < MAX_PATH ? full : path;
    HMODULE handle = LoadLibraryExA(load_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        const DWORD code = GetLastError();  // before anything else can change it
        *message = std::string("cannot load plug-in ") + path + ": " + system_message(code);
    }
    return reinterpret_cast<PluginLibrary *>(handle);
}

void *find_entry_point(PluginLibrary *plugin, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(plugin), name));
}

void close_plugin(PluginLibrary *plugin) { FreeLibrary(reinterpret_cast<HMODULE>(plugin)); }

std::vector<std::string> loaded_library_files()
{
    std::vector<std::string> files;
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return files;
    for (DWORD k = 0; k < needed / sizeof(HMODULE) && k < 1024; ++k) {
        char name[MAX_PATH];
        const DWORD length = GetModuleFileNameA(modules[k], name, MAX_PATH);
        if (length > 0 && length < MAX_PATH) files.push_back(name);
    }
    return files;
}
