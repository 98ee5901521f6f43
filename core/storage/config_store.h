// CONFIG rows: the statements the settings object walks its options with,
// and single rows that are not options (values the program leaves for its
// next instance, such as the hand-over of counter readings).
#pragma once

#include <string>

#include "core/storage/sqlite_db.h"

namespace Meterix {

class TMeterixDB;

// The statement that reads one option's stored value: bind the option's
// name as parameter 1, step, read column 0, reset; for every option in turn.
class TConfigOptionRead : public TSQLiteDB::TStatement {
 public:
  explicit TConfigOptionRead(TMeterixDB& Db);
};

// The statement that stores one option: its name as parameter 1, its value
// as parameter 2, then execute; for every option in turn.
class TConfigOptionWrite : public TSQLiteDB::TStatement {
 public:
  explicit TConfigOptionWrite(TMeterixDB& Db);
};

// Replaces one option's stored value with the bytes given, kept as a BLOB.
void StoreConfigBlob(TMeterixDB& Db, const std::string& Name, const std::string& Value);
// Removes one option's row.
void DeleteConfigValue(TMeterixDB& Db, const std::string& Name);

void StoreConfigValue(TMeterixDB& Db, const std::string& Name, const std::string& Value);
// The stored value, removed in the same locked step so that it is taken
// once; empty when there is none.
std::string TakeConfigValue(TMeterixDB& Db, const std::string& Name);

}  // namespace Meterix
