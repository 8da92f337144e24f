#pragma once
// Consumption-goods sector.
#include "core/model.hpp"

namespace tarvo {

void INVEST(Model& m);
// Parts of INVEST, for C-firm j: machines scrapped for age or replaced because a new one
// pays back; technology of the cheapest machines that produce the planned output; the
// machine orders of all C-firms as far as they can be financed.
void SCRAPPING(Model& m, int j);
void COSTPROD(Model& m, int j);
void ORD(Model& m);
// For tests: whether INVEST computes the vintages' costs, and an unshocked firm's four sums
// of a cheapest-first block, four at a time where the CPU has AVX2 (on unless turned off),
// else two at a time.
void invest_costs_four_at_a_time(bool on);
void PRODMACH(Model& m);
void PAY_LAB_INV(Model& m);
void COMPET2(Model& m);
void PROFIT(Model& m);
void ALLOC(Model& m);
void correct_overspending(Model& m);  // inside ALLOC: receipts cut back to the budget

// Parts of PRODMACH, for C-firm j where they act on one firm.
void CANCMACH(Model& m, int j);         // scrapping of replaced and worn-out machines
void damage_output(Model& m);           // climate damage to K-firm output
void damage_capital(Model& m);          // climate damage to C-firm machines
void ADJUSTEMISSENLAB(Model& m, int j);  // re-plan after a capital loss

}  // namespace tarvo
