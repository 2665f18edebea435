#include "filter_shortfall.h"

#include <cstdio>
#include <new>

namespace {

// Releases the list on every way out.
struct OwnedFindings {
    VarnholtFindings *list = varnholt_findings_new();
    ~OwnedFindings() { varnholt_findings_release(list); }
    OwnedFindings() = default;
    OwnedFindings(const OwnedFindings &) = delete;
    OwnedFindings &operator=(const OwnedFindings &) = delete;
};

// Whether every coefficient of the polynomial model is zero: it corrects no
// component at all.
bool fit_corrects_nothing(const FitModel &model)
{
    const double *components[6] = {model.Xcoef, model.Ycoef, model.Zcoef, model.AZcoef, model.ELcoef, model.RLcoef};
    for (const double *c : components)
        for (int t = 0; t < model.terms; ++t)
            if (c[t] != 0.0) return false;
    return true;
}

// The model's words for each way of falling short; the lower rank leads the
// line when the checks find more than one.
int rank_of(int code)
{
    switch (code) {
    case VARNHOLT_CHECK_NO_CELL:
    case VARNHOLT_CHECK_SCT_FLAT:
        return 0;
    case VARNHOLT_CHECK_FLAT_MOST:
        return 1;
    case VARNHOLT_CHECK_UNCORRECTED:
        return 2;
    default:
        return 3;
    }
}

// A finding of the file's text that explains a model built from less or
// other data than the file seems to hold.
bool explains_data(int code)
{
    return code == VARNHOLT_CHECK_FEWER_ENTRIES || code == VARNHOLT_CHECK_COUNT_WRITTEN ||
           code == VARNHOLT_CHECK_DATA_AFTER;
}

// The checks of the filter's model kind on the data it was built from.
int check_model(const CalibFilter *filter, const CalibData *data, VarnholtFindings *findings)
{
    if (filter->model) return varnholt_model_check(filter->model, data, findings);
    if (filter->fit_model) return varnholt_check_fit(data, filter->fit_model, filter->order_or_weights, findings);
    if (filter->itp_model) return varnholt_check_itp(data, filter->itp_model, findings);
    return 0;
}

}  // namespace

std::string filter_shortfall(const CalibFilter *filter, const CalibData *data, const char *path)
{
    try {
        {
            // The model alone first: for a good one nothing more is read.
            OwnedFindings model;
            if (!model.list || !check_model(filter, data, model.list)) return std::string();
            bool short_of = false;
            for (std::size_t i = 0; i < varnholt_findings_count(model.list); ++i) {
                VarnholtFinding f;
                varnholt_findings_get(model.list, i, &f);
                short_of = short_of || varnholt_finding_falls_short(f.code);
            }
            if (!short_of) return std::string();
        }
        OwnedFindings findings;
        if (!findings.list) return std::string();
        // The file's text first: the model's findings then name entries with
        // their lines.
        if (!varnholt_check_file(path, findings.list)) return std::string();
        const std::size_t from = varnholt_findings_count(findings.list);
        if (!check_model(filter, data, findings.list)) return std::string();

        VarnholtFinding lead{};
        bool found = false;
        for (std::size_t i = from; i < varnholt_findings_count(findings.list); ++i) {
            VarnholtFinding f;
            varnholt_findings_get(findings.list, i, &f);
            if (varnholt_finding_falls_short(f.code) && (!found || rank_of(f.code) < rank_of(lead.code))) {
                lead = f;
                found = true;
            }
        }
        if (!found) return std::string();
        const bool nothing = rank_of(lead.code) == 0 ||
                             (lead.code == VARNHOLT_CHECK_UNCORRECTED && fit_corrects_nothing(*filter->fit_model));
        std::string line = "WARNING: calibration filter ";
        line += nothing                                   ? "corrects nothing ("
                : lead.code == VARNHOLT_CHECK_FLAT_MOST   ? "corrects almost nothing ("
                : lead.code == VARNHOLT_CHECK_UNCORRECTED ? "leaves components uncorrected ("
                                                          : "corrects with part of its data (";
        line += lead.message;
        for (std::size_t i = 0; i < from; ++i) {
            VarnholtFinding f;
            varnholt_findings_get(findings.list, i, &f);
            if (!explains_data(f.code)) continue;
            // snprintf, not std::to_string: that would export a symbol of
            // the C++ library's (a unique static) from the plug-in.
            char where[48];
            std::snprintf(where, sizeof where, "; line %ld of the file: ", f.line);
            line += where;
            line += f.message;
            break;
        }
        return line + ")";
    } catch (const std::bad_alloc &) {
        return std::string();
    }
}

std::string filter_wild_angle(const CalibData *data, int units)
{
    try {
        OwnedFindings findings;
        if (!findings.list || !varnholt_check_data(data, units, findings.list)) return std::string();
        for (std::size_t i = 0; i < varnholt_findings_count(findings.list); ++i) {
            VarnholtFinding f;
            varnholt_findings_get(findings.list, i, &f);
            if (f.code == VARNHOLT_CHECK_ANGLE_BEYOND_TURN)
                return std::string("WARNING: calibration filter is built from a wild angle (") + f.message + ")";
        }
        return std::string();
    } catch (const std::bad_alloc &) {
        return std::string();
    }
}
