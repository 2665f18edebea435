// The Sindrel plug-in as a host sees it: loaded with the system's loader
// (plugin_loader.h), its three entry points found by name. filter-host, the
// tests and the benchmarks all load it through this.
#pragma once

#include <string>
#include <vector>

#include "plugin_loader.h"
#include "sindrel.h"

class SindrelPlugin {
public:
    using InitFn = CalibFilter *(*)(char **, int);
    using EvaluateFn = void (*)(CalibFilter *, SensorRecord *);
    using ExitFn = void (*)(CalibFilter *);

    // Loads the plug-in at path and looks up calib_init, calib_evaluate and
    // calib_exit. The library stays loaded until destruction.
    explicit SindrelPlugin(const std::string &path);
    ~SindrelPlugin();
    SindrelPlugin(const SindrelPlugin &) = delete;
    SindrelPlugin &operator=(const SindrelPlugin &) = delete;

    // The library loaded and all three entry points found.
    bool ready() const { return library_ && missing_.empty(); }
    bool opened() const { return library_ != nullptr; }
    // Why the library did not load, as open_plugin says it.
    const std::string &load_failure() const { return load_failure_; }
    // The names of the entry points not found, in the order above.
    const std::vector<const char *> &missing() const { return missing_; }

    // The files of the libraries loaded with it (and before it), as the
    // loader found them.
    std::vector<std::string> loaded_files() const { return loaded_library_files(); }

    // calib_init with the words, handed over as a host's argv (null after
    // the last word).
    CalibFilter *attach(std::vector<std::string> words) const;

    InitFn init = nullptr;
    EvaluateFn evaluate = nullptr;
    ExitFn exit = nullptr;

private:
    PluginLibrary *library_ = nullptr;
    std::string load_failure_;
    std::vector<const char *> missing_;
};
