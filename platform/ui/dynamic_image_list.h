// An image list whose pictures are known only by name at run time (an
// executable path, a country code): a name is loaded the first time it is
// asked for and remembered with the index it got, so every later request,
// which comes at every paint of every visible cell, is one map look-up.
// A name whose load failed keeps the default index and is not tried again.
//
// The list would otherwise only grow, one picture per program or country
// ever seen in a long session.  At MaxNames names it starts over: pictures
// and names are dropped and loaded again as they are asked for, which is
// why owners ask for an index at every paint and never keep one.  Fixed
// pictures a subclass keeps at the front (a default picture at index 0)
// are added again by InitImages right after the drop.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <string>
#include <unordered_map>

#include "platform/ui/multi_res_image_list.h"

namespace Meterix::Platform {

class TDynamicImageList : public TMultiResImageList {
 public:
  static constexpr size_t MaxNames = 4096;

  // Width and Height are the system's small-icon size; Owner, when given,
  // is the control whose scale pictures are rendered for.
  TDynamicImageList(int Width, int Height, QWidget* Owner = nullptr);
  virtual ~TDynamicImageList() = default;

  // The index of Name's picture, loading it on the first request.
  int GetImageIndex(const std::string& Name);
  // The owner's device pixel ratio, else 1.0: LoadImage renders at the
  // list's size times this.
  double GetScaleFactor() const;
  size_t NameCount() const { return FNames.size(); }

 protected:
  // The index of a name that could not be loaded; -1 is no picture.
  virtual int GetDefaultIndex() const { return -1; }
  // Fills Picture for Name; false when there is none.
  virtual bool LoadImage(const std::string& Name, QImage& Picture) = 0;
  // Adds the pictures that precede every loaded one.  Runs when the list
  // starts over; a subclass with such pictures also runs it once from its
  // own constructor.
  virtual void InitImages() {}

 private:
  std::unordered_map<std::string, int> FNames;
  QPointer<QWidget> FOwner;
};

}  // namespace Meterix::Platform
