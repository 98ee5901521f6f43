// What a window does before it reads the stored use: the totals counted
// since the last minute are saved first, through the loop's own save (its
// wait for a busy file and its one report of a failure), so the figures are
// current.  Nothing is saved while this instance does not collect.
#pragma once

namespace Meterix {

void SaveUnsavedTotals();

}  // namespace Meterix
