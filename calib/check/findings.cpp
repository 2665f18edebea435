// The list of findings and its public functions.
#include <cstdio>
#include <new>
#include <utility>

#include "check/check.h"

// Collects what the checks report and hands it out by index through C functions. The checks append
// items with add, and use line_of and where to turn a zero-based entry into message text. A caller
// then reads the items with count and get until the list is released.
void VarnholtFindings::add(int code, int severity, long entry, long line, std::string message)
{
    items.push_back({code, severity, entry, line, std::move(message)});
}

long VarnholtFindings::line_of(long entry) const
{
    // An entry of -1, used for findings about the whole set, gives 0 here, which stands for no
    // known line.
    if (entry >= 0 && static_cast<std::size_t>(entry) < entry_lines.size()) return entry_lines[entry];
    return 0;
}

std::string VarnholtFindings::where(long entry) const
{
    const long line = line_of(entry);
    return " (entry " + std::to_string(entry + 1) + (line > 0 ? ", line " + std::to_string(line) : "") + ")";
}

namespace varnholt {

std::string check_number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace varnholt

extern "C" VarnholtFindings *varnholt_findings_new(void)
{
    return new (std::nothrow) VarnholtFindings();
}

extern "C" void varnholt_findings_release(VarnholtFindings *findings) { delete findings; }

extern "C" size_t varnholt_findings_count(const VarnholtFindings *findings)
{
    return findings ? findings->items.size() : 0;
}

extern "C" int varnholt_findings_get(const VarnholtFindings *findings, size_t index, VarnholtFinding *finding)
{
    if (!findings || !finding || index >= findings->items.size()) return 0;
    const VarnholtFindings::Item &item = findings->items[index];
    finding->code = item.code;
    finding->severity = item.severity;
    finding->entry = item.entry;
    finding->line = item.line;
    // The pointer refers into the stored item, so it is valid only until the list grows or is
    // released.
    finding->message = item.message.c_str();
    return 1;
}

extern "C" int varnholt_finding_falls_short(int code)
{
    switch (code) {
    case VARNHOLT_CHECK_NO_CELL:
    case VARNHOLT_CHECK_CELLS_UNUSED:
    case VARNHOLT_CHECK_FLAT_MOST:
    case VARNHOLT_CHECK_UNCORRECTED:
    case VARNHOLT_CHECK_SCT_FLAT:
    case VARNHOLT_CHECK_SCT_REPEATS:
        return 1;
    default:
        return 0;
    }
}
