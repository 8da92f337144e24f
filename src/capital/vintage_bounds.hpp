#pragma once
// A sum over every K-firm and open vintage of a C-firm's cells (the firm's average unit
// cost, an entrant's unit cost) adds, for a cell holding no machine, 0 times the cell's
// unit running cost and shocked technology: nothing, unless one of these is not finite
// (a firm whose shocked productivity or efficiency is 0, say), when the whole sum becomes
// NaN. Loops that visit only the cells a firm holds use these bounds on the technology of
// the open vintages to know when they must count every cell, as the literal sum does.
#include "core/model.hpp"

namespace tarvo {

struct VintageBounds {
  bool finite = true;  // every A, A_en and A_ef of the open vintages is finite
  double A_min = 0, A_max = 0, A_en_min = 0, A_en_max = 0;
  double A_ef_max = 0;  // largest |A_ef|
};

// The bounds over vintages m.t0 .. m.t of every K-firm (with `wide`, read four entries at a
// time where the CPU has AVX2; the bounds are the same).
VintageBounds vintage_bounds(const Model& m, bool wide = true);

// True when, for every open vintage and K-firm, a machine run with wage w, energy price e,
// carbon tax t_CO2 and the firm's shares keep_L, keep_E of productivity and efficiency has
// a finite shocked productivity A * keep_L, efficiency A_en * keep_E, and a finite unit
// running cost, each of its three terms at most a quarter of the largest double (so no sum
// of them overflows). A cell without machines then adds only zeros.
bool empty_cells_add_nothing(const VintageBounds& b, double w, double e, double t_CO2,
                             double keep_L, double keep_E);

// What a machine of one open vintage of one K-firm adds to a C-firm's averages, read in
// one place: productivity, efficiency, unit running cost and emission intensity.
struct alignas(32) VintageTerms {
  double L, E, C, F;
};

// For k < n: the unit running cost C[k] = e / A_en[k] + w / A[k] + A_ef[k] * t_CO2 / A_en[k]
// and terms[k] = {A[k], A_en[k], C[k], A_ef[k]}. With `wide`, where the CPU has AVX2 and w,
// e and t_CO2 are finite, four entries at a time (each rounded as one at a time).
void running_costs(double w, double e, double t_CO2, const double* A, const double* A_en,
                   const double* A_ef, double* C, VintageTerms* terms, int n, bool wide = true);

}  // namespace tarvo
