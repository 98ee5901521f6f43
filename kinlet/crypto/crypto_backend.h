// Which accelerated routine, if any, an engine should use.  An engine asks
// once per object (when a hash is initialised) and keeps the answer; no
// answer means the portable code.  Every routine computes exactly what the
// portable code computes and reports success; a refusal would send the
// caller to the portable code as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinlet/crypto/cpu_features.h"

namespace Kinlet::Crypto {

// State: five (SHA-1) or eight (SHA-256) chaining words in machine order.
using TSha32CompressRoutine = bool (*)(uint32_t* State, const uint8_t* Data, size_t BlockCount);
// State: eight 64-bit chaining words; 128-byte blocks.
using TSha64CompressRoutine = bool (*)(uint64_t* State, const uint8_t* Data, size_t BlockCount);

// The backend's own copy of the process flags.
const TCpuFeatures& BackendFeatures();

TSha32CompressRoutine SelectSha1Compression(const TCpuFeatures& Features);
TSha32CompressRoutine SelectSha256Compression(const TCpuFeatures& Features);
TSha64CompressRoutine SelectSha512Compression(const TCpuFeatures& Features);

inline TSha32CompressRoutine SelectSha1Compression() { return SelectSha1Compression(BackendFeatures()); }
inline TSha32CompressRoutine SelectSha256Compression() { return SelectSha256Compression(BackendFeatures()); }
inline TSha64CompressRoutine SelectSha512Compression() { return SelectSha512Compression(BackendFeatures()); }

}  // namespace Kinlet::Crypto
