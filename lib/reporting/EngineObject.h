#pragma once

// The page builder as report scripts see it: `Engine`. Positions are report units from the
// page's left and top margins, as bands and objects are designed; the sandbox's table says
// which members a script may use.

#include "reporting/PageBuilder.h"
#include "script/Host.h"

#include <QObject>

#include <span>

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

    // What the sandbox lets through, called directly: the builder's failures and page
    // breaks leave through no meta-call of the toolkit.
    //   ShowBand(band)  prints the band where the page has got to, breaking the page when
    //                   it does not fit
    //   NewPage         a new page
    //   NewColumn       the page's next column, or a new page after the last one
    //   StopReport      ends the pass once the band being printed is done; the pages built
    //                   so far stay
    script::Value call(const QByteArray &name, std::span<script::MethodArg> args);
    // CurX and CurY.
    void write(const QByteArray &name, const script::Value &value);

private:
    Engine::State &m_st;
};

} // namespace mzsf::reporting
