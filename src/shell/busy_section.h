// Brackets work of the window that must not be interrupted by clicks.
#pragma once

#include "controller/vm_admin.h"

// Marks the controller busy for the object's lifetime, so the mark also ends when the work
// fails with an error.
class TBusySection {
 public:
  explicit TBusySection(TVmAdmin& admin) : m_admin(admin) { m_admin.BeginBusy(); }
  ~TBusySection() { m_admin.EndBusy(); }
  TBusySection(const TBusySection&) = delete;
  TBusySection& operator=(const TBusySection&) = delete;

 private:
  TVmAdmin& m_admin;
};
