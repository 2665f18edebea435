// Names an option given where its command does not take it ("varnholt
// --units degrees info F", "varnholt correct --order 3 fit ...", "varnholt
// info --order 3 F"), which the parser would only call "required" or "not
// expected".
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace tool {

// The message for the first misplaced option of the command line, or an
// empty string when there is none (unknown options are left to the parser).
std::string misplaced_option(CLI::App &program, int argc, char **argv);

}  // namespace tool

namespace tool {

// When `word`, given where `command` ("correct") expects a model kind, names
// a model file: the command line that takes it ("varnholt correct itp FILE
// --weights 2 ..."); otherwise an empty string.
std::string model_file_hint(const std::string &command, const std::string &word);

}  // namespace tool
