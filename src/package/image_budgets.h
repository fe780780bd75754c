#pragma once
// Default byte budgets of the package's images, in KB: what the writer takes
// for an image stored without a budget, and what a new project starts with.
#include <cstdint>

namespace kvl {

inline constexpr int32_t kInfoImageDefaultBudgetKb = 200;
inline constexpr int32_t kBackgroundDefaultBudgetKb = 120;

// A stored budget of 0 or less means the default.
inline constexpr int32_t BudgetKbOrDefault(int32_t budgetKb, int32_t defaultKb) {
  return budgetKb > 0 ? budgetKb : defaultKb;
}

}  // namespace kvl
