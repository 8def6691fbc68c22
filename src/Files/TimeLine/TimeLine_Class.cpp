/*
 * Keeps a timeline as two parallel arrays, step numbers and entries, where one index names the
 * same moment in both. An entry is either a CEvent pointer or a script index tagged by its low
 * bit, so code that treats an entry as an object must test it first. Loading sorts the moments and
 * the editing methods preserve that order, on which the searches depend. Events taken out of use
 * move to m_retired until Clear.
 */
#include "Files/TimeLine/TimeLine_Class.h"

#include "Files/Code/Code.h"
#include "Files/Runner/Runner.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int EVENT_TIMELINE = 100000;

// Script 5 becomes 11, and ScriptOfEntry shifts it back to 5. The odd value can't be a CEvent from
// new, whose address is even, and script 0 gives 1, which differs from null.
CEvent *ScriptAsEntry(int script) { return reinterpret_cast<CEvent *>(static_cast<intptr_t>(script) * 2 + 1); }

} // namespace

CTimeLine::CTimeLine() { Clear(); }

CTimeLine::~CTimeLine() { Clear(); }

// A tagged script isn't a pointer, so it is replaced by null before the array of CEvent pointers
// is shortened.
void CTimeLine::DropScriptEntry(int i) {
  if (IsScriptEntry(reinterpret_cast<intptr_t>(m_events.Get(i)))) m_events.Set(i, nullptr);
}

void CTimeLine::Retire(int i) {
  CEvent *e = m_events.Get(i);
  if (e != nullptr && !IsScriptEntry(reinterpret_cast<intptr_t>(e))) m_retired.Insert(m_retired.GetLength(), e);
  m_events.Set(i, nullptr);
}

void CTimeLine::Clear() {
  for (int i = 0; i < m_events.GetLength(); ++i) DropScriptEntry(i);
  m_events.SetLength(0);
  m_times.SetLength(0);
  m_retired.SetLength(0);
}

bool CTimeLine::LoadFromChunk(const uint8_t *record, const uint8_t *image) {
  Clear();
  uint32_t at = ArchiveOffsetOf(record);
  if (!Archive_CheckRange("TMLN", at, 8, "a timeline record")) return false;
  uint32_t m = ArchiveU32(record + 4);
  // The factor 8ull makes the sum 64-bit, so a huge count can't wrap and pass the check; only then
  // is the count used to size the vector.
  if (!Archive_CheckRange("TMLN", at, 8 + 8ull * m, "the moments of a timeline")) return false;
  // Every search relies on ascending, distinct times: sort what the archive
  // gives and keep the first moment of a repeated time.
  std::vector<uint32_t> order(m);
  for (uint32_t k = 0; k < m; ++k) order[k] = k;
  auto time = [&](uint32_t k) { return ArchiveI32(record + 8 + 8 * k); };
  // Stability makes the first moment of a repeated time the one that survives: times 10, 5, 10
  // sort to indices 1, 0, 2, and unique leaves 1, 0.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return time(a) < time(b); });
  order.erase(std::unique(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return time(a) == time(b); }),
              order.end());
  int n = static_cast<int>(order.size());
  m_events.SetLength(n);
  m_times.SetLength(n);
  for (int k = 0; k < n; ++k) {
    uint32_t src = order[k];
    m_times.Set(k, time(src));
    CEvent *e = new CEvent();
    // Stored before Setup, so the timeline already holds the event if Setup fails.
    m_events.Set(k, e);
    uint32_t eventAt = ArchiveU32(record + 12 + 8 * src);
    const uint8_t *list = eventAt != 0 ? ArchivePtr(eventAt) : nullptr;
    if (eventAt != 0 && list == nullptr)
      return Archive_Fail("TMLN", "the event of a moment at %u lies past the end of the archive", eventAt);
    if (!e->Setup(list, image, "TMLN")) return false;
  }
  return true;
}

bool CTimeLine::Compile() {
  CurrentEvent.type = EVENT_TIMELINE;
  for (int i = 0; i < m_events.GetLength(); ++i) {
    // Set before compiling, so that CurrentEvent names the moment at hand; TimeLine_Prepare has
    // filled in the timeline's index.
    CurrentEvent.subtype = m_times.Get(i);
    CEvent *e = m_events.Get(i);
    if (e != nullptr && !IsScriptEntry(reinterpret_cast<intptr_t>(e)) && !e->Compile()) return false;
  }
  return true;
}

intptr_t CTimeLine::GetEvent(int i) const {
  if (i < 0 || i >= GetCount()) return 0;
  return reinterpret_cast<intptr_t>(m_events.Get(i));
}

int CTimeLine::GetTime(int i) const {
  if (i < 0 || i >= GetCount()) return 0;
  return m_times.Get(i);
}

int CTimeLine::FindMoment(int t) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_times.Get(i) == t) return i;
  return -1;
}

// With times 0, 10, 20, the value 10 gives 1, 10.5 gives 2, and 21 gives the count, 3.
int CTimeLine::FindNextMoment(double x) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_times.Get(i) >= x) return i;
  return GetCount();
}

// Despite the name an equal time counts: with times 0, 10, 20, the value 10 gives 1, 9 gives 0,
// and -1 gives -1.
int CTimeLine::FindLastMomentBefore(double x) const {
  for (int i = GetCount() - 1; i >= 0; --i)
    if (m_times.Get(i) <= x) return i;
  return -1;
}

void CTimeLine::AddScript(int t, int script) {
  int c = FindLastMomentBefore(t);
  if (c >= 0 && m_times.Get(c) == t) return;
  // Inserting behind the last earlier moment keeps the times ascending; if there is none, c is -1
  // and the new one goes first.
  m_times.Insert(c + 1, t);
  m_events.Insert(c + 1, ScriptAsEntry(script));
}

void CTimeLine::SetScript(int t, int script) {
  int i = FindMoment(t);
  if (i < 0) return;
  Retire(i);
  m_events.Set(i, ScriptAsEntry(script));
}

void CTimeLine::DeleteMoment(int t) {
  int n = GetCount();
  if (n == 0) return;
  int i = FindNextMoment(t);
  // Past the last moment the index is pulled back to a valid one, whose time then differs from t,
  // and nothing is removed.
  if (i >= n) i = n - 1;
  if (m_times.Get(i) != t) return;
  Retire(i);
  m_events.Remove(i);
  m_times.Remove(i);
}
