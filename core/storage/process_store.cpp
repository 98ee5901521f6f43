/*
 * Looks programs up one at a time through a single prepared query, reset after every answer.
 */
#include "core/storage/process_store.h"

namespace Meterix {

TProcessExclusions::TProcessExclusions(TMeterixDB& Db)
    : FDb(Db), FGuard(Db), FStatement(Db, "SELECT EXCLUDED FROM PROCESS WHERE FILE_NAME = :FILE_NAME") {}

bool TProcessExclusions::IsExcluded(const std::string& FileName) {
  FDb.BindTextByName("FILE_NAME", FileName);
  const bool Excluded = FDb.Step() && FDb.ColumnBool(0);
  // Without this the next bind would be refused.
  FDb.Reset();
  return Excluded;
}

}  // namespace Meterix
