// varnholt: the calibration tool over the library. Each command lives in a
// file of its own (command_*.cpp); this file sets up the parser and turns
// errors into the exit statuses 0 (success), 1 (failure) and 2 (usage).
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <vector>

#include "misplaced_option.h"
#include "text_file.h"
#include "tool.h"
#include "varnholt_version.h"
#include "warnings.h"

namespace tool {

void warn(const std::string &text)
{
    // Standard error keeps warnings out of results written to standard output.
    std::fprintf(stderr, "varnholt: warning: %s\n", text.c_str());
}

}  // namespace tool

namespace {

// Returns the exit status for what it can report itself and lets exceptions pass to main. The
// order matters: commands are registered first, the words of the command line are checked against
// them, then the parser runs, and only then the chosen command.
int run_program(int argc, char **argv)
{
    // Numbers are read and written with the decimal point, whatever the
    // user's locale says.
    std::setlocale(LC_ALL, "C");

    CLI::App program{
        "varnholt - calibration tool for six-degree-of-freedom trackers.\n"
        "Builds grid (ITP), polynomial (FIT) and scattered-data (SCT) correction models\n"
        "from a calibration file, corrects poses, writes accuracy reports, compares\n"
        "models and plots them.\n"
        "An output file takes the place of an earlier one only when the command\n"
        "succeeded; '-' is standard input or output.\n"
        "Exit status: 0 success, 1 failure, 2 usage error, 3 when correct copied\n"
        "lines that were no poses through (its output is complete), 130 or 143 when\n"
        "Ctrl-C or SIGTERM ended the input of correct (what was read is written),\n"
        "141 (quietly) when the reader of the output went away (a closed pipe).\n"
        "Warnings about the data (\"varnholt: warning: FILE: ...\") leave the status\n"
        "as it is; with --strict the first one stops the command with status 1.",
        "varnholt"};
    // The walk over the command words below reads this minimum too: a level that requires a
    // subcommand makes it look for another word.
    program.require_subcommand(1);
    program.set_version_flag("--version", "varnholt " VARNHOLT_VERSION_STRING,
                             "Print the version and exit");
    // Options begin with '-' on every system: on Windows the parser would also
    // take "/name" for an option and so mistake an absolute path for one.
    // Set before the commands are added, which inherit it.
    program.allow_windows_style_options(false);
    // The parser's own messages name the program, as ours do.
    program.failure_message([](const CLI::App *app, const CLI::Error &error) {
        return "varnholt: " + CLI::FailureMessage::simple(app, error);
    });
    program.footer(
        "Run 'varnholt COMMAND --help' for the options of a command. Examples:\n"
        "  varnholt info examples/grid.calib --units degrees\n"
        "  varnholt compare examples/grid.calib examples/test.calib --units degrees\n"
        "  varnholt report itp examples/grid.calib examples/test.calib --weights 2 --units degrees\n"
        "  varnholt plot fit examples/grid.calib examples/test.calib --order 3 --units degrees --output plot.svg\n"
        "  varnholt correct fit examples/grid.calib --order 3 --units degrees --input examples/records.txt\n"
        "  varnholt snap jittered.calib --units degrees --output grid.calib\n"
        "  varnholt build examples/grid.calib --model itp --weights 2 --units degrees --output grid.vmodel\n"
        "  varnholt export grid.vmodel --format json\n"
        "  varnholt import run.csv --units degrees --length-unit m --output-length-unit mm --output run.calib\n"
        "  varnholt pair optical.csv tracker.csv --tracker-angle-unit degrees --units degrees --output run.calib\n"
        "  varnholt register run.calib --units degrees --output registered.calib\n"
        "  varnholt generate --counts 7,7,7 --spacing 10 --origin -30,-30,10 --seed 1 --output grid.calib");

    // The --strict loop and the final dispatch both go through this list, so a command left out of
    // it would get neither the flag nor a run.
    std::vector<tool::Command> commands;
    tool::add_generate_command(program, commands);
    tool::add_info_command(program, commands);
    tool::add_correct_command(program, commands);
    tool::add_report_command(program, commands);
    tool::add_compare_command(program, commands);
    tool::add_plot_command(program, commands);
    tool::add_snap_command(program, commands);
    tool::add_build_command(program, commands);
    tool::add_export_command(program, commands);
#if defined(VARNHOLT_RECORDINGS)
    // Without VARNHOLT_RECORDINGS these commands are not registered, so the walk below answers
    // their words as unknown commands.
    tool::add_import_command(program, commands);
    tool::add_pair_command(program, commands);
    tool::add_register_command(program, commands);
#endif
    // One variable serves all the commands. The parser keeps a reference to it, so it must outlive
    // parse, and it has its final value only after that.
    bool strict = false;
    for (const tool::Command &command : commands)
        command.app->add_flag("--strict", strict,
                              "Treat a warning about the data as an error: stop at the first one with status 1");

    // Name a mistyped or missing command word, with the words expected; the
    // parser would only say that a command is required.
    const auto command_words = [](CLI::App *level) {
        std::string known;
        // The empty filter gives the registered subcommands; the overload without an argument
        // gives those already parsed, and nothing has been parsed yet.
        for (CLI::App *sub : level->get_subcommands({}))
            known += (known.empty() ? "" : ", ") + sub->get_name();
        return known;
    };
    // Follows the leading command words: for 'correct fit', level goes from the program to correct
    // to fit. The loop ends at a level that requires no further word.
    CLI::App *level = &program;
    int i = 1;
    for (; i < argc && level->get_require_subcommand_min() > 0; ++i) {
        const std::string word = argv[i];
        // The word after an option may be its value, so an option ends the walk and the rest is
        // left to the checks below. A leading '--help' gets to the parser this way.
        if (word.empty() || word[0] == '-')
            break;
        CLI::App *next = nullptr;
        for (CLI::App *sub : level->get_subcommands({}))
            if (sub->get_name() == word)
                next = sub;
        if (!next) {
            std::fprintf(stderr, "varnholt: unknown command '%s' (expected %s)\n", word.c_str(),
                         command_words(level).c_str());
            const std::string hint = tool::model_file_hint(level->get_name(), word);
            if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
            std::fprintf(stderr, "Run with --help for more information.\n");
            return tool::kExitUsage;
        }
        level = next;
    }
    // True only when the words ran out: a walk stopped by an option leaves i below argc, so
    // 'varnholt --help' is not taken for a missing command. Without arguments i and argc are both
    // 1.
    if (i == argc && level->get_require_subcommand_min() > 0) {
        const std::string known = command_words(level);
        if (level == &program)
            std::fprintf(stderr, "varnholt: a command is required (expected %s)\n", known.c_str());
        else
            std::fprintf(stderr, "varnholt: '%s' needs a command word (expected %s)\n",
                         level->get_name().c_str(), known.c_str());
        std::fprintf(stderr, "Run with --help for more information.\n");
        return tool::kExitUsage;
    }

    // Must come before parse, which would otherwise stop first with its own, less specific
    // message.
    const std::string misplaced = tool::misplaced_option(program, argc, argv);
    if (!misplaced.empty()) {
        std::fprintf(stderr, "varnholt: %s\nRun with --help for more information.\n",
                     misplaced.c_str());
        return tool::kExitUsage;
    }

    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // --help prints and succeeds; everything else is a usage error.
        const int status = program.exit(error);
        tool::finish_standard_output();
        return status == 0 ? tool::kExitOk : tool::kExitUsage;
    }

