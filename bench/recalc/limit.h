// The least work that gives the recalculation's result (limit.cpp).
#pragma once

#include <string>

namespace bench {

// Computes the recalculation of the home directory home (its tables as
// they are) and writes the tables it gives into out: PLAYER, RBASE and, per
// area row N, N/PSTATS (.DBF and .MDX). The home is only read.
bool LeastWork(const std::string& home, const std::string& out);

}  // namespace bench
