// The memory the system can still give this program, as a DOS program asked
// for the largest free block.
#pragma once

namespace pc {

// Bytes: MemAvailable of /proc/meminfo, bounded by what the address-space
// limit (RLIMIT_AS) still leaves this process; -1 when neither can be read.
long freeMemoryBytes();

}  // namespace pc
