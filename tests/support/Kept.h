// A global a test changes, kept and put back: a fixture's member holds the
// value the global had when the member was made, or when Keep was called,
// and puts it back when the fixture goes, or earlier, where Restore is called.
#pragma once

namespace qftest {

template <typename T> class Kept {
public:
  Kept() = default;
  explicit Kept(T &global) { Keep(global); }
  ~Kept() { Restore(); }
  Kept(const Kept &) = delete;
  Kept &operator=(const Kept &) = delete;

  void Keep(T &global) {
    Restore();
    m_global = &global;
    m_value = global;
  }
  // Puts the kept value back; after it, the member keeps nothing.
  void Restore() {
    if (m_global == nullptr) return;
    *m_global = m_value;
    m_global = nullptr;
  }

private:
  T *m_global = nullptr;
  T m_value{};
};

} // namespace qftest
