// Writers of the recorded uptime and outages to any report writer.
//
// The caller prepares and binds the statement under the database lock,
// begins the table, calls Export and ends the table; Export writes the
// header and one record per row.  Database and writer errors reach the
// caller.
#pragma once

#include <cstdint>

#include "core/formats/report_writer.h"
#include "core/storage/sqlite_db.h"

namespace Meterix {

class TBaseStatusExport {
 public:
  // Db holds the prepared statement.
  explicit TBaseStatusExport(TSQLiteDB& Db) : FDb(Db) {}
  virtual ~TBaseStatusExport() = default;
  virtual void Export(TReportWriter& Writer) = 0;

 protected:
  TSQLiteDB& FDb;
};

// Rows of the UPTIME table: date, hour, best and average ping.
class TUptimeDataExport : public TBaseStatusExport {
 public:
  using TBaseStatusExport::TBaseStatusExport;
  void Export(TReportWriter& Writer) override;
};

// Rows of the DOWNTIME table: date, start time, duration.
class TDowntimeDataExport : public TBaseStatusExport {
 public:
  using TBaseStatusExport::TBaseStatusExport;
  void Export(TReportWriter& Writer) override;
};

// Total / Count rounded to the nearest integer, halves to the even
// neighbour; 0 when Count is not positive.
int64_t RoundedAveragePing(int64_t Total, int64_t Count);

}  // namespace Meterix
