#include <algorithm>
#include <cmath>
#include <string>

#include "core/report.hpp"
#include "finance/steps.hpp"

namespace tarvo {

namespace {

// Whole sets of capacities are redrawn until they add up exactly; bounds that cannot
// produce the sum would otherwise keep the loop going for ever.
constexpr long max_capacity_attempts = 1000000;

// Draws the capacities of all banks into `NL` until they add up to `n_firms`.
// `firms` and `bounds` name the firms and the bounds in the message.
void draw_capacities(Model& m, RowVector& NL, int n_firms, double lower, double upper,
                     const char* firms, const std::string& bounds, const char* n_name) {
  const int nb = static_cast<int>(m.NB);
  NL = 0.0;
  double sum_NL = 0;
  long attempts = 0;
  while (static_cast<double>(n_firms) != sum_NL) {
    if (attempts == max_capacity_attempts) {
      const std::string what =
          cat("bank capacities for ", firms, " drawn between ", bounds, " cannot add up to ",
              n_name, " = ", n_firms, " over NB = ", m.NB, " banks (no exact sum in ",
              max_capacity_attempts, " attempts)");
      throw ModelError{cat("\n\n ERROR: ", what), cat("\n ", what)};
    }
    attempts++;
    sum_NL = 0;
    for (int b = 1; b <= nb; b++) {
      m.pareto_rv = bpareto(m.rng, m.p.pareto_a, lower, upper);
      NL(b) = m.pareto_rv;
      sum_NL += m.pareto_rv;
    }
  }
}

}  // namespace

// Bank sizes: C-firm and K-firm client capacities from a bounded Pareto distribution, so
// that a few banks are large; the K-firm bounds are the C-firm ones scaled by N1 / N2,
// the lower one capped at 0.9 so that every K-firm capacity is at least 1.
void ALLOCATEBANKCUSTOMERS(Model& m) {
  draw_capacities(m, m.NL_2, m.p.N2, m.p.pareto_k, m.p.pareto_p, "C-firms",
                  cat("pareto_k = ", m.p.pareto_k, " and pareto_p = ", m.p.pareto_p), "N2");
  const double lower = std::min(m.N1r * m.p.pareto_k / m.N2r, 0.9);
  const double upper = std::ceil(m.N1r * m.p.pareto_p / m.N2r);
  draw_capacities(m, m.NL_1, m.p.N1, lower, upper, "K-firms",
                  cat(lower, " and ", upper, " (pareto_k and pareto_p scaled by N1/N2)"), "N1");
}

}  // namespace tarvo
