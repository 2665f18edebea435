/*
 * Looks through the command line for a long option that the command reached so far does not take,
 * and words a message naming the commands that do. It follows the command words through the
 * parser's own tree, which it only reads, so it can run before parsing. A second function answers
 * a model file given in place of a model kind with the command line that takes it.
 */
#include "misplaced_option.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "model_handle.h"
#include "tool.h"

namespace tool {
namespace {

// "correct fit": the command words of app below the program.
std::string command_name(const CLI::App *app)
{
    std::string name;
    // Climbing puts each parent's word in front: 'fit', then 'correct fit'. The program has no
    // parent and is left out, so for the program itself the result is empty.
    for (; app && app->get_parent(); app = app->get_parent())
        name = app->get_name() + (name.empty() ? "" : " " + name);
    return name;
}

// Every command, at any depth, that takes the option.
void commands_with(CLI::App *app, const std::string &option, std::vector<std::string> &found)
{
    for (CLI::App *sub : app->get_subcommands({})) {
        if (sub->get_option_no_throw(option))
            found.push_back("'" + command_name(sub) + "'");
        commands_with(sub, option, found);
    }
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (std::size_t n = 0; n < names.size(); ++n)
        text += (n == 0 ? "" : n + 1 == names.size() ? " and "
                                                     : ", ") +
                names[n];
    return text;
}

}  // namespace

std::string misplaced_option(CLI::App &program, int argc, char **argv)
{
    CLI::App *level = &program;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            break;
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            // '--units=degrees' is looked up as '--units'; without '=' find returns npos and
            // substr keeps the whole word.
            const std::string option = word.substr(0, word.find('='));
            if (option == "--help" || level->get_option_no_throw(option))
                continue;
            std::vector<std::string> owners;
            commands_with(level, option, owners);
            // Given too early: in 'correct --order 3 fit' the level is still correct, and a
            // command below it takes the option.
            if (level->get_require_subcommand_min() > 0 && !owners.empty()) {
                if (level == &program)
                    return option + " is an option of a command: give it after the command "
                                    "(varnholt COMMAND ... " +
                           option + " ...)";
                return option + " is an option of " + joined(owners) +
                       ": give it after the last command word";
            }
            // commands_with appends, so the list is emptied before the search is widened from this
            // level to the whole program.
            owners.clear();
            commands_with(&program, option, owners);
            if (!owners.empty())
                return (level == &program ? std::string("varnholt") : "'" + command_name(level) + "'") +
                       " takes no " + option + " (" + joined(owners) + " do" +
                       (owners.size() == 1 ? "es" : "") + ")";
            continue;  // unknown everywhere: the parser says so
        }
        // Once no further command word is required, the remaining plain words are arguments and
        // cannot change the level.
        if (level->get_require_subcommand_min() == 0 || word.empty() || word[0] == '-')
            continue;
        for (CLI::App *sub : level->get_subcommands({}))
            if (sub->get_name() == word) {
                level = sub;
                break;
            }
    }
    return "";
}

}  // namespace tool

std::string tool::model_file_hint(const std::string &command, const std::string &word)
{
    if (command != "correct" || !is_model_file(word)) return {};
    try {
        // Loading reveals the kind and its parameter, so the hint can be a full command such as
        // 'varnholt correct itp grid.vmodel --weights 2 ...'. A Failure becomes hint text, as the
        // caller is already reporting an error.
        const ModelHandle model = ModelHandle::load(word);
        std::string line = "varnholt correct ";
        switch (model.kind()) {
        case VARNHOLT_MODEL_ITP: line += "itp " + word + " --weights " + std::to_string(model.parameter()); break;
        case VARNHOLT_MODEL_FIT: line += "fit " + word + " --order " + std::to_string(model.parameter()); break;
        default: line += "sct " + word; break;
        }
        return "'" + word + "' is a model file of " + model.name() + "; name its kind first: " + line + " ...";
    } catch (const Failure &failure) {
        return "'" + word + "' is a model file, but it cannot be loaded: " + failure.what();
    }
}
