// The batch conversion built for AVX2, BMI2 and POPCNT; the reader calls it only where the
// processor has them.
#include "console/batch.hpp"

namespace console::batch {

#if defined(__x86_64__) && defined(INTSTATS_AVX2)
const char* convert_with_avx2(const char* place, const char* end, std::int32_t*& converted) {
  return avx2::convert(place, end, converted);
}
#endif

}  // namespace console::batch
