// The frame of every period: SETVARS opens it, UPDATE and OVERBOOST close it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/report.hpp"
#include "state/steps.hpp"

namespace tarvo {

namespace {

// Row 2 into row 1 (start of period) or row 1 into row 2 (end of period), column c.
inline void carry(Matrix& x, int c) { x(1, c) = x(2, c); }
inline void roll(Matrix& x, int c) { x(2, c) = x(1, c); }
inline void carry(RowVector& x) { x(1) = x(2); }
inline void roll(RowVector& x) { x(2) = x(1); }

// The firm loops below act on each firm's column of many matrices, one column at a time.
// The columns are independent, so when every matrix has the rows and the n columns the
// loop reaches, the same values are set matrix by matrix, a row at a time. Otherwise the
// loop runs as written (and stops where a bound check fails).
bool reach(std::initializer_list<Matrix*> xs, int rows, int n) {
  for (const Matrix* x : xs)
    if (x->Nrows() < rows || x->Ncols() < n) return false;
  return true;
}
bool reach(std::initializer_list<RowVector*> xs, int n) {
  for (const RowVector* x : xs)
    if (x->Ncols() < n) return false;
  return true;
}
double* row(Matrix& x, int r) { return x.Store() + static_cast<std::size_t>(r - 1) * x.Ncols(); }
// row `from` into row `to`, the first n columns
void copy_rows(std::initializer_list<Matrix*> xs, int from, int to, int n) {
  for (Matrix* x : xs) std::copy_n(row(*x, from), n, row(*x, to));
}
void clear_row1(std::initializer_list<Matrix*> xs, int n) {
  for (Matrix* x : xs) std::fill_n(x->Store(), n, 0.0);
}
void clear(std::initializer_list<RowVector*> xs, int n) {
  for (RowVector* x : xs) std::fill_n(x->Store(), n, 0.0);
}

// SETVARS for the C-firms and the K-firms.
void open_c_firms(Model& m, int N2) {
  const std::initializer_list<Matrix*> carried = {&m.Loans_2, &m.Deposits_2, &m.CapitalStock};
  const std::initializer_list<Matrix*> cleared_row1 = {&m.deltaCapitalStock, &m.EI, &m.S2,
                                                       &m.S2_temp, &m.D2};
  const std::initializer_list<RowVector*> cleared = {
      &m.InterestDeposits_2, &m.c2,          &m.c2p,          &m.A2,
      &m.A2e,                &m.A2e_en,      &m.A2e_ef,       &m.A2e2,
      &m.A2e_en2,            &m.A2e_ef2,     &m.c2e,          &m.SI,
      &m.I,                  &m.Dividends_2, &m.Taxes_2,      &m.Injection_2,
      &m.DebtRemittances2,   &m.A2_en,       &m.A2_ef,        &m.baddebt_2,
      &m.Q2,                 &m.k,           &m.EId,          &m.SId,
      &m.SId_age,            &m.SId_cost,    &m.exiting_2,    &m.exit_payments2,
      &m.exit_equity2,       &m.exit_marketshare2, &m.n_mach_entry, &m.Loss_Capital,
      &m.Loss_Inventories,   &m.k_entry,     &m.marker_age,   &m.K_loss};
  if (reach(carried, 2, N2) && reach(cleared_row1, 1, N2) &&
      reach(cleared, N2)) {
    copy_rows(carried, 2, 1, N2);
    clear_row1(cleared_row1, N2);
    clear(cleared, N2);
    return;
  }
  for (int j = 1; j <= N2; j++) {
    carry(m.Loans_2, j);
    carry(m.Deposits_2, j);
    carry(m.CapitalStock, j);
    m.deltaCapitalStock(1, j) = 0;
    m.InterestDeposits_2(j) = 0;
    m.c2(j) = 0;
    m.c2p(j) = 0;
    m.A2(j) = 0;
    m.A2e(j) = 0;
    m.A2e_en(j) = 0;
    m.A2e_ef(j) = 0;
    m.A2e2(j) = 0;
    m.A2e_en2(j) = 0;
    m.A2e_ef2(j) = 0;
    m.c2e(j) = 0;
    m.EI(1, j) = 0;
    m.SI(j) = 0;
    m.I(j) = 0;
    m.Dividends_2(j) = 0;
    m.Taxes_2(j) = 0;
    m.Injection_2(j) = 0;
    m.DebtRemittances2(j) = 0;
    m.A2_en(j) = 0;
    m.A2_ef(j) = 0;
    m.baddebt_2(j) = 0;
    m.S2(1, j) = 0;
    m.S2_temp(1, j) = 0;
    m.D2(1, j) = 0;
    m.Q2(j) = 0;
    m.k(j) = 0;
    m.EId(j) = 0;
    m.SId(j) = 0;
    m.SId_age(j) = 0;
    m.SId_cost(j) = 0;
    m.exiting_2(j) = 0;
    m.exit_payments2(j) = 0;
    m.exit_equity2(j) = 0;
    m.exit_marketshare2(j) = 0;
    m.n_mach_entry(j) = 0;
    m.Loss_Capital(j) = 0;
    m.Loss_Inventories(j) = 0;
    m.k_entry(j) = 0;
    m.marker_age(j) = 0;
    m.K_loss(j) = 0;
  }
}

void open_k_firms(Model& m, int N1) {
  const std::initializer_list<RowVector*> cleared = {
      &m.InterestDeposits_1, &m.Q1,          &m.D1,         &m.S1,      &m.Dividends_1,
      &m.Taxes_1,            &m.Injection_1, &m.baddebt_1,  &m.exiting_1};
  if (reach({&m.Deposits_1}, 2, N1) && reach({&m.S1_temp}, 1, N1) &&
      reach(cleared, N1)) {
    copy_rows({&m.Deposits_1}, 2, 1, N1);
    clear_row1({&m.S1_temp}, N1);
    clear(cleared, N1);
    return;
  }
  for (int i = 1; i <= N1; i++) {
    carry(m.Deposits_1, i);
    m.InterestDeposits_1(i) = 0;
    m.Q1(i) = 0;
    m.D1(i) = 0;
    m.S1(i) = 0;
    m.S1_temp(1, i) = 0;
    m.Dividends_1(i) = 0;
    m.Taxes_1(i) = 0;
    m.Injection_1(i) = 0;
    m.baddebt_1(i) = 0;
    m.exiting_1(i) = 0;
  }
}

// UPDATE for the K-firms and the C-firms' books (their machines are aged apart).
void close_k_firms(Model& m, int N1) {
  const std::initializer_list<Matrix*> rolled = {&m.Deposits_1, &m.RD, &m.f1, &m.NW_1,
                                                 &m.S1_temp};
  if (reach(rolled, 2, N1)) {
    copy_rows(rolled, 1, 2, N1);
    return;
  }
  for (int i = 1; i <= N1; i++) {
    roll(m.Deposits_1, i);
    roll(m.RD, i);
    roll(m.f1, i);
    roll(m.NW_1, i);
    roll(m.S1_temp, i);
  }
}

void close_c_firms(Model& m, int N2) {
  const std::initializer_list<Matrix*> rolled = {
      &m.Deposits_2, &m.Loans_2, &m.DebtService_2,      &m.D2,  &m.N,
      &m.Inventories, &m.EI,     &m.deltaCapitalStock,  &m.S2,  &m.S2_temp,
      &m.mu2,         &m.CapitalStock, &m.NW_2};
  if (reach(rolled, 2, N2) && reach({&m.f2}, 3, N2)) {
    copy_rows(rolled, 1, 2, N2);
    copy_rows({&m.f2}, 2, 3, N2);
    copy_rows({&m.f2}, 1, 2, N2);
    return;
  }
  for (int j = 1; j <= N2; j++) {
    roll(m.Deposits_2, j);
    roll(m.Loans_2, j);
    roll(m.DebtService_2, j);
    m.f2(3, j) = m.f2(2, j);
    m.f2(2, j) = m.f2(1, j);
    roll(m.D2, j);
    roll(m.N, j);
    roll(m.Inventories, j);
    roll(m.EI, j);
    roll(m.deltaCapitalStock, j);
    roll(m.S2, j);
    roll(m.S2_temp, j);
    roll(m.mu2, j);
    roll(m.CapitalStock, j);
    roll(m.NW_2, j);
  }
}

}  // namespace

void SETVARS(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  open_c_firms(m, N2);
  open_k_firms(m, N1);

  for (int b = 1; b <= m.NB; b++) {
    carry(m.Loans_b, b);
    carry(m.Deposits, b);
    carry(m.Deposits_hb, b);
    carry(m.Deposits_eb, b);
    carry(m.GB_b, b);
    carry(m.Advances_b, b);
    carry(m.Reserves_b, b);
    carry(m.NW_b, b);
    m.InterestDeposits(b) = 0;
    m.baddebt_b(b) = 0;
    m.Outflows(b) = 0;
    m.Inflows(b) = 0;
    m.Dividends_b(b) = 0;
    m.Taxes_b(b) = 0;
    m.LoanInterest(b) = 0;
    m.bonds_dem(b) = 0;
    m.Bailout_b(b) = 0;
    m.LossAbsorbed(b) = 0;
    m.capitalRecovered(b) = 0;
    m.capitalRecovered2(b) = 0;
    m.capitalRecoveredShare(b) = 0;
    m.LossEntry_b(b) = 0;
  }

  carry(m.Deposits_h);
  carry(m.Deposits_e);
  carry(m.GB_cb);
  carry(m.GB);
  carry(m.Advances);
  carry(m.Reserves);
  m.Dividends(1) = 0;
  m.cpi(1) = 0;
  m.Em2(1) = 0;
  m.Am(1) = 0;
  m.Am_en(1) = 0;

  m.Taxes = 0;
  m.Taxes_CO2 = 0;
  m.Subsidy_Exp = 0;
  m.subsidy_ge_exp = 0;
  m.Taxes_e_shock = 0;
  m.Taxes_f_shock = 0;
  m.Wages = 0;
  m.Deposits_recovered_1 = 0;
  m.Deposits_recovered_2 = 0;
  m.EntryCosts = 0;
  m.BankTransfer = 0;
  m.EnergyPayments = 0;
  m.InterestReserves = 0;
  m.InterestAdvances = 0;
  m.FirmTransfers = 0;
  m.FirmTransfers_1 = 0;
  m.FirmTransfers_2 = 0;
  m.Divtot_1 = 0;
  m.Divtot_2 = 0;
  m.Pitot1 = 0;
  m.Pitot2 = 0;
  m.LD2tot = 0;
  m.LD1tot = 0;
  m.dNtot = 0;
  m.dNmtot = 0;
  m.Bailout = 0;
  m.NewBonds = 0;
  m.kpi = 0;
  m.ns1 = 0;
  m.ns2 = 0;
  m.mD1 = 0;
  m.mD2 = 0;
  m.n_mach_exit = 0;
  m.n_mach_needed = 0;
  m.Emiss_en = 0;
  m.Am2 = 0;
  m.Am1 = 0;
  m.Am_a = 0;
  m.Consumption_r = 0;
  m.A_mi = 0;
  m.A1_mi = 0;
  m.A2_en_mi = 0;
  m.A2_ef_mi = 0;
  m.A1_en_mi = 0;
  m.A1_ef_mi = 0;
  m.A_sd = 0;
  m.H1 = 0;
  m.H2 = 0;
  m.HB = 0;
  m.PC_en = 0;
  m.IC_en = 0;
  m.p2_entry = 0;
  m.f2_exit = 0;
  m.counter_bankfailure = 0;
  m.FuelCost = 0;
  m.A1p_en_dead = 0;
  m.A1p_en_survive = 0;
  m.A2_en_dead = 0;
  m.A2_en_survive = 0;

  // every entry to +0 (all bits clear), as the library's fill of a whole matrix sets them
  for (NEWMAT::GeneralMatrix* x : std::initializer_list<NEWMAT::GeneralMatrix*>{
           &m.DebtServiceToSales2_bank, &m.ftot, &m.EntryShare, &m.CompEntry})
    if (x->Storage() > 0)
      std::memset(x->Store(), 0, sizeof(double) * static_cast<std::size_t>(x->Storage()));
  // One million marks a vintage and supplier without a second-hand offer. Offers are made
  // (and closed) only by ENTRYEXIT, in the vintages open in its period, t00 .. t - 1 by now;
  // every other row still holds the marks of the last fill. The first period fills all.
  constexpr double kNoOffer = 1000000.0;
  if (m.t <= 1) {
    m.C_secondhand = kNoOffer;
  } else {
    const int first = std::max(1, m.t00), last = std::min(m.C_secondhand.Nrows(), m.t - 1);
    const int cols = m.C_secondhand.Ncols();
    if (first <= last)
      std::fill(m.C_secondhand.Store() + static_cast<std::size_t>(first - 1) * cols,
                m.C_secondhand.Store() + static_cast<std::size_t>(last) * cols, kNoOffer);
  }
}

// Machines in use grow one period older. The sparse store does it in a walk over its cells
// that also takes in most of OVERBOOST's work (only UPDATECLIMATE, which leaves the machines
// alone, runs in between).
template <class Store>
void age_machines(Store& mach, int t0, int t, int N2) {
  if constexpr (requires { mach.age_in_use(t0, t); }) {
    mach.age_in_use(t0, t);
  } else {
    for (int j = 1; j <= N2; j++)
      for (auto [tt, i, cell] : mach.cells(j, t0, t))
        if (cell.gtemp > 0) cell.age += 1;
  }
}

void UPDATE(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  if (m.cpi(2) <= 0)
    throw ModelError{cat("\n\n ERROR: cpi(t-1)<=0 in period ", m.t),
                     cat("\n cpi(t-1)<=0 in period ", m.t)};
  // negative productivity stops the run as well, under the same message
  if (m.Am(2) <= 0)
    throw ModelError{cat("\n\n ERROR: Am(t-1)=0 in period ", m.t),
                     cat("\n Am(t-1)=0 in period ", m.t)};

  if (m.t > 1) {
    // smoothed wage growth; nominal energy values follow it
    m.dw2 = (m.w(1) * (1 - m.p.kappa)) / m.w(2) + m.p.kappa * m.dw2;
    m.mi_en = m.dw2 * m.mi_en;
    for (int tt = 1; tt <= m.CF_ge.Ncols(); tt++) m.CF_ge(tt) = m.CF_ge(tt) * m.dw2;
    m.mi_en_preshock = m.mi_en_preshock * m.dw2;
    m.mi_en_shock = m.mi_en_shock * m.dw2;
    m.pf = m.pf * m.dw2;
    m.pf_preshock = m.pf_preshock * m.dw2;
    m.c_en_preshock = m.c_en_preshock * m.dw2;
    // after an energy shock the mark-up or the fuel price closes 17.5 % of its gap a period
    if (m.p.flag_energyshocks == 1 && m.t > 248)
      m.mi_en = m.mi_en + (m.mi_en_preshock - m.mi_en) * 0.175;
    if (m.p.flag_energyshocks == 3 && m.t > 248) m.pf = m.pf + (m.pf_preshock - m.pf) * 0.175;
  }

  roll(m.Deposits_h);
  roll(m.Deposits_e);
  roll(m.Deposits_fuel);
  roll(m.Deposits_fuel_cb);
  roll(m.NW_f);
  roll(m.GB_cb);
  roll(m.GB);
  roll(m.Advances);
  roll(m.Reserves);
  roll(m.CapitalStock_e);
  roll(m.NW_h);
  roll(m.NW_e);
  roll(m.NW_gov);
  roll(m.NW_cb);
  roll(m.Dividends);
  roll(m.U);
  roll(m.w);
  roll(m.Em2);
  roll(m.ProfitCB);
  roll(m.c_en);
  roll(m.D_en_TOT);
  roll(m.GDP_r);
  roll(m.GDP_n);

  m.cpi(5) = m.cpi(4);
  m.cpi(4) = m.cpi(3);
  m.cpi(3) = m.cpi(2);
  m.cpi(2) = m.cpi(1);

  if (m.t == 2) {
    m.cpi_init = m.cpi(1);
    m.GDP_init = m.GDP_n(1);
  }

  roll(m.Am);
  roll(m.Am_en);

  close_k_firms(m, N1);
  close_c_firms(m, N2);
  age_machines(m.mach, m.t0, m.t, N2);

  for (int b = 1; b <= m.NB; b++) {
    roll(m.fB, b);
    roll(m.Deposits, b);
    roll(m.Deposits_hb, b);
    roll(m.Deposits_eb, b);
    roll(m.GB_b, b);
    roll(m.Loans_b, b);
    roll(m.Advances_b, b);
    roll(m.Reserves_b, b);
    roll(m.NW_b, b);
  }
}

void OVERBOOST(Model& m) {
  m.t00 = m.t0;
  // t0 moves past every vintage that holds no machine in g or gtemp, up to the first that does
  m.t0 = m.mach.first_vintage_in_use(m.t00, m.t);
  m.flag = m.t0 <= m.t ? 1 : 0;
  // the vintages left behind and the cells emptied this period are no longer needed
  m.mach.release(m.t0);
}

}  // namespace tarvo
