// The ADAPTER rows as the adapter list and the graph windows read and write
// them, one named function per statement.  Every function takes the
// database lock itself; values travel only as bound parameters, and a
// missing row reads as the defaults of the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Meterix {

class TMeterixDB;

struct TAdapterRow {
  std::string Name, Description;
  uint8_t Kind = 0;
  bool Active = false;
};

// Every stored adapter, in the order they were added.
std::vector<TAdapterRow> LoadAdapterRows(TMeterixDB& Db);
// Raises when NewName names another row already.
void RenameAdapter(TMeterixDB& Db, const std::string& OldName, const std::string& NewName);
// Removes the adapter's row and, by the schema's cascades, its usage.
void DeleteAdapter(TMeterixDB& Db, const std::string& Name);

// Outer bounds of an adapter's graph window; a part never stored is empty.
struct TGraphPlacement {
  std::optional<int32_t> Width, Height, Left, Top;
};
TGraphPlacement LoadGraphPlacement(TMeterixDB& Db, const std::string& AdapterName);
void SaveGraphPlacement(TMeterixDB& Db, const std::string& AdapterName, const TGraphPlacement& Placement);

// Every adapter's graph window opens without a stored place from then on.
void ForgetGraphPlacements(TMeterixDB& Db);
// How an adapter's graph window was left.  NULL columns read as 0, as the
// window has always taken them.
struct TGraphState {
  double FontScale = 0;
  bool Pinned = false, Locked = false;
  int32_t Dock = 0;
};
// Empty when the adapter has no row.
std::optional<TGraphState> LoadGraphState(TMeterixDB& Db, const std::string& AdapterName);
void SaveGraphState(TMeterixDB& Db, const std::string& AdapterName, const TGraphState& State);
// Whether the graph window opens by itself at start.
bool IsGraphPinned(TMeterixDB& Db, const std::string& AdapterName);

}  // namespace Meterix
