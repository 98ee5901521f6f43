// Single CONFIG rows that are not options: values the program leaves for
// its next instance (the hand-over of counter readings).  The options
// themselves go through the settings object.
#pragma once

#include <string>

namespace Meterix {

class TMeterixDB;

void StoreConfigValue(TMeterixDB& Db, const std::string& Name, const std::string& Value);
// The stored value, removed in the same locked step so that it is taken
// once; empty when there is none.
std::string TakeConfigValue(TMeterixDB& Db, const std::string& Name);

}  // namespace Meterix
