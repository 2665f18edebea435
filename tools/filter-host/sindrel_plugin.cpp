/*
 * Loads the plug-in, looks up its three entry points and keeps the library open as long as the
 * object lives, so init, evaluate and exit must not be called after destruction. attach calls init
 * unchecked; ready() must hold first.
 */
#include "sindrel_plugin.h"

SindrelPlugin::SindrelPlugin(const std::string &path)
{
    library_ = open_plugin(path.c_str(), &load_failure_);
    if (!library_) return;
    void *const found[3] = {find_entry_point(library_, "calib_init"), find_entry_point(library_, "calib_evaluate"),
                            find_entry_point(library_, "calib_exit")};
    const char *const names[3] = {"calib_init", "calib_evaluate", "calib_exit"};
    for (int k = 0; k < 3; ++k) {
        if (!found[k]) missing_.push_back(names[k]);
    }
    init = reinterpret_cast<InitFn>(found[0]);
    evaluate = reinterpret_cast<EvaluateFn>(found[1]);
    exit = reinterpret_cast<ExitFn>(found[2]);
}

SindrelPlugin::~SindrelPlugin()
{
    if (library_) close_plugin(library_);
}

CalibFilter *SindrelPlugin::attach(std::vector<std::string> words) const
{
    // The pointers lead into attach's own copy of the words and end with it. The count passed on
    // leaves out the closing null.
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return init(argv.data(), static_cast<int>(words.size()));
}
