// What filter-host needs of the system's library loader: open the plug-in,
// find an entry point by name, close it. Everything else in the host is the
// same on every system; tools/filter-host/CMakeLists.txt builds one of
// plugin_loader_posix.cpp (dlopen) and plugin_loader_windows.cpp (LoadLibrary).
#pragma once

#include <string>
#include <vector>

// The system's handle of a loaded plug-in.
struct PluginLibrary;

// A plug-in to name in the usage text, as it is called on this system.
extern const char kPluginExample[];

// Puts standard input and output into the mode the host reads and writes
// records in: lines end in '\n' on every system, and a '\r' before it is
// data like any other byte. Called first thing in main.
void prepare_standard_streams();

// Loads the plug-in at path with all its imports bound. On failure returns
// nullptr and stores in *message why, as the host shows it (after its name).
PluginLibrary *open_plugin(const char *path, std::string *message);

// The address of the exported function name, or nullptr when there is none.
void *find_entry_point(PluginLibrary *plugin, const char *name);

void close_plugin(PluginLibrary *plugin);

// The files of every library loaded in this process now (the plug-in and
// what it brought with it among them), as the loader found them.
std::vector<std::string> loaded_library_files();
