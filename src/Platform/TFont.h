// The platform's description of a font: a face name, a size, style bits
// (1 bold, 2 italic) and two integer properties, with no glyphs. TFont is
// its one implementation, a plain record.
#pragma once

class IZNFont {
public:
  virtual ~IZNFont() = default;
  virtual int GetParam() = 0;
  virtual IZNFont *SetParam(int value) = 0;
  // A new copy of the name (the caller frees it), or null without one.
  virtual char *GetName() = 0;
  // A copy of the text, reusing the block when it is large enough; null frees the name.
  virtual IZNFont *SetName(const char *text) = 0;
  virtual int GetSize() = 0;
  virtual IZNFont *SetSize(int value) = 0;
  virtual IZNFont *SetStyle(int value) = 0;
  virtual int GetStyle() = 0;
  virtual IZNFont *Assign(IZNFont *other) = 0;
  virtual int GetParam2() = 0;
};

class TFont : public IZNFont {
public:
  TFont() = default;
  ~TFont() override;
  TFont(const TFont &) = delete;
  TFont &operator=(const TFont &) = delete;

  int GetParam() override { return m_param; }
  IZNFont *SetParam(int value) override;
  char *GetName() override;
  IZNFont *SetName(const char *text) override;
  int GetSize() override { return m_size; }
  IZNFont *SetSize(int value) override;
  IZNFont *SetStyle(int value) override;
  int GetStyle() override { return m_style; }
  IZNFont *Assign(IZNFont *other) override;
  int GetParam2() override { return m_param2; }

private:
  int m_param = 0;
  char *m_name = nullptr;
  int m_size = 0;
  int m_style = 0;
  int m_param2 = 0;
};
