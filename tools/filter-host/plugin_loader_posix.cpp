// The plug-in loader on POSIX systems: dlopen with every import bound at load
// time, so that a plug-in whose library lacks a function is refused at once.
#include "plugin_loader.h"

#include <dlfcn.h>
#include <link.h>

const char kPluginExample[] = "build/lib/libsindrel.so";

// Text and binary mode are the same here.
void prepare_standard_streams() {}

PluginLibrary *open_plugin(const char *path, std::string *message)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) *message = std::string("cannot load plug-in: ") + dlerror();
    return static_cast<PluginLibrary *>(handle);
}

void *find_entry_point(PluginLibrary *plugin, const char *name)
{
    return dlsym(plugin, name);
}

void close_plugin(PluginLibrary *plugin) { dlclose(plugin); }

std::vector<std::string> loaded_library_files()
{
    std::vector<std::string> files;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &files);
    return files;
}
