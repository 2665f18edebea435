// Calibration data sets read from files with readcalibfile, released with
// deletecalibdata when the test is done with them; and the reference case.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "varnholt.h"

namespace testing_support {

// The count a ReadData holds until a read sets it, so that a test sees
// whether the reader wrote one.
inline constexpr int kUnreadCount = -4242;

class ReadData {
public:
    CalibData data{};
    int entries = 0;  // what the last read returned

    ReadData() { data.count = kUnreadCount; }
    ReadData(const std::string &path, int units) : ReadData() { read(path, units); }
    ~ReadData() { deletecalibdata(&data); }
    ReadData(ReadData &&other) noexcept;
    ReadData(const ReadData &) = delete;
    ReadData &operator=(const ReadData &) = delete;

    // readcalibfile's result, also kept in entries.
    int read(const std::string &path, int units);

    // The twelve arrays in the order of the CalibData members.
    std::array<float *, 12> columns() const;
    bool all_null() const;
    bool all_set() const;
};

// The reference case of tests/data/reference, angles in degrees: the
// calibration grid (58 entries) and the test set (60 entries).
ReadData reference_calibration();
ReadData reference_test_set();

// The measured poses the reference corrections are given for: x y z az el rl
// per row, angles in radians.
std::vector<std::vector<float>> reference_poses();

}  // namespace testing_support
