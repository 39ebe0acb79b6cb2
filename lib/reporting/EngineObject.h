#pragma once

// The page builder as report scripts see it: `Engine`. Positions are report
// units from the page's left and top margins, as bands and objects are
// designed; the sandbox's table says which members a script may use.

#include "reporting/Engine.h"

#include <QObject>

namespace mzsf::reporting {

class TfrxEngine : public QObject {
  Q_OBJECT
  Q_PROPERTY(double CurX READ curX WRITE setCurX)
  Q_PROPERTY(double CurY READ curY WRITE setCurY)
  Q_PROPERTY(double FreeSpace READ freeSpace)
  Q_PROPERTY(int PageNo READ pageNo)
  Q_PROPERTY(int TotalPages READ totalPages)
  Q_PROPERTY(bool FinalPass READ finalPass)
  Q_PROPERTY(bool DoublePass READ doublePass)

public:
  explicit TfrxEngine(Engine::State &s) : m_st(s) {
    setObjectName(QStringLiteral("Engine"));
  }

  double curX() const;
  void setCurX(double v);
  double curY() const;
  void setCurY(double v);
  double freeSpace() const;
  int pageNo() const;
  int totalPages() const;
  bool finalPass() const;
  bool doublePass() const;

  // Prints the band where the page has got to, breaking the page when it does
  // not fit.
  Q_INVOKABLE void ShowBand(QObject *band);
  Q_INVOKABLE void NewPage();
  // The page's next column, or a new page after the last one.
  Q_INVOKABLE void NewColumn();
  // Ends the pass once the band being printed is done; the pages built so far
  // stay.
  Q_INVOKABLE void StopReport();

private:
  Engine::State &m_st;
};

} // namespace mzsf::reporting
