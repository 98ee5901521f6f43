// The speed test window: the public address and nearest server the
// program's speed test found, Start and Stop, the running phase in a
// gauge, and every stored result with its ping, rates and stars.  From it
// the schedule is set, the list saved, the results cleared and the server
// lookup repeated.
//
// It follows the speed test object through its four listener lists, on
// the GUI thread, and reads the strings the worker writes only through the
// object's locked snapshot.  After Refresh it follows the new object.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/storage/speed_test_store.h"
#include "shell/vellum_string_tree.h"
#include "windows/speed_gauge.h"

class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
class TStateSwitch;
}  // namespace Platform

class TAutoSpeedTest;
class TConnInfo;

class TfmSpeedTest : public QWidget {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 750;
  static constexpr int FormHeight = 650;
  enum : Vellum::TColumnIndex { ColTime, ColPing, ColDownload, ColUpload, ColRating };

  explicit TfmSpeedTest(QWidget* Parent = nullptr);
  ~TfmSpeedTest() override;

  static int GetRating(int32_t Ping, uint64_t Download, uint64_t Upload);

  void LoadHistory();
  void RefreshState();
  void UpdateConnectionInfo();
  void TestStarted();
  void TestFinished();
  void LookupFailed();
  void Refresh();
  void Schedule();
  void ClearRecords();
  void StartOrStop();

  // The row's rates under the switch's choice, and the list's largest.
  uint64_t Download(const TSpeedTestItem& Item) const;
  uint64_t Upload(const TSpeedTestItem& Item) const;
  uint64_t MaxDownload() const;
  uint64_t MaxUpload() const;
  std::string ItemText(const TSpeedTestItem& Item, Vellum::TColumnIndex Column, Vellum::TVSTTextType TextType) const;

  const std::vector<TSpeedTestItem>& History() const { return FHistory; }
  TDateTime OpenTime() const { return FOpenTime; }
  TAutoSpeedTest* Test() const { return FTest; }

  QLabel* lblSpeedMeterInfo = nullptr;
  QToolBar* ToolBar = nullptr;
  TSpeedGauge* pbGauge = nullptr;
  Platform::TStateSwitch* SpeedSwitch = nullptr;
  TConnInfo* ConnInfo = nullptr;
  TVellumStringTree* stSpeedTest = nullptr;
  QMenu* pmRecords = nullptr;
  QTimer* tmState = nullptr;
  Platform::TAction *acStart = nullptr, *acSchedule = nullptr, *acSave = nullptr, *acClear = nullptr,
                    *acRefresh = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildActions();
  void SetupList();
  void RegisterListeners();
  void RemoveListeners();
  void ShowRunning();
  void ShowIdle();
  void SetStartLook(bool Running);

  std::vector<TSpeedTestItem> FHistory;
  TDateTime FOpenTime = 0;
  uint64_t FMaxAvgIn = 0, FMaxAvgOut = 0, FMaxMaxIn = 0, FMaxMaxOut = 0;
  TAutoSpeedTest* FTest = nullptr;
  int FFinishId = 0, FStartId = 0, FErrorId = 0, FReadyId = 0;
  TSpeedTestGaugeSource FGaugeSource;
  Platform::TActionList* FActions = nullptr;
  Vellum::TVellumPopupMenu FMenuHandle;
  bool FPlaced = false;
};

}  // namespace Meterix
