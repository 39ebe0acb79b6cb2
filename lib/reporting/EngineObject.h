#pragma once

// The page builder as report scripts see it: `Engine`. Positions are report units from the
// page's left and top margins, as bands and objects are designed; the table of script members
// (ScriptMembers.cpp) says which of them a script may use.

#include "reporting/PageBuilder.h"
#include "script/Host.h"

#include <QObject>

namespace mzsf::reporting {

class TfrxEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(double CurX READ curX)
    Q_PROPERTY(double CurY READ curY)
    Q_PROPERTY(double FreeSpace READ freeSpace)
    Q_PROPERTY(int PageNo READ pageNo)
    Q_PROPERTY(int TotalPages READ totalPages)
    Q_PROPERTY(bool FinalPass READ finalPass)
    Q_PROPERTY(bool DoublePass READ doublePass)

public:
    explicit TfrxEngine(Engine::State &s) : m_st(s) { setObjectName(QStringLiteral("Engine")); }

    double curX() const;
    double curY() const;
    double freeSpace() const;
    int pageNo() const;
    int totalPages() const;
    bool finalPass() const;
    bool doublePass() const;

    // What a script may change or call (the sandbox's table calls these directly: the
    // builder's failures and page breaks leave through no meta-call of the toolkit).
    void setCurX(double v);
    void setCurY(double v);
    // Prints the band where the page has got to, breaking the page when it does not fit; only
    // a band of the report being built.
    void showBand(QObject *band);
    void newPage();
    // The page's next column, or a new page after the last one.
    void newColumn();
    // Ends the pass once the band being printed is done; the pages built so far stay.
    void stopReport();

private:
    Engine::State &m_st;
};

} // namespace mzsf::reporting
