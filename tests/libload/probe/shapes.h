// Classes of the probe libraries whose objects the callers make themselves:
// the constructors are inline, so the callers name the classes' virtual
// tables, which live in the libraries with the virtual functions.
#pragma once

class ProbeShape {
public:
  explicit ProbeShape(int side) : m_side(side) {}
  virtual ~ProbeShape();
  virtual int Area() const;

protected:
  int m_side;
};

class ProbeGoneShape {
public:
  ProbeGoneShape() = default;
  virtual ~ProbeGoneShape();
  virtual int Value() const;
};
