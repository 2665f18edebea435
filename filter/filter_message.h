// The plug-in's one output channel: each event is one line on the standard
// output, flushed at once so that it keeps its place among the host's own
// output whatever buffering the host has set up.
#pragma once

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void
filter_message(const char *format, ...);
