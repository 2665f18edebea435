// Small helpers shared by the test programs: fixture paths, temporary files,
// text comparison of floats. The data sets, models, bit equality and the
// plug-in have headers of their own beside this one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "varnholt.h"

namespace testing_support {

// Path of a file in tests/data.
std::string data_path(const std::string &name);

// The built plug-in: build/lib/libsindrel.so, or Sindrel.dll beside the
// programs on Windows.
std::string plugin_path();

// Writes text to a new file in a per-process temporary folder; returns its path.
std::string write_temp_file(const std::string &name, const std::string &text);

// Path of a new, not yet existing file in the temporary folder.
std::string temp_path(const std::string &name);

// A new temporary file opened for update ("w+b") in the temporary folder, or
// null. Use it instead of std::tmpfile, which on Windows creates its file in
// the root folder of the drive (often not writable).
std::FILE *temp_stream();

// Whole file as text; empty when it cannot be read.
std::string read_text(const std::string &path);

// The file split into lines, without line ends.
std::vector<std::string> read_lines(const std::string &path);

// Rows of whitespace-separated floats, one row per non-empty line.
std::vector<std::vector<float>> read_rows(const std::string &path);

// A float printed with "%.9g", which identifies it to the bit.
std::string g9(float value);

}  // namespace testing_support
