#pragma once
// The C-firm a rationed K-firm draws (random_index(u, N1, N2, N2)) with the remainder taken
// without a division instruction: for a dividend and a divisor that fit in 32 bits the
// remainder is the high word of (c * a mod 2^64) * d with c = 2^64 / d rounded up (exact for
// every such pair; Lemire, Kaser and Kurz 2019). Any other dividend takes the % of
// random_index. The same index in every case.
#include <cstdint>

#include "random/random.hpp"

namespace tarvo {

class ClientDraw {
 public:
  ClientDraw(int N1, int N2) : N1_(N1), N2_(N2) {
    fast_ = N2 >= 1;
    if (fast_) c_ = UINT64_MAX / static_cast<std::uint32_t>(N2) + 1;
  }
  int operator()(double u) const {
    const long v = static_cast<long>(u * N1_ * N2_);
    if (fast_ && static_cast<unsigned long>(v) <= UINT32_MAX) [[likely]] {
      const std::uint64_t low = c_ * static_cast<std::uint64_t>(v);
      const auto r = static_cast<std::uint64_t>(
          (static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(N2_)) >> 64);
      return static_cast<int>(r) + 1;
    }
    return random_index(u, N1_, N2_, N2_);
  }

 private:
  int N1_, N2_;
  bool fast_ = false;
  std::uint64_t c_ = 0;
};

}  // namespace tarvo
