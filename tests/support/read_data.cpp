/*
 * Loads calibration files through readcalibfile and lets tests check whether the record's twelve
 * arrays were filled or left null.
 */
#include "read_data.h"

#include "test_support.h"

namespace testing_support {

ReadData::ReadData(ReadData &&other) noexcept : data(other.data), entries(other.entries)
{
    // The new object has taken over the arrays; nulling the source's pointers keeps two objects
    // from holding the same columns.
    other.data = CalibData{};
    other.data.count = kUnreadCount;
}

int ReadData::read(const std::string &path, int units)
{
    entries = readcalibfile(path.c_str(), &data, units);
    return entries;
}

std::array<float *, 12> ReadData::columns() const
{
    return {data.Xt, data.Yt, data.Zt, data.Xm, data.Ym, data.Zm,
            data.AZt, data.ELt, data.RLt, data.AZm, data.ELm, data.RLm};
}

bool ReadData::all_null() const
{
    for (const float *c : columns()) {
        if (c) return false;
    }
    return true;
}

// Not the opposite of all_null(): with eleven arrays set and one null, both return false.
bool ReadData::all_set() const
{
    for (const float *c : columns()) {
        if (!c) return false;
    }
    return true;
}

ReadData reference_calibration() { return ReadData(data_path("reference/grid-deg.calib"), ANGLES_DEGREES); }

ReadData reference_test_set() { return ReadData(data_path("reference/grid-deg.test"), ANGLES_DEGREES); }

std::vector<std::vector<float>> reference_poses() { return read_rows(data_path("reference/poses-rad.txt")); }

}  // namespace testing_support
