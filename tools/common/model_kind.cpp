/*
 * Joins two tables on the kind code: the tools' own entries, with command words and message texts,
 * and the library's descriptions, with names and parameter words. The tools' table is filtered
 * once down to the kinds the library has available, and lookups of an entry go through that
 * filtered list. The two naming functions need both sides, so they throw Failure for a kind that
 * either one lacks.
 */
#include "model_kind.h"

#include "model/model_kind.h"
#include "tool_failure.h"
#include "varnholt.h"

namespace tool {
namespace {

// Each row is initialized by position, so a field added to or moved in ModelKindEntry must be
// matched in every row. The order of the rows is the order model_kinds() keeps.
std::vector<ModelKindEntry> all_entries()
{
    return {
        {VARNHOLT_MODEL_ITP, "itp", "grid", "--weights", 0, {1, 2, 3}, false, "the grid", "the true positions form no complete grid cell (a cube of eight grid points); a grid model cannot be "
                                                                                          "built (see 'varnholt info')",
         "no grid cell",
         nullptr},
        {VARNHOLT_MODEL_FIT, "fit", "polynomial", "--order", 0, {2, 3, 4, 5, 6, 7}, true, nullptr, nullptr, "", "polynomial order"},
        {VARNHOLT_MODEL_SCT, "sct", "scattered-data", nullptr, 1, {1}, true, "the hull", nullptr, "corrects nothing (points in less than three dimensions)", nullptr},
    };
}

const varnholt::ModelKind &library_kind(int code)
{
    const varnholt::ModelKind *kind = varnholt::model_kind(code);
    if (!kind) throw Failure("unknown model kind " + std::to_string(code));
    return *kind;
}

}  // namespace

const std::vector<ModelKindEntry> &model_kinds()
{
    // Built on the first call and kept for the whole run, so references to its entries stay valid.
    static const std::vector<ModelKindEntry> kinds = [] {
        std::vector<ModelKindEntry> made;
        for (const ModelKindEntry &entry : all_entries()) {
            const varnholt::ModelKind *kind = varnholt::model_kind(entry.code);
            if (kind && kind->available) made.push_back(entry);
        }
        return made;
    }();
    return kinds;
}

const ModelKindEntry &model_kind_entry(int code)
{
    for (const ModelKindEntry &entry : model_kinds())
        if (entry.code == code) return entry;
    const char *name = varnholt_model_kind_name(code);
    // A kind the library can name but that is not in the list is reported as absent from this
    // build; a code without a name is reported as unknown.
    throw Failure(name ? std::string("this build has no ") + name + " models"
                       : "unknown model kind " + std::to_string(code));
}

bool takes_resolution(int code)
{
    // An unknown code gives false here instead of throwing, unlike library_kind().
    const varnholt::ModelKind *kind = varnholt::model_kind(code);
    return kind && kind->resolution;
}

std::string configuration_name(int code, int parameter)
{
    const varnholt::ModelKind &kind = library_kind(code);
    // A null option means the parameter is fixed, so its number would tell the reader nothing and
    // is left out.
    if (!model_kind_entry(code).option) return kind.name;
    const char *word = kind.parameter_word ? kind.parameter_word(parameter) : nullptr;
    return std::string(kind.name) + " " + kind.parameter_name + " " + std::to_string(parameter) +
           (word ? std::string(" (") + word + ")" : std::string());
}

std::string page_name(int code, int parameter)
{
    const varnholt::ModelKind &kind = library_kind(code);
    const ModelKindEntry &entry = model_kind_entry(code);
    if (!entry.option) return std::string(kind.name) + ", " + kind.title;
    // The library's word wins and the number is dropped; without a word, order 3 of "fit" takes
    // the entry's page_parameter and ends in "polynomial order 3".
    if (const char *word = kind.parameter_word ? kind.parameter_word(parameter) : nullptr)
        return std::string(kind.name) + ", " + word + " " + kind.parameter_name;
    return std::string(kind.name) + ", " + (entry.page_parameter ? entry.page_parameter : kind.parameter_name) + " " +
           std::to_string(parameter);
}

}  // namespace tool
