#pragma once
// The C-firms' accounts of PROFIT on their own, in the form the step takes for rows that
// hold every firm or in the literal form with every access checked (for tests).
#include "core/model.hpp"

namespace tarvo::profit_detail {

void c_firm_accounts(Model& m, bool literal);

}  // namespace tarvo::profit_detail
