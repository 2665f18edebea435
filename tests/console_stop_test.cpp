// How a console event stops a record tool on Windows: the first Ctrl-C ends
// the input that a read waits on (what arrived before it is kept, the output
// still writes), a further event removes the files made beside an output.
#include <gtest/gtest.h>

#if !defined(_WIN32)
TEST(ConsoleStop, NeedWindowsConsoleEvents) { GTEST_SKIP() << "console events are Windows's"; }
#else

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "file_system.h"
#include "test_support.h"

namespace {

TEST(ConsoleStop, FirstEndsTheWaitingInputNextRemovesTheFilesMade)
{
    const std::string target = testing_support::temp_path("console-stop.txt");
    std::filesystem::remove(target);
    std::string created;
    std::FILE *out = tool::create_beside(target, false, created);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(std::filesystem::exists(created));

    HANDLE read_end, write_end;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    std::FILE *in = _fdopen(_open_osfhandle((intptr_t)read_end, _O_RDONLY | _O_BINARY), "rb");
    ASSERT_NE(in, nullptr);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write_end, "1 2 3\n", 6, &written, nullptr));

    // The reader takes what arrived, then waits for more that never comes.
    long first = -2, second = -2;
    std::thread reader([&] {
        tool::stop_ends_input(in);
        char buffer[64];
        first = tool::read_some(in, buffer, sizeof buffer);
        second = tool::read_some(in, buffer, sizeof buffer);
    });
    Sleep(200);
    EXPECT_TRUE(tool::console_stop(CTRL_C_EVENT));
    reader.join();
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(tool::stop_signal(), SIGINT);
    // The output goes on: the cancel reached the read only.
    EXPECT_GT(std::fputs("written after the stop\n", out), -1);
    EXPECT_EQ(std::fflush(out), 0);
    EXPECT_TRUE(std::filesystem::exists(created));

    // A second Ctrl-C, as any other event, leaves the program to its end
    // without the file made beside the output.
    EXPECT_FALSE(tool::console_stop(CTRL_C_EVENT));
    std::fclose(out);
    EXPECT_FALSE(std::filesystem::exists(created));
    EXPECT_FALSE(std::filesystem::exists(target));
    std::fclose(in);
    CloseHandle(write_end);
}

TEST(ConsoleStop, FileMadeBesideIsPutInPlaceAndNoLongerRemoved)
{
    const std::string target = testing_support::temp_path("console-stop-kept.txt");
    std::string created;
    std::FILE *out = tool::create_beside(target, true, created);
    ASSERT_NE(out, nullptr);
    std::fputs("kept\n", out);
    std::fclose(out);
    ASSERT_TRUE(tool::replace_file(created, target));
    EXPECT_FALSE(tool::console_stop(CTRL_CLOSE_EVENT));
    EXPECT_EQ(testing_support::read_text(target), "kept\n");
    std::filesystem::remove(target);
}

}  // namespace

#endif
