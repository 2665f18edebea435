/*
 * sindrel.h - the calibration filter plug-in Sindrel.
 *
 * A tracking host loads the plug-in, finds the three entry points below by
 * name and drives one filter per handle:
 *
 *   CalibFilter *f = calib_init(words, 4);  attach: builds a model
 *   calib_evaluate(f, &record);              for every sensor record
 *   calib_exit(f);                           detach
 *
 * The four words are the procedure ("FIT", "ITP" or "SCT"), the polynomial
 * order (2 to 7) or the weights type (1 to 3 for "ITP"; "SCT" takes 1 only,
 * other values are refused as an unsupported weights type), the calibration
 * data file and its angle units ("RADIANS" or "DEGREES"). "SCT" attaches the
 * scattered-data model; when it cannot be built (memory runs out) it is
 * refused as unable to initialize. A null handle means no filter is
 * attached. Every event is reported as one line on the standard output.
 *
 * The file word may also name a model file (written by varnholt_model_save
 * or 'varnholt build'; told apart by its first bytes, whatever its name).
 * Its model is attached as it was built, without reading any calibration
 * data; the units word is checked as always but converts nothing (a model
 * file holds its angles in radians). The procedure and the second word must
 * be those the file holds, else the filter is not attached:
 *   "WARNING: calibration filter is not attached (model file PATH holds
 *    ITP 2, not FIT 3\n"
 * and a model file that cannot be read or is damaged gives
 *   "WARNING: calibration filter is not attached (unable to read model
 *    file: PATH: REASON\n"
 * with the library's reason (varnholt_last_error).
 *
 * This header compiles as C (C89 or later) and as C++.
 */
#ifndef SINDREL_H
#define SINDREL_H

#include "varnholt.h"

#if defined(_WIN32)
#if defined(SINDREL_BUILD)
#define SINDREL_API __declspec(dllexport)
#else
#define SINDREL_API
#endif
#else
#define SINDREL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The handle of one attached filter. Exactly one of fit_model, itp_model
 * and sct_model is set. A grid or polynomial model built from a calibration
 * file is the plug-in's own record (built by itp_initialize or
 * fit_initialize, corrected by itp_evaluate_prepared, or itp_evaluate when
 * the index could not be made, or fit_evaluate) and model is null; a
 * scattered-data model, or a model read from a model file, is the record
 * inside model, to be read only. Everything belongs to the plug-in and is
 * released by calib_exit.
 */
typedef struct CalibFilter {
    FitModel *fit_model;  /* set for "FIT" */
    ItpModel *itp_model;  /* set for "ITP" */
    int order_or_weights; /* polynomial order (FIT) or weights type (ITP) */
    /* The cell index of the plug-in's own itp_model, or null. */
    ItpIndex *itp_index;
    /* The plug-in's own: the scattered-data model, set for "SCT". */
    SctModel *sct_model;
    /* The plug-in's own: the scattered-data model or the model file's. */
    VarnholtModel *model;
} CalibFilter;

/*
 * The leading part of the host's record for one sensor. The host's own record
 * may carry further fields after these six; the plug-in never touches them.
 */
typedef struct SensorRecord {
    float x, y, z;    /* position, tracker length unit, never converted */
    float az, el, rl; /* azimuth, elevation, roll in degrees */
} SensorRecord;

/*
 * Attaches a filter: checks the words, reads the calibration file, builds
 * the model and prints "Calibration filter is attached: ..." or one
 * "WARNING: calibration filter is not attached (..." line. Returns the new
 * handle, or null when no filter is attached. The words are only read.
 * A calibration file that is not a regular file (a FIFO, a device, a
 * folder) is refused unread ("calibration file is not a regular file: ...").
 * A null arguments (with a count of 4) or a null word is a missing word: the
 * check that reads it fails, its warning quotes the word as "(null)", and
 * null is returned. A missing order or weights type counts as 0.
 *
 * A model that falls short is attached all the same, and one more line
 * follows the attached line, saying what it does not correct and why:
 *   "WARNING: calibration filter corrects nothing (REASON)"
 *   "WARNING: calibration filter corrects almost nothing (REASON)"
 *   "WARNING: calibration filter leaves components uncorrected (REASON)"
 *   "WARNING: calibration filter corrects with part of its data (REASON)"
 * for, in this order of precedence: a grid model without a cell or a
 * scattered-data model whose points span less than three dimensions (and a
 * polynomial model none of whose coefficients is non-zero); more than half
 * of the grid cells without volume; polynomial components the solve
 * rejected; more than half of the grid points at no cell, or more than half
 * of the scattered points left out as repeats. REASON is the message of the
 * library's finding (varnholt_check_itp, _fit, _sct in varnholt.h), followed
 * by "; line N of the file: " and the finding of the file's text that
 * explains the data (fewer entries than declared, a count that is not a
 * plain integer, data after the declared entries) when there is one. A good
 * model prints no such line; the line never changes what is attached.
 * An entry with an angle beyond one turn, out of any tracker's range (the
 * library's VARNHOLT_CHECK_ANGLE_BEYOND_TURN of varnholt_check_data, with the
 * file's angle units), adds after these
 *   "WARNING: calibration filter is built from a wild angle (MESSAGE)"
 * with the finding's message; it too changes nothing of what is attached.
 */
SINDREL_API CalibFilter *calib_init(char **arguments, int argument_count);

/*
 * Corrects the six leading fields of *record in place (angles in degrees).
 * Does nothing when filter is null.
 */
SINDREL_API void calib_evaluate(CalibFilter *filter, SensorRecord *record);

/*
 * Destroys the handle with its model and prints "Calibration filter is
 * destroyed". Does nothing when filter is null.
 */
SINDREL_API void calib_exit(CalibFilter *filter);

#ifdef __cplusplus
}
#endif

#endif /* SINDREL_H */
