#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "capital/steps.hpp"
#include "finance/steps.hpp"
#include "output/files.hpp"
#include "state/steps.hpp"

namespace tarvo {

// The initial machines, all of vintage 1, from the other K-firms in turn: one cursor runs
// over the K-firms for all C-firms together and skips the firm's own supplier; each machine
// takes one uniform, which sets the age of the cell it joins (the last one drawn for a cell
// stands).
//
// A firm's draws are made first, counting the machines and keeping the last uniform per
// K-firm; the cells are then written in K-firm order, each once. The machine count, the
// supplier and the prices do not change while the firm is served. A cell not held before
// starts at 0, and adding 1 to a whole number below 2^53 is exact, so k machines give k
// in each count; a cell held before takes its k additions of 1 one by one, as placed.
void place_initial_machines(Model& m) {
  const Params& p = m.p;
  const int N1 = p.N1, N2 = p.N2;
  const long age_span = static_cast<long>(1 + p.agemax);
  const double age_scale = 1 + p.agemax;
  auto age_of = [&](double u) {
    // the remainder of a whole age already below the span is the age itself
    const long drawn = static_cast<long>(u * age_scale);
    return static_cast<double>((drawn >= 0 && drawn < age_span ? drawn : drawn % age_span) + 1);
  };
  int supplier_cursor = 0;
  std::vector<long long> placed(static_cast<std::size_t>(N1) + 1);
  std::vector<double> last_u(static_cast<std::size_t>(N1) + 1);
  const double* p1 = m.p1.Store() - 1;  // 1-based
  for (int j = 1; j <= N2; j++) {
    m.n_mach(j) = m.K(j) / p.dim_mach;
    double n_mach = m.n_mach(j);
    if (!(n_mach > 0)) continue;
    const double own = m.fornit(j);
    std::fill(placed.begin(), placed.end(), 0);
    auto place = [&](double u) {
      last_u[static_cast<std::size_t>(supplier_cursor)] = u;
      placed[static_cast<std::size_t>(supplier_cursor)]++;
    };
    if (n_mach < 9007199254740992.0) {
      // Counting down by 1 from below 2^53 is exact while 1 or more is left: the machines
      // are ceil(n_mach), and the count ends at what the last one leaves, less 1.
      const double whole = std::ceil(n_mach);
      m.rng.ran1_each(static_cast<long>(whole), [&](double u) {
        do {
          supplier_cursor = supplier_cursor + 1;
          if (supplier_cursor > N1) supplier_cursor = 1;
        } while (supplier_cursor == own);
        place(u);
      });
      n_mach = (n_mach - (whole - 1)) - 1;
    } else {
      while (n_mach > 0) {
        supplier_cursor = supplier_cursor + 1;
        if (supplier_cursor > N1) supplier_cursor = 1;
        if (supplier_cursor == own) continue;
        place(m.rng.ran1());
        n_mach -= 1;
      }
    }
    // the loop ends on a draw, made for the firm under the cursor
    m.age0 = age_of(last_u[static_cast<std::size_t>(supplier_cursor)]);
    m.n_mach(j) = n_mach;
    for (int i = 1; i <= N1; i++) {
      const long long k = placed[static_cast<std::size_t>(i)];
      if (k == 0) continue;
      const MachineCell* held = m.mach.find(1, i, j);
      MachineCell cell = held ? *held : MachineCell{};
      if (!held && k <= (1LL << 53)) {
        const double n = static_cast<double>(k);
        cell.g = cell.gtemp = cell.g_c = cell.g_c2 = cell.g_c3 = n;
      } else {
        for (long long r = 0; r < k; r++) {
          cell.g += 1;
          cell.gtemp += 1;
          cell.g_c += 1;
          cell.g_c2 += 1;
          cell.g_c3 += 1;
        }
      }
      cell.g_price = p1[i];
      cell.age = static_cast<int>(age_of(last_u[static_cast<std::size_t>(i)]));
      m.mach.at(1, i, j) = cell;
    }
  }
}

// The starting economy: every firm matched to a bank, prices and productivities at their
// initial values, balance sheets that close, machines of random ages, and one round of
// technical change whose result K-firms offer in period 1.
void INITIALIZE(Model& m, int Exseed) {
  const Params& p = m.p;
  const int N1 = p.N1, N2 = p.N2;
  const int nb = static_cast<int>(m.NB);

  // 1. random stream and sizes
  m.rng.seed = Exseed;
  m.tolerance = 1e-06;
  m.N1r = N1;
  m.N2r = N2;

  // 2. files; bank capacities (the first draws of the run)
  INTFILE(m);
  ALLOCATEBANKCUSTOMERS(m);

  // 3. no firm has a bank yet
  m.BankingSupplier_2 = 0.0;
  m.BankMatch_2 = 0.0;
  m.NbClient_2 = 0.0;
  m.BankingSupplier_1 = 0.0;
  m.BankMatch_1 = 0.0;
  m.NbClient_1 = 0.0;
  m.NB_long = static_cast<long>(m.NB);

  // 4. firm deposits and loans
  m.Deposits_1 = p.W10;
  m.Deposits_2 = p.W20;
  m.Loans_2 = p.L0;
  m.Deposits = 0.0;
  m.Loans_b = 0.0;

  // 5. C-firms to banks: draw banks until one has room; capacities add up to N2
  for (int j = 1; j <= N2; j++) {
    while (m.BankingSupplier_2(j) == 0) {
      const double u = m.rng.ran1();
      m.rni = random_index(u, N1, N2, m.NB_long);
      if (m.NL_2(m.rni) > m.NbClient_2(m.rni)) {
        m.BankMatch_2(j, m.rni) = 1;
        m.BankingSupplier_2(j) = m.rni;
        m.NbClient_2(m.rni) += 1;
        m.Deposits(1, m.rni) += m.Deposits_2(1, j);
        m.Deposits(2, m.rni) += m.Deposits_2(2, j);
        m.Loans_b(1, m.rni) += m.Loans_2(1, j);
        m.Loans_b(2, m.rni) += m.Loans_2(2, j);
      } else {
        m.BankMatch_2(j, m.rni) = 0;
      }
    }
  }
  // 6. K-firms to banks (they hold no loans)
  for (int i = 1; i <= N1; i++) {
    while (m.BankingSupplier_1(i) == 0) {
      const double u = m.rng.ran1();
      m.rni = random_index(u, N1, N2, m.NB_long);
      if (m.NL_1(m.rni) > m.NbClient_1(m.rni)) {
        m.BankMatch_1(i, m.rni) = 1;
        m.BankingSupplier_1(i) = m.rni;
        m.NbClient_1(m.rni) += 1;
        m.Deposits(1, m.rni) += m.Deposits_1(1, i);
        m.Deposits(2, m.rni) += m.Deposits_1(2, i);
      } else {
        m.BankMatch_1(i, m.rni) = 0;
      }
    }
  }

  // 7. prices
  m.p2 = (1 + p.mi2) * (p.w0 / p.A0 + p.mi_en0 / p.A0_en);
  m.p1 = (1 + p.mi1) * (p.w0 / (p.a * p.A0 * p.pm) + p.mi_en0 / p.A0_en);
  // 8. mean productivity
  m.Am(2) = (N2 * p.A0 + N1 * p.A0 * p.a * p.pm) / (N1 + N2);
  // 9. households and energy sector
  m.Deposits_h = p.D_h0;
  m.Deposits_e = p.D_e0;

  // 10. banks: household and energy deposits spread by client shares; reserves close
  // the balance sheet at the bank's initial net worth
  for (int b = 1; b <= nb; b++) {
    for (int row = 1; row <= 2; row++) {
      m.fB(row, b) = (m.NbClient_1(b) + m.NbClient_2(b)) / (N1 + N2);
      m.GB_b(row, b) = m.Loans_b(row, b) * p.varphi;
      m.Deposits(row, b) += (m.Deposits_e(row) + m.Deposits_h(row)) * m.fB(row, b);
      m.Deposits_hb(row, b) += m.Deposits_h(row) * m.fB(row, b);
      m.Deposits_eb(row, b) += m.Deposits_e(row) * m.fB(row, b);
    }
    m.DepositShare_e(b) = m.Deposits_eb(1, b) / m.Deposits_e(1);
    m.DepositShare_h(b) = m.Deposits_hb(1, b) / m.Deposits_h(1);
    for (int row = 1; row <= 2; row++) {
      m.Reserves_b(row, b) =
          p.NW_b0 * m.fB(row, b) + m.Deposits(row, b) - m.GB_b(row, b) - m.Loans_b(row, b);
      m.NW_b(row, b) = m.GB_b(row, b) + m.Reserves_b(row, b) + m.Loans_b(row, b) -
                       m.Deposits(row, b) - m.Advances_b(row, b);
    }
  }

  // 11. the central bank holds the bonds that close all deposits and bank net worth
  for (int row = 1; row <= 2; row++) {
    double sum_GB_b = 0, sum_Loans_b = 0;
    for (int b = 1; b <= nb; b++) sum_GB_b += m.GB_b(row, b);
    for (int b = 1; b <= nb; b++) sum_Loans_b += m.Loans_b(row, b);
    m.GB_cb(row) = N1 * p.W10 + p.NW_b0 + N2 * p.W20 + p.D_h0 + m.Deposits_e(row) - sum_GB_b -
                   sum_Loans_b;
    m.GB(row) = m.GB_cb(row) + sum_GB_b;
  }

  // 12. no debt service or advances yet; the reserves are the central bank's bonds
  m.DebtService_2 = 0.0;
  m.Advances_b = 0.0;
  m.Advances = 0.0;
  m.Reserves = m.GB_cb;

  // 13. the initial machines valued at the initial machine price
  m.CapitalStock =
      (1 + p.mi1) * (p.w0 / (p.a * p.A0 * p.pm) + p.mi_en0 / p.A0_en) * p.K0 / p.dim_mach;
  m.deltaCapitalStock = 0.0;
  m.CapitalStock_e = 0.0;

  // 14. net worths
  m.NW_h = m.Deposits_h;
  m.NW_1 = m.Deposits_1;
  for (int row = 1; row <= 2; row++) {
    m.NW_gov(row) = -m.GB(row);
    m.NW_cb(row) = m.GB_cb(row) - m.Reserves(row);
  }
  m.NW_e = m.Deposits_e;

  // 15. rates: quarterly from the annual base rate; a target below 0.02 is quarterly
  m.r = std::pow(1 + p.r_base, 0.25) - 1;
  m.d_cpi_target_a = p.d_cpi_target < 0.02 ? std::pow(1 + p.d_cpi_target, 4) - 1
                                           : p.d_cpi_target;
  m.r_depo = m.r * (1 - p.bankmarkdown);
  m.r_cbreserves = m.r * (1 - p.centralbankmarkdown);
  m.r_bonds = m.r * (1 - p.bondsmarkdown);

  // 16.
  m.ProfitCB(2) = 0;
  m.w = p.w0;
  m.A1 = p.A0;
  m.A1p = p.pm * p.A0;
  m.A2 = p.A0;
  m.LDentot = 0;
  m.Wages_en = 0;
  m.d_Am = p.d_Am_init;
  m.dw2 = 1;
  m.pass_1 = 1.0;
  m.pass_2 = 1.0;
  m.exp_quota_0 = p.exp_quota;
  m.uu1_en_g = 0;
  m.uu2_en_g = 0;
  if (p.flag_tax_CO2 > 0) m.t_CO2_en = p.t_CO2_en_0;

  // 17. energy and environmental technology
  m.A1_en = p.A0_en;
  m.A1p_en = p.A0_en;
  m.A2_en = p.A0_en;
  m.A_en = p.A0_en;
  m.A1_ef = p.A0_ef;
  m.A1p_ef = p.A0_ef;
  m.A2_ef = p.A0_ef;
  m.A_ef = p.A0_ef;
  m.A_de = p.A_de0;
  m.EM_de = p.EM0;
  m.pf = p.pf0;
  m.mi_en = p.mi_en0;
  m.G_de = 0.0;
  m.G_ge = 0.0;
  m.CF_ge(1) = p.CF_ge0;
  m.c_en(2) = p.mi_en0;

  // 18. climate: the starting state with or without non-CO2 forcing
  if (p.flag_nonCO2_force == 0) {
    m.Cat(1) = p.Catinit0;
    m.biom(1) = p.biominit0;
    m.hum(1) = p.huminit0;
    m.Tmixed(1) = p.Tmixedinit0;
    for (int k = 1; k <= p.ndep; k++) {
      m.Con(1, k) = p.Coninit0(k);
      m.Hon(1, k) = p.Honinit0(k);
      m.Ton(1, k) = p.Toninit0(k);
    }
  } else {
    m.Cat(1) = p.Catinit1;
    m.biom(1) = p.biominit1;
    m.hum(1) = p.huminit1;
    m.Tmixed(1) = p.Tmixedinit1;
    for (int k = 1; k <= p.ndep; k++) {
      m.Con(1, k) = p.Coninit1(k);
      m.Hon(1, k) = p.Honinit1(k);
      m.Ton(1, k) = p.Toninit1(k);
    }
  }
  if (p.flag_cum_emissions == 1) m.Tmixed(1) = p.T_0_cumemiss;
  m.Cum_emissions = p.Cum_emissions_0;
  m.Emiss_yearly_calib = p.Emiss_yearly_0;
  m.g_rate_em_y = 0;
  m.Emiss_TOT = 0.0;
  m.Emiss_yearly = 0.0;

  // 19. price history at the initial C-firm price
  for (int k = 2; k <= 5; k++) m.cpi(k) = (1 + p.mi2) * (p.w0 / p.A0 + p.mi_en0 / p.A0_en);

  // 20. machines, costs, shares
  m.A = p.A0;
  m.C = p.mi_en0 / p.A0_en + p.w0 / p.A0;
  m.c2 = p.mi_en0 / p.A0_en + p.w0 / p.A0;
  m.c1 = p.w0 / (p.a * p.A0 * p.pm) + p.mi_en0 / p.A0_en;
  m.Em2 = 1.0;
  m.l2 = 1.0;
  m.K = p.K0;
  m.LS = p.LS0;
  m.E2 = 1.0;
  m.f1 = 1 / m.N1r;
  m.f2 = 1 / m.N2r;
  m.t0 = 1;
  m.Fragility = 0.0;

  // 21. banks
  for (int b = 1; b <= nb; b++) {
    m.Bank_active(b) = 1;
    m.bankmarkup(b) = p.bankmarkup_init;
    m.r_deb(b) = (1 + m.bankmarkup(b)) * m.r;
  }

  // 22. replacement investment of one vintage
  m.EI = 0.0;
  m.I = ROUND(p.K0 / (1 + p.agemax) / p.dim_mach) * p.dim_mach;
  m.mu2 = p.mi2;
  m.Td.element(0) = 0;

  // 23. suppliers: K-firm i serves the block (i - 1) * step + 1 .. i * step; the C-firms
  // left over when N2 is not a multiple of N1 have none
  m.step = N2 / N1;
  m.cont = 0;
  m.Match = 0.0;
  for (int i = 1; i <= N1; i++) {
    m.cont += m.step;
    for (int n = 0; n <= m.step - 1; n++) {
      m.Match(m.cont - n, i) = 1;
      m.fornit(m.cont - n) = i;
    }
  }

  // 24. initial machines, all of vintage 1, from the other K-firms in turn
  place_initial_machines(m);

  // 25. demand, inventories and net worth of C-firms
  double sum_I = 0;
  for (int j = 1; j <= N2; j++) sum_I += m.I(j);
  m.D20 = p.w0 * ((1 - p.ustar) * p.LS0 - (sum_I / p.dim_mach) / (p.a * p.A0 * p.pm));
  m.D2 = m.D20 / m.N2r;
  m.De = m.D2.Row(1);
  m.N = m.D20 * p.omicron / m.N2r;
  m.Inventories = m.p2(1) * m.D20 * p.omicron / m.N2r;
  for (int row = 1; row <= 2; row++)
    for (int j = 1; j <= N2; j++)
      m.NW_2(row, j) = m.Deposits_2(row, j) + m.CapitalStock(row, j) +
                       m.Inventories(row, j) - m.Loans_2(row, j);

  // 26. sales and margins
  for (int i = 1; i <= N1; i++) m.S1(i) = (m.N2r * m.I(1) / p.dim_mach / m.N1r) * m.p1(i);
  m.S2 = m.p2(1) * m.D20 / m.N2r;
  m.mol = m.p2(1) * m.D20 / m.N2r - p.w0 * (m.D20 / m.N2r) / p.A0 -
          p.mi_en0 * (m.D20 / m.N2r) / p.A0_en;

  // 27. last period's dividends
  double sum_S1 = 0, sum_GB_b = 0, sum_De = 0;
  for (int i = 1; i <= N1; i++) sum_S1 += m.S1(i);
  for (int b = 1; b <= nb; b++) sum_GB_b += m.GB_b(1, b);
  for (int j = 1; j <= N2; j++) sum_De += m.De(j);
  m.Dividends(2) = p.d2 * m.mol(1) * m.N2r + p.d1 * sum_S1 + m.r_bonds * sum_GB_b +
                   p.de * p.mi_en0 * sum_De / p.A0_en;

  // 28. unemployment
  m.U(2) = (p.LS0 - (m.N2r * m.I(2) / p.dim_mach / (p.a * p.A0 * p.pm) + m.D20 / p.A0)) / p.LS0;

  // 29. technology frontiers
  m.A1top = p.A0;
  m.A1ptop = p.pm * p.A0;
  m.A1_en_top = p.A0_en;
  m.A1p_en_top = p.A0_en;
  m.A1_ef_top = p.A0_ef;
  m.A1p_ef_top = p.A0_ef;

  // 30. research budgets
  for (int row = 1; row <= 2; row++)
    for (int i = 1; i <= N1; i++) m.RD(row, i) = p.nu * m.S1(i);

  // 31. technology offered in period 1
  m.t = 0;
  TECHANGEND(m);
}

}  // namespace tarvo
