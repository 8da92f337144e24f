// Cutting receipts back to the budget keeps the partial sums of sales up to the last firm
// cut; the literal step adds all sales afresh whenever one has changed. Same cuts, same
// totals, same stop when nothing can be cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "consumption/steps.hpp"
#include "core/report.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

double literal_sum(const Model& m) {
  double s = 0.0;
  for (int j = 1; j <= m.p.N2; j++) s += m.S2(1, j);
  return s;
}

void literal_correct_overspending(Model& m) {
  m.Consumption = literal_sum(m);
  while (m.Consumption > m.Cons) {
    bool any_cut = false;
    double total = literal_sum(m);
    bool total_stale = false;
    for (int j = 1; j <= m.p.N2; j++) {
      if (total_stale) {
        total = literal_sum(m);
        total_stale = false;
      }
      const double share = m.S2(1, j) / total;
      if (m.S2(1, j) > (m.Consumption - m.Cons) * share) {
        const double before = m.S2(1, j);
        m.S2(1, j) -= share * (m.Consumption - m.Cons);
        if (m.S2(1, j) != before) {
          any_cut = true;
          total_stale = true;
        }
      }
    }
    m.Consumption = literal_sum(m);
    if (!any_cut)
      throw ModelError(
          cat("\n\n ERROR: Consumption exceeds the budget and cannot be reduced in period ", m.t),
          cat("\n Consumption exceeds the budget and cannot be reduced in period ", m.t));
  }
}

using testing::same_bits;

template <class Step>
std::string error_of(Step step) {
  try {
    step();
  } catch (const ModelError& e) {
    return e.file_text;
  }
  return "";
}

TEST(OverspendingLiteral, SameCutsAsAddingEverySaleAfresh) {
  testing::TempDir dir;
  rapidjson::Document d = testing::small_document(5);
  testing::set_int(d, "params", "N2", 60);
  std::unique_ptr<Model> base = testing::sized_model(d, dir.path());
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cut = 0, stopped = 0;
  for (int round = 0; round < 300; round++) {
    Model m = *base;
    m.t = 7;
    const double scale = round % 5 == 4 ? 1e16 : std::pow(10.0, round % 4);
    for (int j = 1; j <= m.p.N2; j++)
      m.S2(1, j) = gen() % 7 == 0 ? 0.0 : scale * (1 + unit(gen));  // some firms sold nothing
    const double sum = literal_sum(m);
    // a budget just below the receipts (sometimes not below them at all)
    m.Cons = sum * (1 - std::pow(10.0, -6.0 - static_cast<double>(gen() % 10))) -
             (round % 5 == 4 ? 1.0 : 0.0);
    if (round % 11 == 0) m.Cons = sum;
    if (round % 13 == 5) m.Cons = -1;  // no share of the excess is below a sale
    Model literal = m;
    const std::string e = error_of([&] { correct_overspending(m); });
    const std::string e_literal = error_of([&] { literal_correct_overspending(literal); });
    const std::string what = "round " + std::to_string(round);
    EXPECT_EQ(e, e_literal) << what;
    EXPECT_TRUE(same_bits(m.Consumption, literal.Consumption)) << what;
    for (int j = 1; j <= m.p.N2; j++)
      EXPECT_TRUE(same_bits(m.S2(1, j), literal.S2(1, j))) << what << " firm " << j;
    cut += e.empty() && m.Consumption != sum;
    stopped += !e.empty();
  }
  EXPECT_GT(cut, 100);
  EXPECT_GT(stopped, 10);
}

// Repeated sales (ties), zeros of both signs, sales that dwarf the others and the odd NaN
// or infinity: the partial sums that stop being added again once they come out as before
// still give the literal cuts, totals and errors.
TEST(OverspendingLiteral, SameCutsWithTiesZerosAndNonFiniteSales) {
  testing::TempDir dir;
  rapidjson::Document d = testing::small_document(5);
  testing::set_int(d, "params", "N2", 40);
  std::unique_ptr<Model> base = testing::sized_model(d, dir.path());
  std::mt19937 gen(17);
  const double values[] = {0.0, -0.0, 1.0, 1.0, 3.0, 0.1, 0.1, 1e-300, 1e15, 2.5e15, 7.0};
  int cut = 0, stopped = 0;
  for (int round = 0; round < 400; round++) {
    Model m = *base;
    m.t = 3;
    for (int j = 1; j <= m.p.N2; j++) m.S2(1, j) = values[gen() % std::size(values)];
    if (round % 9 == 1) m.S2(1, 1 + static_cast<int>(gen() % 40)) = std::nan("");
    if (round % 9 == 2) m.S2(1, 1 + static_cast<int>(gen() % 40)) = INFINITY;
    const double sum = literal_sum(m);
    m.Cons = sum * (1 - std::pow(10.0, -3.0 - static_cast<double>(gen() % 14)));
    if (round % 7 == 3) m.Cons = std::nextafter(sum, 0.0);
    Model literal = m;
    const std::string e = error_of([&] { correct_overspending(m); });
    const std::string e_literal = error_of([&] { literal_correct_overspending(literal); });
    const std::string what = "round " + std::to_string(round);
    EXPECT_EQ(e, e_literal) << what;
    EXPECT_TRUE(same_bits(m.Consumption, literal.Consumption)) << what;
    for (int j = 1; j <= m.p.N2; j++)
      EXPECT_TRUE(same_bits(m.S2(1, j), literal.S2(1, j))) << what << " firm " << j;
    cut += e.empty() && !same_bits(m.Consumption, sum);
    stopped += !e.empty();
  }
  EXPECT_GT(cut, 100);
  EXPECT_GT(stopped, 5);
}

}  // namespace
}  // namespace tarvo
