#pragma once
// What the real hosts share before they remove or rename an entry, whatever calls they make.
#include "platform/hostfs.h"

namespace kav::platform {

// Locates the entry a remove or a rename names: the path with a link at the end not followed.
// Refused where it is absent, and with outsideError where its name is a link that leads out of
// the root (the source of a change is then missing, a target refused). locate(path, followLast)
// is the host's place of a path, with absent(); leadsOut(path, place) tells whether the name at
// the place is such a link.
template <class Place, class Locate, class LeadsOut>
FsError LocateOwnEntry(const HostPath& path, FsError outsideError, Place& at, Locate&& locate, LeadsOut&& leadsOut) {
  at = locate(path, false);
  if (FsError e = at.absent(); e != FsError::None) return e;
  if (leadsOut(path, at)) return outsideError;
  return FsError::None;
}

}  // namespace kav::platform
