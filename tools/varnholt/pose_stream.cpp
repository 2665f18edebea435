#include "pose_stream.h"

namespace tool {

float degrees_to_radians(float degrees)
{
    return (float)((double)degrees / 180.0f * 3.1416f);
}

float radians_to_degrees(float radians)
{
    return (float)((double)radians / 3.1416f * 180.0f);
}

}  // namespace tool
