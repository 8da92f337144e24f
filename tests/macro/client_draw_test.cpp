#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "macro/client_draw.hpp"
#include "random/random.hpp"

namespace tarvo::testing {
namespace {

// The remainder without a division gives the index random_index gives, for uniforms from
// the stream, at the ends of (0, 1) and next to every boundary between two indices, with
// small and large economies (products beyond 32 bits take the division).
TEST(ClientDraw, SameIndexAsRandomIndex) {
  const int sizes[][2] = {{1, 1},     {3, 12},    {50, 200},   {7, 1},      {1, 977},
                          {500, 2000}, {46341, 46341}, {65536, 65537}, {100000, 100000}};
  Random r;
  r.seed = -11;
  for (const auto& s : sizes) {
    const int N1 = s[0], N2 = s[1];
    const ClientDraw draw(N1, N2);
    std::vector<double> us = {1.0 / 2147483647, 0.5, 1.0 - 1.2e-7, std::nextafter(1.0, 0.0)};
    for (int k = 0; k < 2000; k++) us.push_back(r.ran1());
    const double cells = static_cast<double>(N1) * N2;
    for (int k = 1; k < 40; k++) {
      const double b = std::floor(cells * k / 40) / cells;  // an index boundary
      us.push_back(b);
      us.push_back(std::nextafter(b, 0.0));
      us.push_back(std::nextafter(b, 1.0));
    }
    for (double u : us) ASSERT_EQ(draw(u), random_index(u, N1, N2, N2)) << N1 << " " << N2 << " " << u;
  }
}

}  // namespace
}  // namespace tarvo::testing
