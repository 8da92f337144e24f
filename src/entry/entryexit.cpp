#include <algorithm>
#include <cmath>
#include <vector>

#include "capital/vintage_bounds.hpp"
#include "core/report.hpp"
#include "entry/steps.hpp"

namespace tarvo {

namespace {

constexpr double kNoOffer = 1000000;  // mark of a vintage and producer with nothing on offer

// Households' deposits are spread over the banks by their shares; when households cannot
// pay, every bank's part is emptied and the shares fall back to the banks' client
// capacities.
void empty_household_deposits(Model& m) {
  for (int b = 1; b <= m.NB; b++) {
    m.Deposits(1, b) -= m.Deposits_hb(1, b);
    m.Outflows(b) += m.Deposits_hb(1, b);
    m.Deposits_hb(1, b) = 0;
    m.DepositShare_h(b) = (m.NL_2(b) + m.NL_1(b)) / (m.p.N2 + m.p.N1);
  }
}

// Households pay `amount` from every bank by their deposit shares.
void pay_from_households(Model& m, double amount) {
  for (int b = 1; b <= m.NB; b++) {
    m.Deposits_hb(1, b) -= m.DepositShare_h(b) * amount;
    m.Deposits(1, b) -= m.DepositShare_h(b) * amount;
    m.Outflows(b) += m.DepositShare_h(b) * amount;
  }
}

// A random index in 1 .. M drawn from the model's stream.
int draw_index(Model& m, long M) { return random_index(m.rng.ran1(), m.p.N1, m.p.N2, M); }

// ---------------------------------------------------------------------------------------
// K-firms: every exiting K-firm is replaced by an entrant that copies the technology and
// price of a random survivor, gets a deposit from households (or its bank or the
// government) and courts `step` random C-firms.
void kfirm_entry(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  for (int i = 1; i <= N1; i++) {
    if (m.Deposits_1(1, i) < 0)
      throw ModelError{
          cat("\n\n ERROR: K-firm ", i, " has negative deposits in period ", m.t),
          cat("\n  K-firm ", i, " has negative deposits in period ", m.t)};
  }

  if (m.ns1 > 0) {
    m.mD1 = m.mD1 / m.ns1;
  } else {
    double deposits_prev = 0.0;
    for (int i = 1; i <= N1; i++) deposits_prev += m.Deposits_1(2, i);
    m.mD1 = deposits_prev / m.N1r;
  }

  double n_exit1 = 0.0;
  for (int i = 1; i <= N1; i++) n_exit1 += m.exiting_1(i);

  // Leaving K-firms lose their clients, who lose their supplier (the matrix row by row).
  std::vector<int> leaving;
  for (int i = 1; i <= N1; i++)
    if (m.exiting_1(i) == 1) leaving.push_back(i);
  if (!leaving.empty()) {
    thread_local std::vector<char> column;
    column.assign(static_cast<std::size_t>(m.Match.Ncols()), 0);
    for (int i : leaving) column[static_cast<std::size_t>(i - 1)] = 1;
    m.Match.zero_columns(column);
    for (int j = 1; j <= N2; j++) {
      // the supplier is one of the leaving firms when it is a whole number 1 .. N1 of a
      // firm marked for exit
      // (within 1 .. N1 the whole numbers are those that truncation keeps)
      const double f = m.fornit(j);
      if (f >= 1 && f <= N1 && static_cast<int>(f) == f &&
          m.exiting_1(static_cast<int>(f)) == 1)
        m.fornit(j) = 0;
    }
  }
  for (int i = 1; i <= N1; i++) {
    if (m.exiting_1(i) == 1) {
      m.A1p_en_dead += m.A1p_en(i);
      m.flag = 0;
      if (n_exit1 < m.N1r) {
        do {
          m.rni = draw_index(m, N1);
          if (m.exiting_1(m.rni) == 0) {
            m.ee1(i) = m.rni;
            m.flag = 1;
          }
        } while (m.flag != 1);
      } else {
        m.ee1(i) = i;  // nobody survives: the entrant copies the firm it replaces
      }
    } else {
      m.A1p_en_survive += m.A1p_en(i);
    }
  }
  m.A1p_en_survive = m.A1p_en_survive / (m.N1r - n_exit1);
  if (n_exit1 > 0)
    m.A1p_en_dead = m.A1p_en_dead / n_exit1;
  else
    m.A1p_en_dead = m.A1p_en_survive;

  for (int i = 1; i <= N1; i++) {
    if (m.exiting_1(i) != 1) continue;
    const int iii = static_cast<int>(m.ee1(i));
    m.f1(1, i) = m.f1(2, i) = 0;
    m.Ld1rd(i) = 0;

    m.A1(i) = m.A1(iii);
    m.shocks_labprod1(i) = m.shocks_labprod1(iii);
    m.shocks_eneff1(i) = m.shocks_eneff1(iii);
    m.p1(i) = m.p1(iii);
    m.A1p(i) = m.A1p(iii);
    m.A(m.t, i) = m.A1(iii);
    m.A1_ef(i) = m.A1_ef(iii);
    m.A1p_ef(i) = m.A1p_ef(iii);
    m.A1_en(i) = m.A1_en(iii);
    m.A1p_en(i) = m.A1p_en(iii);

    m.receivingBank = static_cast<int>(m.BankingSupplier_1(i));
    const int rb = m.receivingBank;

    m.multip_entry = m.p.w1inf + (m.p.w1sup - m.p.w1inf) * m.rng.ran1();
    if (m.Deposits_h(1) >= m.mD1 * m.multip_entry) {
      m.injection = m.mD1 * m.multip_entry;
      m.Deposits_h(1) -= m.injection;
      m.FirmTransfers += m.injection;
      m.FirmTransfers_1 += m.injection;
      m.Injection_1(i) = m.injection;
      pay_from_households(m, m.injection);
      m.Deposits_1(1, i) += m.injection;
      m.Deposits(1, rb) += m.injection;
      m.Inflows(rb) += m.injection;
    } else {
      report(m, cat("\n\n Households cannot finance K-firm entry in period ", m.t),
             cat("\n Households cannot finance K-firm entry in period ", m.t));
      m.injection2 = 0;
      if (m.Deposits_h(1) > 0) {
        // households give all they have
        m.injection2 = m.Deposits_h(1);
        m.Deposits_h(1) -= m.injection2;
        m.FirmTransfers += m.injection2;
        m.FirmTransfers_1 += m.injection2;
        m.Injection_1(i) = m.injection2;
      }
      empty_household_deposits(m);
      m.Deposits_1(1, i) += m.injection2;
      m.Deposits(1, rb) += m.injection2;
      m.Inflows(rb) += m.injection2;
      m.injection = m.mD1 * m.multip_entry - m.injection2;
      if (m.p.flag_entry == 1) {
        // the entrant's bank creates the rest as a loss
        m.LossEntry_b(rb) += m.injection;
        m.Injection_1(i) += m.injection;
        m.Deposits_1(1, i) += m.injection;
        m.Deposits(1, rb) += m.injection;
      } else {
        m.EntryCosts += m.injection;
        m.FirmTransfers_1 += m.injection;
        m.Injection_1(i) += m.injection;
        m.Deposits_1(1, i) += m.injection;
        m.Deposits(1, rb) += m.injection;
        m.Inflows(rb) += m.injection;
      }
    }

    m.S1(i) = m.p1(i) * m.step;

    m.stepbis = m.step;
    while (m.stepbis > 0) {
      m.rni = draw_index(m, N2);
      if (m.Match(m.rni, i) == 0) {
        m.Match(m.rni, i) = 1;
        m.stepbis -= 1;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Second-hand market: the machines of exiting C-firms are offered at age-marked prices;
// the market takes as many as the entrants will be given, cheapest to run first, and
// households pay for them (the banks that carry the leaving firms' bad debt recover the
// value). Returns the number of exiting C-firms.
double secondhand_market(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, t = m.t, t0 = m.t0;

  // The C-firms' rows straight from storage (0-based by firm, each sized N2).
  const double* exiting = m.exiting_2.Store();
  double E = 0.0;
  for (int k = 0; k < N2; k++) E += exiting[k];

  {
    const double* f2 = m.f2.Store();  // row 1
    const double* A2_en = m.A2_en.Store();
    double f2_exit = m.f2_exit, dead = m.A2_en_dead, survive = m.A2_en_survive;
    for (int k = 0; k < N2; k++) {
      if (exiting[k] == 1) {
        f2_exit += f2[k];
        dead += A2_en[k];
      } else {
        survive += A2_en[k];
      }
    }
    m.f2_exit = f2_exit;
    m.A2_en_dead = dead;
    m.A2_en_survive = survive;
  }
  m.A2_en_survive /= (m.N2r - E);
  if (E > 0)
    m.A2_en_dead /= E;
  else
    m.A2_en_dead = m.A2_en_survive;

  if (E > 0) {
    double demand = 0.0;
    for (int j = 1; j <= N2; j++) demand += m.D2(1, j);
    m.CurrentDemand = demand;
    if (m.f2_exit <= 0) m.f2_exit = E * m.p.f2_entry_min;
    m.n_mach_needed =
        std::max(E, std::ceil(m.CurrentDemand * m.f2_exit / m.p.dim_mach / m.p.u));
  }

  for (int j = 1; j <= N2; j++) {
    if (exiting[j - 1] != 1) continue;
    for (auto [tt, i, cell] : m.mach.cells(j, t0, t))
      if (cell.gtemp > 0) m.n_mach_exit += cell.gtemp;
  }

  {
    const double* deposits = m.Deposits_2.Store();  // row 1
    double mD2 = m.mD2, ns2 = m.ns2;
    for (int j = 1; j <= N2; j++) {
      if (exiting[j - 1] == 1) {
        for (auto [tt, i, cell] : m.mach.cells_down(j, t0, t))
          if (cell.gtemp > 0) m.C_secondhand(tt, i) = m.C(tt, i);
      } else {
        mD2 += deposits[j - 1];
        ns2 += 1;
      }
    }
    m.mD2 = mD2;
    m.ns2 = ns2;
  }

  m.n_mach_exit2 = std::min(m.n_mach_needed, m.n_mach_exit);
  if (m.n_mach_exit2 > 0) {
    // The cheapest open offer over all vintages and producers. Rows outside t0 .. t are
    // never offered here, so their minimum is taken once.
    double min_outside = kNoOffer * 2;
    bool any_outside = false;
    for (int tt = 1; tt <= m.p.T; tt++) {
      if (tt >= t0 && tt <= t) continue;
      for (int i = 1; i <= N1; i++) {
        const double c = m.C_secondhand(tt, i);
        if (!any_outside || c < min_outside) min_outside = c;
        any_outside = true;
      }
    }
    auto cheapest_offer = [&] {
      double best = min_outside;
      bool any = any_outside;
      for (int tt = t0; tt <= t; tt++)
        for (int i = 1; i <= N1; i++) {
          const double c = m.C_secondhand(tt, i);
          if (!any || c < best) best = c;
          any = true;
        }
      return best;
    };
    double min_offer = cheapest_offer();

    // One pass admits a cell only while it is the cheapest open offer, so it may take
    // fewer machines than needed: passes repeat in the same order until enough are taken
    // or a pass admits nothing. A cell is sold at most once, and each firm's bad debt
    // still to recover carries from pass to pass. Every pass meets a firm's cells in the
    // same order, so the k-th cell of exiting firm e is marked sold at first_cell[e] + k.
    std::vector<int> exiting;
    std::vector<std::size_t> first_cell{0};
    for (int j = 1; j <= N2; j++) {
      if (m.exiting_2(j) != 1) continue;
      exiting.push_back(j);
      std::size_t n = 0;
      for ([[maybe_unused]] auto cell : m.mach.cells_down(j, t0, t)) n++;
      first_cell.push_back(first_cell.back() + n);
    }
    std::vector<double> baddebt_left(exiting.size());
    for (std::size_t e = 0; e < exiting.size(); e++) baddebt_left[e] = m.baddebt_2(exiting[e]);
    std::vector<char> sold(first_cell.back(), 0);

    bool admitted = true;
    while (m.n_mach_exit2 > 0 && admitted) {
      admitted = false;
      for (std::size_t e = 0; e < exiting.size(); e++) {
        const int j = exiting[e];
        m.receivingBank = static_cast<int>(m.BankingSupplier_2(j));
        m.baddebt_2_temp = baddebt_left[e];
        std::size_t k = first_cell[e];
        for (auto [tt, i, cell] : m.mach.cells_down(j, t0, t)) {
          char& cell_sold = sold[k++];
          if (cell_sold || !(cell.gtemp > 0) || !(m.n_mach_exit2 > 0) ||
              !(m.C(tt, i) <= min_offer))
            continue;
          m.markdownCapital = std::max(0.0, 1 - cell.age / m.p.agemax);
          const double x = std::min(m.n_mach_exit2, cell.gtemp);
          SecondHandCell& offer = m.mach.secondhand(tt, i);
          offer.g_secondhand += x;
          offer.age_secondhand = cell.age;
          offer.g_secondhand_p = cell.g_price * m.markdownCapital;
          if (m.baddebt_2_temp > 0) {
            m.capitalRecovered(m.receivingBank) += offer.g_secondhand_p * x;
            m.baddebt_2_temp -= x * offer.g_secondhand_p;
          }
          m.n_mach_exit2 -= x;
          m.C_secondhand(tt, i) = kNoOffer;  // offer closed
          min_offer = cheapest_offer();
          cell_sold = 1;
          admitted = true;
        }
        baddebt_left[e] = m.baddebt_2_temp;
      }
    }
  }

  if (m.ns2 > 0)
    m.mD2 = m.mD2 / m.ns2;
  else
    throw ModelError{cat("\n\n ERROR: All C-firms are exiting in period ", t),
                     cat("\n All C-firms are exiting in period ", t)};

  for (int j = 1; j <= N2; j++) {
    if (exiting[j - 1] == 1 && m.fornit(j) > 0) {
      m.Match(j, static_cast<int>(m.fornit(j))) = 0;
      m.fornit(j) = 0;
    }
  }

  // Machines per entrant: one each, the rest by random weights, the remainder by draws.
  m.n_exit2 = E;
  m.n_mach_resid = std::min(m.n_mach_needed, m.n_mach_exit);
  if (m.n_exit2 > m.n_mach_resid)
    throw ModelError{cat("\n\n ERROR: Not enough second hand capital in period ", t),
                     cat("\n Not enough second hand capital in period ", t)};
  for (int j = 1; j <= N2; j++) {
    if (exiting[j - 1] != 1) continue;
    m.n_mach_entry(j) = 1;
    m.n_mach_resid -= 1;
    m.k_entry(j) = m.rng.ran1();
  }
  m.n_mach_resid2 = m.n_mach_resid;
  double k_sum = 0.0;
  for (int k = 0; k < N2; k++) k_sum += m.k_entry.Store()[k];
  for (int j = 1; j <= N2 && m.n_mach_resid > 0; j++) {
    if (m.exiting_2(j) != 1) continue;
    const double share = std::floor(m.n_mach_resid2 * m.k_entry(j) / k_sum);
    m.n_mach_entry(j) += share;
    m.n_mach_resid -= share;
  }
  if (m.n_mach_resid < 0 && m.n_mach_needed > m.n_mach_exit)
    throw ModelError{
        cat("\n\n ERROR: Remaining second hand machines are negative in period ", t),
        cat("\n Remaining second hand machines are negative ", t)};
  while (m.n_mach_resid > 0) {
    const int pick = draw_index(m, N2);
    if (m.exiting_2(pick) == 1) {
      m.n_mach_entry(pick) += 1;
      m.n_mach_resid -= 1;
    }
  }

  // Households pay for the capital taken; what they cannot pay is borne by the banks or
  // the government.
  double R = 0.0;
  for (int b = 1; b <= m.NB; b++) R += m.capitalRecovered(b);
  if (m.Deposits_h(1) >= R) {
    m.Deposits_h(1) -= R;
    m.FirmTransfers += R;
    m.FirmTransfers_2 += R;
    for (int b = 1; b <= m.NB; b++) {
      m.Deposits_hb(1, b) -= R * m.DepositShare_h(b);
      m.Deposits(1, b) -= R * m.DepositShare_h(b);
      if (m.capitalRecovered(b) >= R * m.DepositShare_h(b))
        m.Inflows(b) += m.capitalRecovered(b) - R * m.DepositShare_h(b);
      else
        m.Outflows(b) += R * m.DepositShare_h(b) - m.capitalRecovered(b);
    }
  } else if (m.Deposits_h(1) < 0) {
    throw ModelError{cat("\n\n ERROR: Household deposits are negative in period ", t),
                     cat("\n Household deposits are negative in period ", t)};
  } else {
    report(m, cat("\n\n Households cannot purchase second-hand capital in period ", t),
           cat("\n Households cannot purchase second-hand capital in period ", t));
    m.FirmTransfers += m.Deposits_h(1);
    m.FirmTransfers_2 += m.Deposits_h(1);
    for (int b = 1; b <= m.NB; b++) m.capitalRecovered2(b) = m.capitalRecovered(b);
    for (int b = 1; b <= m.NB; b++) {
      if (m.capitalRecovered2(b) >= m.Deposits_hb(1, b)) {
        // the bank's own household deposits cover its recovered capital in part
        m.capitalRecovered2(b) -= m.Deposits_hb(1, b);
        m.Deposits(1, b) -= m.Deposits_hb(1, b);
        m.Deposits_h(1) -= m.Deposits_hb(1, b);
        m.Deposits_hb(1, b) = 0;
      } else {
        m.Deposits(1, b) -= m.Deposits_hb(1, b);
        m.Deposits_hb(1, b) -= m.capitalRecovered2(b);
        m.Deposits_h(1) -= m.capitalRecovered2(b);
        m.capitalRecovered2(b) = 0;
        m.Outflows(b) += m.Deposits_hb(1, b);
        m.Deposits_hb(1, b) = 0;
      }
      m.DepositShare_h(b) = (m.NL_2(b) + m.NL_1(b)) / (m.p.N2 + m.p.N1);
    }
    // what households sent to other banks goes to the banks still owed, by their shares
    double owed = 0.0;
    for (int b = 1; b <= m.NB; b++) owed += m.capitalRecovered2(b);
    for (int b = 1; b <= m.NB; b++) m.capitalRecoveredShare(b) = m.capitalRecovered2(b) / owed;
    for (int b = 1; b <= m.NB; b++) {
      m.capitalRecovered2(b) -= m.Deposits_h(1) * m.capitalRecoveredShare(b);
      m.Inflows(b) += m.Deposits_h(1) * m.capitalRecoveredShare(b);
    }
    if (m.p.flag_entry == 1) {
      for (int b = 1; b <= m.NB; b++) m.LossEntry_b(b) += m.capitalRecovered2(b);
    } else {
      double unpaid = 0.0;
      for (int b = 1; b <= m.NB; b++) unpaid += m.capitalRecovered2(b);
      m.EntryCosts += unpaid;
      m.BankTransfer += unpaid;
      for (int b = 1; b <= m.NB; b++) m.Inflows(b) += m.capitalRecovered2(b);
    }
    m.Deposits_h(1) = 0;
  }
  return E;
}

// ---------------------------------------------------------------------------------------
// C-firms: every exiting C-firm is replaced by an entrant with a household-financed
// deposit, second-hand machines, a random supplier, the initial mark-up and a market share
// carved from the exiting firms' share.
void cfirm_entry(Model& m, double E) {
  const int N1 = m.p.N1, N2 = m.p.N2, t = m.t, t0 = m.t0;

  // technology of the open vintages, for the entrants' unit costs
  const VintageBounds bounds = E > 0 ? vintage_bounds(m) : VintageBounds{};

  // vintage and producer cells of the second-hand stock that still hold machines, counted
  // when the first entrant comes (nothing before changes the stock)
  long stock_cells = -1;
  auto count_stock_cells = [&] {
    stock_cells = 0;
    for (int tt = t0; tt <= t; tt++)
      for (int i = 1; i <= N1; i++)
        if (m.mach.secondhand(tt, i).g_secondhand > 0) stock_cells++;
  };

  const double* exiting = m.exiting_2.Store();  // sized N2
  for (int j = 1; j <= N2; j++) {
    if (exiting[j - 1] != 1) continue;
    if (stock_cells < 0) count_stock_cells();
    m.N(1, j) = m.N(2, j) = 0;
    m.Injection_2(j) = -m.Inventories(1, j);
    m.Inventories(1, j) = m.Inventories(2, j) = 0;
    m.receivingBank = static_cast<int>(m.BankingSupplier_2(j));
    const int rb = m.receivingBank;

    m.multip_entry = m.p.w2inf + (m.p.w2sup - m.p.w2inf) * m.rng.ran1();
    if (m.Deposits_h(1) >= m.mD2 * m.multip_entry) {
      m.injection = m.mD2 * m.multip_entry;
      m.Deposits_h(1) -= m.injection;
      m.FirmTransfers += m.injection;
      m.FirmTransfers_2 += m.injection;
      m.Injection_2(j) += m.injection;
      pay_from_households(m, m.injection);
      m.Deposits_2(1, j) = m.injection;
      m.Deposits(1, rb) += m.injection;
      m.Inflows(rb) += m.injection;
    } else {
      report(m, cat("\n\n Households cannot finance C-firm entry in period ", t),
             cat("\n Households cannot finance C-firm entry in period ", t));
      m.injection2 = 0;
      if (m.Deposits_h(1) > 0) {
        m.injection2 = m.Deposits_h(1);
        m.Deposits_h(1) -= m.injection2;
        m.FirmTransfers += m.injection2;
        m.FirmTransfers_2 += m.injection2;
        m.Injection_2(j) += m.injection2;
      }
      empty_household_deposits(m);
      m.Deposits_2(1, j) = m.injection2;
      m.Deposits(1, rb) += m.injection2;
      m.Inflows(rb) += m.injection2;
      m.injection = m.mD2 * m.multip_entry - m.injection2;
      if (m.p.flag_entry == 1) {
        m.LossEntry_b(rb) += m.injection;
        m.Injection_2(j) += m.injection;
        m.Deposits_2(1, j) += m.injection;
        m.Deposits(1, rb) += m.injection;
      } else {
        m.EntryCosts += m.injection;
        m.FirmTransfers_2 += m.injection;
        m.Injection_2(j) += m.injection;
        m.Deposits_2(1, j) += m.injection;
        m.Deposits(1, rb) += m.injection;
        m.Inflows(rb) += m.injection;
      }
    }

    // the old firm's capital is written off
    m.n_mach(j) = 0;
    m.K(j) = 0;
    m.Injection_2(j) -= m.deltaCapitalStock(1, j) + m.CapitalStock(1, j);
    m.CapitalStock(1, j) = 0;
    for (auto [tt, i, cell] : m.mach.cells(j, t0, t)) {
      cell.g = cell.gtemp = cell.g_c = cell.g_c2 = cell.g_c3 = 0;
      cell.age = 0;
    }

    // machines from the second-hand stock of randomly drawn producers
    m.n_mach_resid = m.n_mach_entry(j);
    while (m.n_mach_resid > 0) {
      if (stock_cells == 0)
        throw ModelError{cat("\n\n ERROR: Not enough second hand capital in period ", t),
                         cat("\n Not enough second hand capital in period ", t)};
      const int producer = draw_index(m, N1);
      for (int tt = t0; tt <= t; tt++) {
        SecondHandCell& offer = m.mach.secondhand(tt, producer);
        if (!(offer.g_secondhand > 0)) continue;
        // once the need is met y is 0, but age and price are still set
        const double y =
            offer.g_secondhand >= m.n_mach_resid ? m.n_mach_resid : offer.g_secondhand;
        MachineCell& cell = m.mach.at(tt, producer, j);
        cell.g += y;
        cell.gtemp += y;
        cell.g_c += y;
        cell.g_c2 += y;
        cell.g_c3 += y;
        cell.age = offer.age_secondhand;
        m.n_mach(j) += y;
        m.CapitalStock(1, j) += offer.g_secondhand_p * y;
        cell.g_price = offer.g_secondhand_p;
        m.K(j) += m.p.dim_mach * y;
        offer.g_secondhand -= y;
        m.n_mach_resid -= y;
        if (!(offer.g_secondhand > 0)) stock_cells--;
      }
    }
    m.Injection_2(j) += m.CapitalStock(1, j);

    const int supplier = draw_index(m, N1);
    m.fornit(j) = supplier;
    m.Match(j, supplier) = 1;
    m.EI(1, j) = 0;
    m.scrap_age(j) = 0;
    m.deltaCapitalStock(1, j) = 0;

    // unit cost of the machines taken, each term divided by the machine count in the sum;
    // the cells the entrant does not hold add zeros unless their terms are not finite
    const double keep_L = 1 - m.shocks_labprod2(j), keep_E = 1 - m.shocks_eneff2(j);
    double cost = 0.0;
    auto add = [&](int tt, int i, double g) {
      cost += g *
              (m.w(2) / (entry(m.A, tt, i) * keep_L) +
               m.c_en(2) / (entry(m.A_en, tt, i) * keep_E) +
               m.t_CO2 * entry(m.A_ef, tt, i) / (entry(m.A_en, tt, i) * keep_E)) /
              m.n_mach(j);
    };
    if (m.n_mach(j) != 0 && !std::isnan(m.n_mach(j)) &&
        empty_cells_add_nothing(bounds, m.w(2), m.c_en(2), m.t_CO2, keep_L, keep_E)) {
      for (auto [tt, i, cell] : m.mach.cells(j, t0, t)) add(tt, i, cell.g);
    } else {
      for (int i = 1; i <= N1; i++)
        for (int tt = t0; tt <= t; tt++) {
          const MachineCell* cell = m.mach.find(tt, i, j);
          add(tt, i, cell ? cell->g : 0.0);
        }
    }
    m.c2(j) = cost;

    m.mu2(1, j) = m.p.mi2;
    m.p2(j) = (1 + m.mu2(1, j)) * m.c2(j);
    m.p2_entry += m.p2(j);
    m.DebtService_2(1, j) = 0;
  }

  if (E > 0) {
    double demand = 0.0;
    for (int j = 1; j <= N2; j++) demand += m.D2(1, j);
    m.CurrentDemand = demand;
    if (m.f2_exit <= 0) m.f2_exit = E * m.p.f2_entry_min;
    m.p2_entry = m.p2_entry / E;
    for (int j = 1; j <= N2; j++)
      if (m.exiting_2(j) == 1) m.CompEntry(j) = -m.p2(j) / m.p2_entry;
    double comp_sum = 0.0;
    for (int j = 1; j <= N2; j++) comp_sum += m.CompEntry(j);
    m.CompEntry_m = comp_sum / E;
    for (int j = 1; j <= N2; j++)
      if (m.exiting_2(j) == 1)
        m.EntryShare(j) = std::max(
            m.p.f2_entry_min,
            (1 + m.p.chi * (m.CompEntry(j) - m.CompEntry_m) / m.CompEntry_m) / E);
    double share_sum = 0.0;
    for (int j = 1; j <= N2; j++) share_sum += m.EntryShare(j);
    for (int j = 1; j <= N2; j++) m.EntryShare(j) = m.EntryShare(j) / share_sum;
    for (int j = 1; j <= N2; j++) {
      if (m.exiting_2(j) != 1) continue;
      m.f2(1, j) = m.EntryShare(j) * m.f2_exit;
      m.f2(2, j) = m.f2(3, j) = m.f2(1, j);
      m.D2(1, j) = std::min(m.K(j), m.CurrentDemand * m.f2(1, j));
      m.l2(j) = 1 + m.f2(1, j) * m.CurrentDemand - m.D2(1, j);  // unfilled demand plus one
      m.De(j) = m.D2(1, j);
      m.S2(1, j) = m.p2(j) * m.D2(1, j);
      m.mol(j) = std::max(0.0, m.S2(1, j) - m.c2(j) * m.D2(1, j));
    }
  }

  // the three rows of shares straight from storage (3 x N2)
  const std::size_t f2_stride = static_cast<std::size_t>(m.f2.Ncols());
  for (int k = 1; k <= 3; k++) {
    const double* row = m.f2.Store() + static_cast<std::size_t>(k - 1) * f2_stride;
    double total = 0.0;
    for (int j = 0; j < N2; j++) total += row[j];
    m.ftot(k) = total;
  }
  for (int k = 1; k <= 3; k++) {
    double* row = m.f2.Store() + static_cast<std::size_t>(k - 1) * f2_stride;
    const double ftot = m.ftot(k);
    for (int j = 0; j < N2; j++) row[j] = row[j] / ftot;
  }

  // Each K-firm's sum over the C-firms in order.
  thread_local std::vector<double> sums;
  auto count_clients = [&] {
    sums.resize(static_cast<std::size_t>(m.Match.Ncols()));
    m.Match.column_sums(sums.data());
    for (int i = 1; i <= N1; i++) m.nclient(i) = sums[static_cast<std::size_t>(i - 1)];
  };
  count_clients();
  // K-firms left without clients court `step` random C-firms
  std::vector<int> courted;
  for (int i = 1; i <= N1; i++) {
    if (m.nclient(i) != 0) continue;
    courted.push_back(i);
    m.stepbis = m.step;
    while (m.stepbis > 0) {
      const int pick = draw_index(m, N2);
      if (m.Match(pick, i) == 0) {
        m.Match(pick, i) = 1;
        m.stepbis -= 1;
      }
    }
  }
  // courting writes only the courted firms' columns: the others' counts stand, the
  // courted ones are counted again, over the C-firms in order as before
  for (int i : courted) {
    double n = 0.0;
    for (int j = 1; j <= N2; j++) n += entry(m.Match, j, i);
    m.nclient(i) = n;
  }
}

}  // namespace

// Replaces every firm marked for exit by an entrant under the same index and bank:
// K-firms first, then the second-hand market for the machines of leaving C-firms, then
// the C-firm entrants.
void ENTRYEXIT(Model& m) {
  m.Sales1 = m.S1;
  std::copy(m.S2.Store(), m.S2.Store() + m.p.N2, m.Sales2.Store());  // row 1, N2 each
  kfirm_entry(m);
  const double E = secondhand_market(m);
  cfirm_entry(m, E);
}

}  // namespace tarvo
