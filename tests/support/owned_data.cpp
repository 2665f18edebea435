/*
 * Backs a CalibData record with twelve vectors: entries are appended across the columns, and get()
 * lends out pointers into them.
 */
#include "owned_data.h"

namespace testing_support {

OwnedData::OwnedData(int n)
{
    for (std::vector<float> *c : columns()) c->assign(n > 0 ? n : 0, 0.0f);
}

OwnedData::OwnedData(const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) add(e);
}

void OwnedData::add(const Entry &e)
{
    // Entry holds a whole true pose before the measured one, so the values are reordered here to
    // match columns(): Xm is fourth, not seventh.
    const float values[12] = {e.Xt, e.Yt, e.Zt, e.Xm, e.Ym, e.Zm, e.AZt, e.ELt, e.RLt, e.AZm, e.ELm, e.RLm};
    const auto all = columns();
    for (int k = 0; k < 12; ++k) all[k]->push_back(values[k]);
}

void OwnedData::add_point(float x, float y, float z) { add({x, y, z, 0, 0, 0, x, y, z, 0, 0, 0}); }

std::array<std::vector<float> *, 12> OwnedData::columns()
{
    return {&Xt, &Yt, &Zt, &Xm, &Ym, &Zm, &AZt, &ELt, &RLt, &AZm, &ELm, &RLm};
}

CalibData *OwnedData::get()
{
    float **fields[12] = {&data_.Xt, &data_.Yt, &data_.Zt, &data_.Xm, &data_.Ym, &data_.Zm,
                          &data_.AZt, &data_.ELt, &data_.RLt, &data_.AZm, &data_.ELm, &data_.RLm};
    const auto all = columns();
    for (int k = 0; k < 12; ++k) {
        // An empty set still gets arrays, as the reader gives it.
        if (all[k]->capacity() == 0) all[k]->reserve(1);
        *fields[k] = all[k]->data();
    }
    // Taken from Xt alone, so columns resized by hand must all keep its length.
    data_.count = size();
    return &data_;
}

}  // namespace testing_support
