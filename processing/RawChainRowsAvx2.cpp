#include "RawChainRows.h"

const RawChainRowKernels* Avx2RowKernels()
{
    return nullptr;
}
