// The busy mark of the controller, as its rooms see it: the buttons that start work are off
// while it is set. TBusyGuard is the only way to set it, so the mark ends also when the work
// ends with an exception.
#pragma once

class IBusyMark {
 protected:
  ~IBusyMark() = default;

 private:
  friend class TBusyGuard;
  // Counted before the notice, so that the window answering it finds the controller busy.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
};

// Keeps the mark set for its lifetime. Guards nest.
class TBusyGuard {
 public:
  explicit TBusyGuard(IBusyMark& mark) : m_mark(mark) { m_mark.BeginBusy(); }
  ~TBusyGuard() { m_mark.EndBusy(); }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  IBusyMark& m_mark;
};
