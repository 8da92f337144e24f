#pragma once
// Machine vintages held by the C-firms, and the second-hand offers of leaving firms.
// Every step reaches them through this interface, so that the storage can change
// without touching the steps. Indices are 1-based: vintage tt, K-firm i, C-firm j.
//
// Two stores give the same results: the sparse store (the default) keeps per C-firm only
// the cells the firm holds; the dense store is the literal [vintage][K-firm][C-firm]
// layout, kept as the reference. The program `tarvo_sfc_dense` is built with the dense
// one (compile definition TARVO_DENSE_VINTAGES); nothing at run time chooses between them.
// A reference to a cell (from at, find or an iteration) stays valid until a cell is next
// added to the same C-firm, or the store drops cells (release); no step may hold one
// across an `at` that can add a cell to that firm.
#include "core/vintages_dense.hpp"
#include "core/vintages_sparse.hpp"

namespace tarvo {

#ifdef TARVO_DENSE_VINTAGES
using Vintages = DenseVintages;
#else
using Vintages = SparseVintages;
#endif

}  // namespace tarvo
