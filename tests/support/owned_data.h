// A calibration data set made by a test: twelve named columns, and the
// CalibData record that points into them.
#pragma once

#include <array>
#include <vector>

#include "varnholt.h"

namespace testing_support {

// One entry as a file row has it: true pose, then measured pose (angles in
// radians).
struct Entry {
    float Xt, Yt, Zt, AZt, ELt, RLt;
    float Xm, Ym, Zm, AZm, ELm, RLm;
};

// The columns carry the names of the CalibData arrays. get() points the
// record's arrays into them and sets its count to the entries held; call it
// again after the columns change size. Copies and moves are independent data
// sets.
class OwnedData {
public:
    std::vector<float> Xt, Yt, Zt, Xm, Ym, Zm, AZt, ELt, RLt, AZm, ELm, RLm;

    OwnedData() = default;
    // n entries of zeros.
    explicit OwnedData(int n);
    explicit OwnedData(const std::vector<Entry> &entries);

    int size() const { return static_cast<int>(Xt.size()); }
    void add(const Entry &e);
    // An entry whose measured position is its true one, all angles zero.
    void add_point(float x, float y, float z);

    // The columns of one axis: 0 for X and az, 1 for Y and el, 2 for Z and rl.
    std::vector<float> &true_position(int axis) { return *std::array{&Xt, &Yt, &Zt}[axis]; }
    std::vector<float> &measured_position(int axis) { return *std::array{&Xm, &Ym, &Zm}[axis]; }
    std::vector<float> &true_angle(int axis) { return *std::array{&AZt, &ELt, &RLt}[axis]; }
    std::vector<float> &measured_angle(int axis) { return *std::array{&AZm, &ELm, &RLm}[axis]; }

    // Every column, in the order of the CalibData members (Xt Yt Zt Xm Ym Zm
    // AZt ELt RLt AZm ELm RLm), for what treats all columns alike.
    std::array<std::vector<float> *, 12> columns();

    CalibData *get();

private:
    CalibData data_{};
};

}  // namespace testing_support
