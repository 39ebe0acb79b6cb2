// One million evaluations of a memo expression that reads a field, against the same
// arithmetic in plain C++ over the same values.

#include "script/Script.h"

#include <chrono>
#include <cstdio>
#include <vector>

using namespace mzsf::script;

namespace {

constexpr int Evaluations = 1000000;
constexpr int Rows = 1000;

class BenchHost : public Host {
public:
    explicit BenchHost(bool currency) : m_currency(currency)
    {
        for (int i = 0; i < Rows; ++i) {
            m_doubles.push_back(i * 1.25 + 0.5);
            m_units.push_back(std::int64_t(i) * 12500 + 5000);
        }
    }
    std::optional<FieldRef> resolveField(const QString &alias, const QString &field) override
    {
        // The alias matches in any case, the field name only exactly; other names are left
        // unresolved.
        if (alias.compare(QLatin1String("frxDBDataset1"), Qt::CaseInsensitive) != 0 ||
            field != QLatin1String("Expr1001"))
            return std::nullopt;
        return FieldRef{0, 1};
    }
    Value fieldValue(FieldRef) override
    {
        // The reference is ignored because there is just one field. The row indexes the vectors
        // directly, so it must stay within 0 to Rows - 1.
        return m_currency ? Value::currencyUnits(m_units[size_t(row)]) : Value(m_doubles[size_t(row)]);
    }

    // Set from outside before each evaluation; this is how the compiled expression comes to see
    // another value.
    int row = 0;
    std::vector<double> m_doubles;
    std::vector<std::int64_t> m_units;

private:
    bool m_currency;
};

template <typename F> double timeIt(F &&f)
{
    // A steady clock, so a change of the system time during a run cannot distort the result.
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void keep(double &v)
{
    // The empty assembly claims to read and change v in memory, so the compiler has to produce
    // every value and cannot fold the plain loop away or work on several values at once.
    asm volatile("" : "+m"(v));
}

void run(bool currency)
{
    BenchHost host(currency);
    // Compiled once and outside the timing, so only evaluation is measured. The host is declared
    // first and so outlives the expression.
    Expression e = compileExpression(QStringLiteral("<frxDBDataset1.\"Expr1001\"> * 2 + 1"), host);

    double scriptSum = 0, plainSum = 0;
    double best = 1e300, bestPlain = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        double ms = timeIt([&] {
            double sum = 0;
            for (int i = 0; i < Evaluations; ++i) {
                host.row = i % Rows;
                sum += e.evaluate().toDouble();
            }
            scriptSum = sum;
        });
        best = std::min(best, ms);
        double pms = timeIt([&] {
            double sum = 0;
            for (int i = 0; i < Evaluations; ++i) {
                // For currency the division by 10000 is part of the plain loop's measured cost.
                double v =
                    currency ? double(host.m_units[size_t(i % Rows)]) / 10000.0 : host.m_doubles[size_t(i % Rows)];
                keep(v);
                sum += v * 2 + 1;
            }
            plainSum = sum;
        });
        bestPlain = std::min(bestPlain, pms);
    }
    // Milliseconds times 1e6 are nanoseconds: 50 ms for a million evaluations is 50 ns each. The
    // sums can be compared exactly because every term is a multiple of 0.5, which a double holds
    // without rounding at this size.
    std::printf("%-9s script: %8.2f ms (%6.1f ns/eval)   plain C++: %7.2f ms (%5.2f ns/eval)   ratio: %5.1fx   %s\n",
                currency ? "currency" : "double", best, best * 1e6 / Evaluations, bestPlain,
                bestPlain * 1e6 / Evaluations, best / bestPlain, scriptSum == plainSum ? "same sums" : "SUMS DIFFER");
}

// An ordinary report script's kind of work: loops, string building, a list, arrays and
// routine calls, all small.
constexpr const char *ScriptText = R"(
function Pad(const S: String; N: Integer): String;
begin
  Result := S;
  while Length(Result) < N do
    Result := '0' + Result;
end;

var
  L: TStringList;
  A: array of Integer;
  S: String;
  I, J, Sum: Integer;
begin
  Sum := 0;
  for J := 1 to 20 do
  begin
    L := TStringList.Create;
    S := '';
    SetLength(A, 1000);
    for I := 0 to 999 do
    begin
      A[I] := I * J;
      Sum := Sum + A[I] mod 7;
      S := S + Pad(IntToStr(I), 5) + ';';
      L.Add(Copy(S, Length(S) - 5, 6));
    end;
    Sum := Sum + L.Count + Length(S);
    L.Free;
  end;
end.
)";

// The same work in BasicScript.
constexpr const char *BasicScriptText = R"(
Function Pad(ByVal S As String, N As Integer) As String
  Pad = S
  While Len(Pad) < N
    Pad = "0" & Pad
  Wend
End Function

Dim L, A() As Integer, S As String, I As Integer, J As Integer, Sum As Integer
Sum = 0
For J = 1 To 20
  Set L = TStringList.Create
  S = ""
  ReDim A(999)
  For I = 0 To 999
    A(I) = I * J
    Sum = Sum + A(I) Mod 7
    S = S & Pad(IntToStr(I), 5) & ";"
    L.Add Mid(S, Len(S) - 5, 6)
  Next
  Sum = Sum + L.Count + Len(S)
  L.Free
Next
)";

void runScript(const char *language, const char *text, ScriptLanguage lang)
{
    // The scripts read no field, so the choice between doubles and currency has no effect here.
    BenchHost host(false);
    Program p = compileScript(QString::fromUtf8(text), host, lang);
    double best = 1e300;
    // One compiled program runs five times. The script resets Sum and S and writes each array
    // element before reading it, so every run does the same work.
    for (int rep = 0; rep < 5; ++rep)
        best = std::min(best, timeIt([&] { p.runMain(); }));
    std::printf("%-12s main block (20 x 1000 iterations of strings, a list, an array, calls): %8.2f ms\n", language,
                best);
}

} // namespace

int main()
{
    std::printf("%d evaluations of <frxDBDataset1.\"Expr1001\"> * 2 + 1 (best of 5)\n", Evaluations);
    run(false);
    run(true);
    runScript("PascalScript", ScriptText, ScriptLanguage::PascalScript);
    runScript("BasicScript", BasicScriptText, ScriptLanguage::BasicScript);
    return 0;
}
