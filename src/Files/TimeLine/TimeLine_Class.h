// CTimeLine: moments, each a step number with an event or a script.
#pragma once

#include "Files/Runner/Runner.h"
#include "Platform/cARRAY.h"

#include <cstdint>

class CTimeLine {
public:
  CTimeLine();
  virtual ~CTimeLine();
  CTimeLine(const CTimeLine &) = delete;
  CTimeLine &operator=(const CTimeLine &) = delete;

  void Clear();
  // Reads a "TMLN" record; false (failure recorded) for a damaged one.
  bool LoadFromChunk(const uint8_t *record, const uint8_t *image);
  bool Compile();
  int GetCount() const { return m_events.GetLength(); }
  // The entry of moment i: a CEvent, or a script stored as index * 2 + 1.
  intptr_t GetEvent(int i) const;
  int GetTime(int i) const;
  int FindMoment(int t) const;
  int FindNextMoment(double x) const;
  int FindLastMomentBefore(double x) const;
  void AddScript(int t, int script);
  void SetScript(int t, int script);
  void DeleteMoment(int t);

  static bool IsScriptEntry(intptr_t entry) { return (entry & 1) != 0; }
  static int ScriptOfEntry(intptr_t entry) { return static_cast<int>(entry >> 1); }

private:
  void DropScriptEntry(int i);
  void Retire(int i);

  cARRAY_CLASS<CEvent> m_events;
  cARRAY_STRUCTURE<int32_t> m_times;
  // Events replaced or removed while the game runs: the running moment may
  // be one of them, so they live until the timeline is cleared.
  cARRAY_CLASS<CEvent> m_retired;
};