    // Set after parse, when the flag has its value, and before run, so that the command works
    // under it.
    tool::set_strict(strict);
    for (const tool::Command &command : commands)
        if (command.app->parsed()) {
            const int status = command.run();
            // Called while main's handlers are still in force, so an exception from here also
            // becomes an exit status.
            tool::finish_standard_output();
            return status;
        }
    return tool::kExitUsage;
}

}  // namespace

int main(int argc, char **argv)
{
    // Handlers are tried from top to bottom and the first match wins, so std::exception stands
    // last; placed above bad_alloc it would take that case too.
    try {
        return run_program(argc, argv);
    } catch (const tool::UsageError &error) {
        std::fprintf(stderr, "varnholt: %s\n", error.what());
        return tool::kExitUsage;
    } catch (const tool::BrokenPipe &) {
        // Prints nothing; the status alone reports the closed pipe.
        return tool::kBrokenPipeStatus;
    } catch (const tool::Failure &error) {
        std::fprintf(stderr, "varnholt: %s\n", error.what());
        return tool::kExitFailure;
    } catch (const std::bad_alloc &) {
        // A fixed text, because composing a message could need memory again.
        std::fprintf(stderr, "varnholt: out of memory\n");
        return tool::kExitFailure;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "varnholt: %s\n", error.what());
        return tool::kExitFailure;
    }
}
