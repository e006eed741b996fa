// The least work that gives the recalculation's result (limit.cpp).
#pragma once

#include <string>

namespace bench {

// Computes the recalculation of the home directory home (its tables as
// they are) and writes the tables it gives into out: PLAYER, RBASE and, per
// area row N, N/PSTATS (.DBF and .MDX). The home is only read. threads > 1:
// the floor, its reads, listings and stats done first on that many threads.
bool LeastWork(const std::string& home, const std::string& out, unsigned threads = 1);

}  // namespace bench
