// What a drag between trees carries.  By default the tree that started the
// drag travels itself; a handler of the source's OnStartDrag may hand over
// an object of its own instead (a list of records, say), and the targets'
// drag events then receive that object as the drag's source.  Handlers
// tell the kinds apart with dynamic_cast.
#pragma once

namespace Vellum {

class TVellumDragObject {
 public:
  virtual ~TVellumDragObject() = default;
};

}  // namespace Vellum
