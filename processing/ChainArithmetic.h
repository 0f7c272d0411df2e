// The byte rules the chain's stages share, in one place for the reference stages and the
// row kernels alike.
#pragma once

#include "platform/WinTypes.h"

namespace chain_arithmetic {

inline int Clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The final conversions' rule: above 255 is 255, below 0 is 0, anything else truncated.
inline BYTE ToByte(double v)
{
    if (v > 255.0)
        return 255;
    if (v < 0.0)
        return 0;
    return static_cast<BYTE>(static_cast<int>(v));
}

}  // namespace chain_arithmetic
