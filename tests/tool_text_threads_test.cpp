// The record tools' text work on several threads writes what one thread
// writes: the same records, the same messages at the same place among them
// (standard output and error merged into one file), the same exit status,
// from a file and from a pipe, on a stream that holds every kind of line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_run.h"

namespace {

#if !defined(_WIN32)
using tool_run::quote;

// Records in the grid's volume in several spellings, with comments, blank
// lines, lines that are no records and one longer than the tools' limit,
// spread over more lines than a thread is given.
[[maybe_unused]] std::string mixed_stream()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(-5, 45), angle(-40, 40);
    std::string text;
    char line[256];
    for (int i = 0; i < 30000; ++i) {
        const unsigned kind = random() % 1000;
        if (i == 20050) {
            text += "10 20 30 1 2 3 " + std::string((1 << 20) + 5, 'y') + "\n";
        } else if (kind == 0) {
            text += "# a note\n";
        } else if (kind == 1) {
            text += "\t\r\n";
        } else if (kind == 2) {
            text += "10 20 30 1 2 x\n";
        } else if (kind == 3) {
            text += "10 20 30 1 2\n";
        } else {
            const char *format = kind % 3 == 0   ? "%.9g %.9g %.9g %.9g %.9g %.9g"
                                 : kind % 3 == 1 ? "%.4f\t%.4f %.4f %.3e %.3e %.3e 1 sensor"
                                                 : "  %.2f %.2f %.2f %.1f %.1f %.1f\r";
            std::snprintf(line, sizeof line, format, position(random), position(random), position(random),
                          angle(random), angle(random), angle(random));
            text += line;
            text += '\n';
        }
    }
    return text + "10 20 30 1 2 3 the last line, without a newline";
}

struct Merged {
    int status;
    std::string text;  // standard output and error as they came
};

// Runs the command with the input on standard input; with to_file the file
// written follows the merged streams.
[[maybe_unused]] Merged run_merged(const std::string &command, const std::string &input, bool from_pipe, const std::string &tag,
                                   const std::string &written = "")
{
    const std::string merged = testing_support::temp_path(tag + "-merged.txt");
    const std::string line = from_pipe ? "cat " + quote(input) + " | " + command + " > " + quote(merged) + " 2>&1"
                                       : command + " < " + quote(input) + " > " + quote(merged) + " 2>&1";
    const int status = tool_run::shell(line);
    return {status, testing_support::read_text(merged) + (written.empty() ? "" : testing_support::read_text(written))};
}

#endif

TEST(ToolTextThreads, WriteTheSameBytesAndMessagesAsOne)
{
#if defined(_WIN32)
    GTEST_SKIP() << "runs the tools through a POSIX shell";
#else
    const std::string input = testing_support::write_temp_file("text-threads-in.txt", mixed_stream());
    const std::string calib = tool_run::example("grid.calib");
    const std::string tool = quote(tool_run::program_path("varnholt"));
    const std::string host = quote(tool_run::program_path("filter-host"));
    const std::string plugin = quote(testing_support::plugin_path());
    const std::string written = testing_support::temp_path("text-threads-out.txt");
    struct Command {
        const char *name;
        std::string before, after;  // the words around --text-threads N
        bool to_file;               // the records go to `written`
    };
    std::vector<Command> commands = {
        {"correct itp", tool + " correct itp " + quote(calib) + " --weights 2 --units degrees --inside", "", false},
        {"correct fit quaternion",
         tool + " correct fit " + quote(calib) + " --order 3 --units degrees --output-format quaternion", "", false},
        // To standard output each record is written before the next is
        // corrected; to a file the text of a block is made together.
        {"filter-host", host, plugin + " ITP 2 " + quote(calib) + " DEGREES", false},
        {"filter-host to a file", host + " --output " + quote(written), plugin + " FIT 3 " + quote(calib) + " DEGREES",
         true},
    };
#if defined(VARNHOLT_HAS_SCT)
    commands.push_back(
        {"correct sct", tool + " correct sct " + quote(calib) + " --units degrees --output " + quote(written), "", true});
#endif
    for (const Command &c : commands) {
        for (bool from_pipe : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (from_pipe ? " from a pipe" : " from a file"));
            const std::string file = c.to_file ? written : "";
            const Merged one =
                run_merged(c.before + " --text-threads 1 " + c.after, input, from_pipe, "text-one", file);
            EXPECT_EQ(one.status, 3) << one.text.substr(0, 2000);
            ASSERT_GT(one.text.size(), 1500000u);
            EXPECT_NE(one.text.find("longer than 1048576 bytes"), std::string::npos);
            for (const char *threads : {"0", "3"}) {
                const Merged many = run_merged(c.before + " --text-threads " + threads + " " + c.after, input,
                                               from_pipe, "text-many", file);
                EXPECT_EQ(many.status, one.status) << "--text-threads " << threads;
                EXPECT_TRUE(many.text == one.text) << "--text-threads " << threads;
            }
        }
    }
#endif
}

}  // namespace
