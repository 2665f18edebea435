/*
 * Prints each warning as it arrives, then either throws in strict mode or keeps its text, and
 * feeds the library's findings through that same path.
 */
#include "warning_list.h"

#include <utility>

#include "tool.h"

namespace tool {
namespace {

// Set once from the command line, before any command runs.
bool strict_mode = false;

}  // namespace

void Warnings::add(const std::string &text)
{
    warn(text);
    if (strict_mode) throw Failure("stopped at the warning above (--strict)");
    texts_.push_back(text);
}

void Warnings::add(const std::string &text, Finding finding)
{
    // Goes first because it may throw: a finding is kept only once its text has been printed and
    // stored.
    add(text);
    findings_.push_back(std::move(finding));
}

void set_strict(bool strict) { strict_mode = strict; }

void report_findings(const std::string &path, const VarnholtFindings &findings, std::size_t from,
                     Warnings &warnings)
{
    for (std::size_t i = from; i < findings.items.size(); ++i) {
        const VarnholtFindings::Item &item = findings.items[i];
        std::string text = path;
        if (item.line > 0) text.append(":").append(std::to_string(item.line));
        warnings.add(text.append(": ").append(item.message),
                     {path, item.line, item.entry, item.code, item.severity, item.message});
    }
}

}  // namespace tool
