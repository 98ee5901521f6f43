// The GATEWAY rows: the networks the program has met, known by their
// gateway's hardware address, and whether traffic is counted there.
#pragma once

#include <string>
#include <vector>

#include "core/formats/date_time.h"

namespace Meterix {

class TMeterixDB;

struct TGatewayRow {
  std::string HWAddr;  // as stored: the address's text form
  bool Enabled = false;
  TDateTime LastSeen = 0;
  std::string Name;
};

// Newest first.
std::vector<TGatewayRow> LoadGatewayRows(TMeterixDB& Db);
// Writes every row, replacing one of the same address.
void SaveGatewayRows(TMeterixDB& Db, const std::vector<TGatewayRow>& Rows);

}  // namespace Meterix
