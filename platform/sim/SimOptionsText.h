// The simulated scanner's options as text, for a command line such as
// `vistrel --simulate model=third,mode=0,holder=out`.
//
//   model=first|second|third|other   mode=0|1|2   holder=in|out
//   film=negative|slide|bw           print=photo|card
//   node2   no-vendor-sets   auto-brightness   fps=N (1..60)   noise=N (0..32)
#pragma once

#include <string>

#include "SimScanner.h"

// Applies a comma-separated list of settings to `options`. False, with the offending item in
// `error`, when an item is unknown or its value is malformed; `options` is then unchanged.
bool ParseSimOptions(const std::string& text, SimOptions& options, std::string* error);
