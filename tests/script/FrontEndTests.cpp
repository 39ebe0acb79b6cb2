/*
 * Runs small script programs through compileScript against a TestHost and compares what they show,
 * holding four script languages to the same behaviour. Tables pair program text with the expected
 * messages; the tests clear the host's message list, compile, run the main statements and compare
 * the messages joined with '|'. Another table pairs faulty programs with the text and position of
 * the ScriptError they must give, whether it arises while compiling or while running. The
 * remaining tests cover handlers and expressions compiled in a program's own language, limits on
 * nesting and size, altered programs and the lookup of language names. Programs added to the
 * message tables, except Pascal ones, also feed the test with altered programs.
 */
#include "Mangler.h"
#include "TestHost.h"

#include "core/Exceptions.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <span>

using namespace mzsf::script;

namespace {

// One program per construct, written in each front end; all four give the same messages.
struct Construct {
    // Serves only the failure trace, where it stands beside the language number; it has no
    // influence on what is compiled.
    const char *name;
    // The main statements stand between the last begin and "end.", after the declarations. This is
    // the one column that the test with altered programs leaves out.
    const char *pascal;
    // Main statements sit in a bare brace block after the declarations. The texts may lean on
    // rules of the language itself: "int Primes[4] = {2, 3, 5}" leaves its fourth element to be
    // filled with 0, where the other languages write the 0 out. The digits then build up as 2, 23,
    // 235, 2350.
    const char *cpp;
    // Where JScript has no matching feature, the text reaches the same messages another way. It
    // shows k * 2 instead of calling Twice, because '&' in a parameter list is an error there, and
    // it builds a second object for pts[1], because assigning p would share one object instead of
    // copying it, and p.y would then change as well.
    const char *js;
    // Array sizes here are upper bounds, so Dim a(2) matches array[0..2] in Pascal and int a[3] in
    // C++, and ReDim d(1) gives the two elements that SetLength(d, 2) gives. The set construct is
    // written with Select Case lists and ranges, since the BASIC text uses no set type.
    const char *basic;
    // The one text that all four variants must produce. Each of these programs shows a single
    // message, so no '|' separator occurs in this column.
    const char *messages;
};

// The expected texts are built so that a wrong step shows up in them. In the loops, i skips 3 and
// stops at 6, leaving "1245", while n climbs 0, 3, 6, 9 and falls back to 5. "fboom" puts the f of
// the inner finally before the text of the outer handler. In "p1192" the last 2 is p.y, which must
// stay untouched when pts[1].y becomes 9, so it proves that a record is copied. For the sets, {0,
// 2} plus 1 minus 0 leaves "12".
const Construct constructs[] = {
    {"if, else and loops with break and continue",
     "var i, n: Integer; s: String;\n"
     "begin s := ''; n := 0;\n"
     "  for i := 1 to 10 do begin if i = 3 then Continue; if i > 5 then Break; s := s + IntToStr(i); end;\n"
     "  while n < 7 do n := n + 3;\n"
     "  repeat n := n - 1 until n <= 5;\n"
     "  if n = 5 then ShowMessage(s + ' ' + IntToStr(n)) else ShowMessage('no');\n"
     "end.",
     "int i, n; String s;\n"
     "{ s = \"\"; n = 0;\n"
     "  for (i = 1; i <= 10; i++) { if (i == 3) continue; if (i > 5) break; s += IntToStr(i); }\n"
     "  while (n < 7) n += 3;\n"
     "  do n--; while (!(n <= 5));\n"
     "  if (n == 5) ShowMessage(s + \" \" + IntToStr(n)); else ShowMessage(\"no\");\n"
     "}",
     "var s = '', n = 0;\n"
     "for (var i = 1; i <= 10; i++) { if (i == 3) continue; if (i > 5) break; s += IntToStr(i); }\n"
     "while (n < 7) n += 3;\n"
     "do { n -= 1; } while (n > 5);\n"
     "if (n == 5) ShowMessage(s + ' ' + IntToStr(n)); else ShowMessage('no');\n",
     "Dim i, n As Integer, s As String\n"
     "s = \"\" : n = 0\n"
     "For i = 1 To 10\n"
     "  If i = 3 Then Continue For\n"
     "  If i > 5 Then Exit For\n"
     "  s = s & i\n"
     "Next i\n"
     "While n < 7 : n = n + 3 : Wend\n"
     "Do : n = n - 1 : Loop Until n <= 5\n"
     "If n = 5 Then ShowMessage s & \" \" & n Else ShowMessage \"no\"\n",
     "1245 5"},
    {"case and switch: lists, ranges, strings, default",
     "var i: Integer; s: String;\n"
     "begin s := '';\n"
     "  for i := 0 to 4 do case i of 0: s := s + 'z'; 1, 2: s := s + 'a'; else s := s + 'e'; end;\n"
     "  case 'b' of 'a': s := s + 'A'; 'b': s := s + 'B'; end;\n"
     "  ShowMessage(s);\n"
     "end.",
     "int i; String s;\n"
     "{ s = \"\";\n"
     "  for (i = 0; i <= 4; i++) switch (i) { case 0: s += \"z\"; break; case 1: case 2: s += \"a\"; break; default: s += \"e\"; }\n"
     "  switch (\"b\") { case \"a\": s += \"A\"; break; case \"b\": s += \"B\"; break; }\n"
     "  ShowMessage(s);\n"
     "}",
     "var s = '';\n"
     "for (var i = 0; i <= 4; i++) switch (i) { case 0: s += 'z'; break; case 1: case 2: s += 'a'; break; default: s += 'e'; }\n"
     "switch ('b') { case 'a': s += 'A'; break; case 'b': s += 'B'; }\n"
     "ShowMessage(s);\n",
     "Dim i, s\n"
     "s = \"\"\n"
     "For i = 0 To 4\n"
     "  Select Case i\n"
     "    Case 0: s = s & \"z\"\n"
     "    Case 1, 2: s = s & \"a\"\n"
     "    Case Else: s = s & \"e\"\n"
     "  End Select\n"
     "Next\n"
     "Select Case \"b\"\n"
     "  Case \"a\": s = s & \"A\"\n"
     "  Case \"b\": s = s & \"B\"\n"
     "End Select\n"
     "ShowMessage s\n",
     "zaaeeB"},
    {"functions, recursion, results and by-reference parameters",
     "function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\n"
     "procedure Twice(var x: Integer); begin x := x * 2; end;\n"
     "var k: Integer;\n"
     "begin k := 4; Twice(k); ShowMessage(IntToStr(Fact(5)) + ' ' + IntToStr(k)); end.",
     "int Fact(int n) { if (n <= 1) return 1; return n * Fact(n - 1); }\n"
     "void Twice(int &x) { x = x * 2; }\n"
     "int k;\n"
     "{ k = 4; Twice(k); ShowMessage(IntToStr(Fact(5)) + \" \" + IntToStr(k)); }",
     "function Fact(n) { if (n <= 1) return 1; return n * Fact(n - 1); }\n"
     "var k = 4;\n"
     "ShowMessage(IntToStr(Fact(5)) + ' ' + IntToStr(k * 2));\n",
     "Function Fact(n As Integer) As Integer\n"
     "  If n <= 1 Then Return 1\n"
     "  Fact = n * Fact(n - 1)\n"
     "End Function\n"
     "Sub Twice(ByRef x As Integer)\n"
     "  x = x * 2\n"
     "End Sub\n"
     "Dim k As Integer\n"
     "k = 4 : Twice k\n"
     "ShowMessage IntToStr(Fact(5)) & \" \" & k\n",
     "120 8"},
    {"exceptions: raise or throw, except or catch, finally",
     "var s: String;\n"
     "begin s := '';\n"
     "  try try raise Exception.Create('boom'); finally s := s + 'f'; end;\n"
     "  except on E: Exception do s := s + E.Message; end;\n"
     "  ShowMessage(s);\n"
     "end.",
     "String s;\n"
     "{ s = \"\";\n"
     "  try { try { throw Exception.Create(\"boom\"); } finally { s += \"f\"; } }\n"
     "  catch (E) { s += E.Message; }\n"
     "  ShowMessage(s);\n"
     "}",
     "var s = '';\n"
     "try { try { throw Exception.Create('boom'); } finally { s += 'f'; } } catch (E) { s += E.Message; }\n"
     "ShowMessage(s);\n",
     "Dim s\n"
     "s = \"\"\n"
     "Try\n"
     "  Try\n"
     "    Throw Exception.Create(\"boom\")\n"
     "  Finally\n"
     "    s = s & \"f\"\n"
     "  End Try\n"
     "Catch E\n"
     "  s = s & E.Message\n"
     "End Try\n"
     "ShowMessage s\n",
     "fboom"},
    {"strings, conversions, choices and report objects",
     "var s: String;\n"
     "begin s := 'abc'; Memo1.Text := UpperCase(Copy(s, 2, 2)) + IIF(Length(s) = 3, '!', '?');\n"
     "  ShowMessage(Memo1.Text + s[1] + FormatFloat('0.0', 2.25 * 2)); end.",
     "String s;\n"
     "{ s = \"abc\"; Memo1.Text = UpperCase(Copy(s, 2, 2)) + (Length(s) == 3 ? \"!\" : \"?\");\n"
     "  ShowMessage(Memo1.Text + s[1] + FormatFloat(\"0.0\", 2.25 * 2)); }",
     "var s = 'abc'; Memo1.Text = UpperCase(Copy(s, 2, 2)) + (Length(s) == 3 ? '!' : '?');\n"
     "ShowMessage(Memo1.Text + s[1] + FormatFloat('0.0', 2.25 * 2));\n",
     "Dim s As String\n"
     "s = \"abc\" : Memo1.Text = UpperCase(Copy(s, 2, 2)) & IIf(Length(s) = 3, \"!\", \"?\")\n"
     "ShowMessage Memo1.Text & Mid(s, 1, 1) & FormatFloat(\"0.0\", 2.25 * 2)\n",
     "BC!a4.5"},
    {"string lists in memory",
     "var L: TStringList;\n"
     "begin L := TStringList.Create; L.Add('b'); L.Add('a'); L.Sort; ShowMessage(L[0] + IntToStr(L.Count)); L.Free; end.",
     "TStringList L;\n"
     "{ L = TStringList.Create(); L.Add(\"b\"); L.Add(\"a\"); L.Sort(); ShowMessage(L[0] + IntToStr(L.Count)); L.Free(); }",
     "var L = new TStringList(); L.Add('b'); L.Add('a'); L.Sort(); ShowMessage(L[0] + IntToStr(L.Count)); L.Free();\n",
     "Dim L\n"
     "Set L = TStringList.Create\n"
     "L.Add \"b\" : L.Add(\"a\") : L.Sort : ShowMessage L(0) & L.Count : L.Free\n",
     "a2"},
    {"report-object methods write their var arguments back",
     "var h, t: String; n: Integer; x: Double; f: Boolean;\n"
     "begin Memo1.Text := '-'; n := 2; x := 1; f := False;\n"
     "  if Memo1.SplitAt('ab-cd', h, t) then Memo1.Scale(n, x, f); ShowMessage(h + t + IntToStr(n)); end.",
     "String h, t; int n; double x; bool f;\n"
     "{ Memo1.Text = \"-\"; n = 2; x = 1; f = false;\n"
     "  if (Memo1.SplitAt(\"ab-cd\", h, t)) Memo1.Scale(n, x, f); ShowMessage(h + t + IntToStr(n)); }",
     "var h = '', t = '', n = 2, x = 1, f = false; Memo1.Text = '-';\n"
     "if (Memo1.SplitAt('ab-cd', h, t)) Memo1.Scale(n, x, f); ShowMessage(h + t + IntToStr(n));\n",
     "Dim h As String, t As String, n As Integer, x As Double, f As Boolean\n"
     "Memo1.Text = \"-\" : n = 2 : x = 1 : f = False\n"
     "If Memo1.SplitAt(\"ab-cd\", h, t) Then Memo1.Scale n, x, f\n"
     "ShowMessage h & t & n\n",
     "abcd6"},
    {"arrays: fixed, of arrays, dynamic, open parameters, bounds",
     "var a: array[0..2] of Integer; m: array[0..1, 0..2] of Integer; d: array of String; i: Integer;\n"
     "function Total(const v: array of Integer): Integer;\n"
     "var k: Integer; begin Result := 0; for k := Low(v) to High(v) do Result := Result + v[k]; end;\n"
     "begin\n"
     "  for i := 0 to 2 do a[i] := i * 10;\n"
     "  m[1, 2] := 7;\n"
     "  SetLength(d, 2); d[0] := 'x'; d[1] := 'y';\n"
     "  ShowMessage(IntToStr(Total(a)) + ' ' + IntToStr(m[1][2]) + ' ' + d[0] + d[1] + IntToStr(Length(d)) + IntToStr(High(a)));\n"
     "end.",
     "int a[3]; int m[2][3]; string d[]; int i;\n"
     "int Total(int v[]) { int k; int r = 0; for (k = Low(v); k <= High(v); k++) r += v[k]; return r; }\n"
     "{\n"
     "  for (i = 0; i <= 2; i++) a[i] = i * 10;\n"
     "  m[1][2] = 7;\n"
     "  SetLength(d, 2); d[0] = \"x\"; d[1] = \"y\";\n"
     "  ShowMessage(IntToStr(Total(a)) + \" \" + IntToStr(m[1][2]) + \" \" + d[0] + d[1] + IntToStr(Length(d)) + IntToStr(High(a)));\n"
     "}",
     "var a = [0, 0, 0], m = [[0, 0, 0], [0, 0, 0]], d = new Array(2);\n"
     "function Total(v) { var r = 0; for (var k = 0; k < v.length; k++) r += v[k]; return r; }\n"
     "for (var i = 0; i <= 2; i++) a[i] = i * 10;\n"
     "m[1][2] = 7;\n"
     "d[0] = 'x'; d[1] = 'y';\n"
     "ShowMessage(IntToStr(Total(a)) + ' ' + IntToStr(m[1][2]) + ' ' + d[0] + d[1] + IntToStr(d.length) + IntToStr(a.length - 1));\n",
     "Dim a(2) As Integer, m(1, 2) As Integer, d() As String, i As Integer\n"
     "Function Total(v() As Integer) As Integer\n"
     "  Dim k As Integer\n"
     "  Total = 0\n"
     "  For k = LBound(v) To UBound(v) : Total = Total + v(k) : Next\n"
     "End Function\n"
     "For i = 0 To 2 : a(i) = i * 10 : Next\n"
     "m(1, 2) = 7\n"
     "ReDim d(1) : d(0) = \"x\" : d(1) = \"y\"\n"
     "ShowMessage Total(a) & \" \" & m(1, 2) & \" \" & d(0) & d(1) & Len(d) & UBound(a)\n",
     "30 7 xy22"},
    {"initialised arrays",
     "const Primes: array[0..3] of Integer = (2, 3, 5, 0);\n"
     "var i, s: Integer;\n"
     "begin s := 0; for i := 0 to 3 do s := s * 10 + Primes[i]; ShowMessage(IntToStr(s)); end.",
     "int Primes[4] = {2, 3, 5}; int i, s;\n"
     "{ s = 0; for (i = 0; i < 4; i++) s = s * 10 + Primes[i]; ShowMessage(IntToStr(s)); }",
     "var Primes = [2, 3, 5, 0], s = 0;\n"
     "for (var i = 0; i < Primes.length; i++) s = s * 10 + Primes[i]; ShowMessage(IntToStr(s));\n",
     "Dim Primes, i, s\n"
     "Primes = Array(2, 3, 5, 0) : s = 0\n"
     "For i = 0 To UBound(Primes) : s = s * 10 + Primes(i) : Next\n"
     "ShowMessage s\n",
     "2350"},
    {"records, also in arrays and by reference",
     "type TPoint = record x, y: Integer; name: String; end;\n"
     "var p: TPoint; pts: array[0..1] of TPoint;\n"
     "procedure Shift(var r: TPoint; dx: Integer); begin r.x := r.x + dx; end;\n"
     "begin p.x := 1; p.y := 2; p.name := 'p'; Shift(p, 10); pts[1] := p; pts[1].y := 9;\n"
     "  ShowMessage(p.name + IntToStr(p.x) + IntToStr(pts[1].y) + IntToStr(p.y)); end.",
     "struct TPoint { int x, y; string name; };\n"
     "TPoint p; TPoint pts[2];\n"
     "void Shift(TPoint &r, int dx) { r.x = r.x + dx; }\n"
     "{ p.x = 1; p.y = 2; p.name = \"p\"; Shift(p, 10); pts[1] = p; pts[1].y = 9;\n"
     "  ShowMessage(p.name + IntToStr(p.x) + IntToStr(pts[1].y) + IntToStr(p.y)); }",
     "var p = {x: 1, y: 2, name: 'p'}, pts = [null, null];\n"
     "function Shift(r, dx) { r.x = r.x + dx; }\n"
     "Shift(p, 10); pts[1] = {x: p.x, y: 9};\n"
     "ShowMessage(p.name + IntToStr(p.x) + IntToStr(pts[1].y) + IntToStr(p.y));\n",
     "Type TPoint\n"
     "  x As Integer\n"
     "  y As Integer\n"
     "  name As String\n"
     "End Type\n"
     "Dim p As TPoint, pts(1) As TPoint\n"
     "Sub Shift(ByRef r As TPoint, dx As Integer)\n"
     "  r.x = r.x + dx\n"
     "End Sub\n"
     "p.x = 1 : p.y = 2 : p.name = \"p\" : Shift p, 10 : pts(1) = p : pts(1).y = 9\n"
     "ShowMessage p.name & p.x & pts(1).y & p.y\n",
     "p1192"},
    {"enumerations and sets with in",
     "type TColor = (Red, Green, Blue); TColors = set of TColor;\n"
     "var s: TColors; c: TColor; t: String;\n"
     "begin s := [Red, Blue]; Include(s, Green); Exclude(s, Red); t := '';\n"
     "  for c := Red to Blue do if c in s then t := t + IntToStr(Ord(c));\n"
     "  if 4 in [1, 3..5] then t := t + '!'; ShowMessage(t); end.",
     "enum TColor { Red, Green, Blue };\n"
     "set<TColor> s; int c; string t;\n"
     "{ s = [Red, Blue]; Include(s, Green); Exclude(s, Red); t = \"\";\n"
     "  for (c = Red; c <= Blue; c++) if (c in s) t += IntToStr(Ord(c));\n"
     "  if (4 in [1, 3, 4, 5]) t += \"!\"; ShowMessage(t); }",
     "var t = '';\n"
     "for (var c = 0; c <= 2; c++) if (c in [1, 2]) t += IntToStr(c);\n"
     "if (4 in [1, 3, 4, 5]) t += '!'; ShowMessage(t);\n",
     "Enum TColor\n"
     "  Red\n"
     "  Green\n"
     "  Blue\n"
     "End Enum\n"
     "Dim c As TColor, t As String\n"
     "t = \"\"\n"
     "For c = Red To Blue\n"
     "  Select Case c\n"
     "    Case Green, Blue: t = t & c\n"
     "  End Select\n"
     "Next\n"
     "Select Case 4\n"
     "  Case 1, 3 To 5: t = t & \"!\"\n"
     "End Select\n"
     "ShowMessage t\n",
     "12!"},
    {"nested functions reach the variables of the enclosing one",
     "function Outer(n: Integer): Integer;\n"
     "var acc: Integer;\n"
     "  procedure Add(k: Integer); begin acc := acc + k; end;\n"
     "var i: Integer;\n"
     "begin acc := 0; for i := 1 to n do Add(i); Result := acc; end;\n"
     "begin ShowMessage(IntToStr(Outer(4))); end.",
     "int Outer(int n) {\n"
     "  int acc = 0;\n"
     "  void Add(int k) { acc += k; }\n"
     "  for (int i = 1; i <= n; i++) Add(i);\n"
     "  return acc;\n"
     "}\n"
     "{ ShowMessage(IntToStr(Outer(4))); }",
     "function Outer(n) {\n"
     "  var acc = 0;\n"
     "  function Add(k) { acc += k; }\n"
     "  for (var i = 1; i <= n; i++) Add(i);\n"
     "  return acc;\n"
     "}\n"
     "ShowMessage(IntToStr(Outer(4)));\n",
     // BASIC nests no routines: the variable the routines share is the script's.
     "Dim acc\n"
     "Sub Add(k)\n"
     "  acc = acc + k\n"
     "End Sub\n"
     "Function Outer(n)\n"
     "  Dim i\n"
     "  acc = 0\n"
     "  For i = 1 To n : Add i : Next\n"
     "  Outer = acc\n"
     "End Function\n"
     "ShowMessage Outer(4)\n",
     "10"},
};

// Takes the constructs one by one and runs the four variants of each before moving on. The checks
// are of the EXPECT kind and errors are caught inside the inner loop, so one failing variant does
// not keep the rest from running, and a single run shows which languages disagree.
TEST(ScriptFrontEnds, EachConstructRunsTheSameInEachLanguage)
{
    // One host serves every program, so a report object may still carry what an earlier script
    // gave it. The programs that read Memo1.Text assign it first; a new one should do the same to
    // stay independent of the table's order.
    TestHost host;
    for (const Construct &c : constructs) {
        // Ties each text to the language it must be compiled as. A further language needs an entry
        // here as well as a column in Construct, otherwise its programs would never be run by this
        // test.
        const std::pair<ScriptLanguage, const char *> variants[] = {{ScriptLanguage::PascalScript, c.pascal},
                                                                    {ScriptLanguage::CppScript, c.cpp},
                                                                    {ScriptLanguage::JScript, c.js},
                                                                    {ScriptLanguage::BasicScript, c.basic}};
        for (const auto &[language, text] : variants) {
            // Language is printed as the number of its enumerator. The trace lasts until the end
            // of this iteration, so it is attached to the comparison as well as to the failure
            // added in the handler.
            SCOPED_TRACE(std::string(c.name) + " / language " + std::to_string(int(language)));
            // Messages pile up in the host across programs. Without this, the second variant of
            // the first construct would be compared as "1245 5|1245 5" and fail although it ran
            // correctly.
            host.messages.clear();
            try {
                // Names are bound against the host while compiling, which is why Memo1 can be used
                // in a script without a declaration.
                Program p = compileScript(QString::fromUtf8(text), host, language);
                p.runMain();
                // Joining before comparing also checks the number and order of the messages: a
                // missing, extra or swapped one changes the text. A program that shows nothing
                // gives an empty string and fails here too.
                EXPECT_EQ(host.messages.join(QLatin1Char('|')).toStdString(), c.messages);
            } catch (const ScriptError &e) {
                // Turns a script error into an ordinary test failure that carries its line and
                // column; if it were left to propagate, it would end the test and hide the results
                // of the remaining programs.
                ADD_FAILURE() << e.position().toStdString() << ": " << e.message().toStdString();
            }
        }
    }
}

// Programs of one language and the messages they show.
using Case = std::pair<const char *, const char *>;

// Counterpart of the four-language loop for programs that exist in one language only. The span
// takes a whole table together with its length, so the tables can grow without a change here.
void expectMessages(ScriptLanguage language, std::span<const Case> cases)
{
    // Shared by the whole table, so the programs build on one another's leftovers unless they
    // assign first. Those that show Memo1.Text or Memo1.Font.Color set them beforehand.
    TestHost host;
    for (const auto &[text, messages] : cases) {
        // These cases have no name, so the program text itself identifies the one that failed.
        SCOPED_TRACE(text);
        // Must come before the run, for the comparison below looks at everything the host has
        // collected since the last clear.
        host.messages.clear();
        try {
            // Decoding as UTF-8 matters for the BASIC table: one program expects Len of a string
            // of four Chinese characters to be 4, and another reads a dataset field by a Chinese
            // name. A byte-wise decoding would change both the length and the name.
            Program p = compileScript(QString::fromUtf8(text), host, language);
            p.runMain();
            // Here programs may show several messages, hence the separator. Some texts also
            // contain a '|' of their own, so the count of bars is not the count of messages.
            EXPECT_EQ(host.messages.join(QLatin1Char('|')).toStdString(), messages);
        } catch (const ScriptError &e) {
            // Reached for compile errors and run-time errors alike; the position tells them apart
            // only by the place it names in the script.
            ADD_FAILURE() << e.position().toStdString() << ": " << e.message().toStdString();
        }
    }
}

// JScript knows a scope's functions and vars throughout it, also before their declarations;
// its values change type as the script stores them.
const Case jscriptCases[] = {
    {"var s = 'abc'; s[2] = 'X'; var a = ['abc']; a[0] = 'z';\n"
     "ShowMessage(s + a[0]);\n",
     "aXcz"},
    {"var p = {}; p.list = [1, 2]; p.list[1] = 5; var q = p; q.name = 'shared';\n"
     "ShowMessage(IntToStr(p.list[0] + p.list[1]) + p.name);\n",
     "6shared"},
    {"Memo1.Font.Color = [1, 4]; ShowMessage(IntToStr(Memo1.Font.Color));\n", "5"},
    {"n = 3;\n"
     "ShowMessage(IntToStr(Twice(n)));\n"
     "var n;\n"
     "function Twice(x) { return Helper(x) * 2; }\n"
     "function Helper(x) { var y; y = x; return y; }\n",
     "6"},
    {"function Outer() { k = 2; return Inner(k) + 1; function Inner(v) { return v * 10; } var k; }\n"
     "ShowMessage(IntToStr(Outer()));\n",
     "21"},
    {"var k = 'global';\n"
     "function Shadow() { k = 'local'; return k; var k; }\n"
     "ShowMessage(Shadow() + ' ' + k);\n",
     "local global"},
    {"for (var i = 0; i < 2; i++) { var last = i; }\n"
     "ShowMessage(IntToStr(last) + IntToStr(i));\n",
     "12"},
    // Arrays grow when written past their end, by push and by length =, and shrink by length
    // =; every holder sees the same elements.
    {"var a = [1]; a[a.length] = 2; a[4] = 5; var b = a; b.push(6, 7); a.length = a.length + 1;\n"
     "var s = IntToStr(a.length) + IntToStr(b[6]) + IntToStr(a.push(8)) + VarToStr(a[3]);\n"
     "a.length = 2; var p = {list: []}; p.list[2] = 'x'; var m = [[]]; m[0][1] = 3;\n"
     "ShowMessage(s + ' ' + IntToStr(b.length) + IntToStr(b[1]) + IntToStr(p.list.length) + p.list[2] +\n"
     "  IntToStr(m[0].length) + IntToStr(m[0][1]));\n",
     "879 223x23"},
    // Functions as values of objects' properties, called as their methods with this the object.
    {"var counter = {n: 0, add: function(k) { this.n = this.n + k; return this.n; }};\n"
     "counter.add(2); var o = {f: function(x) { return x + 1; }, g: function() { return Twice(this.f(3)); }};\n"
     "function Twice(v) { return v * 2; }\n"
     "o.h = function(s) { var t = s + '!'; function Mark(u) { return IntToStr(this.f(0)) + u; } return Mark(t); };\n"
     "var other = {f: o.f}; var made = Make(5);\n"
     "function Make(base) { return {base: base, get: function() { return this.base * 10; }}; }\n"
     "ShowMessage(IntToStr(counter.add(5)) + IntToStr(o.f(2)) + IntToStr(o.g()) + o.h('hi') + IntToStr(other.f(9)) +\n"
     "  IntToStr(made.get()) + IntToStr(counter.n));\n",
     "7381hi!10507"},
};

// BasicScript: lines and comments, its blocks and loops, calls with and without parentheses,
// Subs and Dims known throughout the script.
const Case basicCases[] = {
    {"Option Explicit\n"
     "' a comment\n"
     "REM another one\n"
     "dim Total AS integer ' after a statement\n"
     "Total = 1 + _\n"
     "  2\n"
     "IF total = 3 THEN msgbox \"three\", 0, \"title\" : rem after a colon\n"
     "ShowMessage TOTAL\n",
     "three|3"},
    // A variable declared without a type holds Empty until assigned: 0 to arithmetic, "" to
    // text, each call of a routine anew; a Null from the data stays Null.
    {"Dim n, s, t, e\n"
     "n = n + 1 : s = s & \"x\" : t = t + \"y\"\n"
     "Function Sum3()\n"
     "  Dim i, k\n"
     "  For i = 1 To 3 : Sum3 = Sum3 + i : k = k - 1 : Next\n"
     "  Sum3 = Sum3 & k\n"
     "End Function\n"
     "If e = 0 And e = \"\" And Not (e = 1) And -e = 0 Then ShowMessage \"empty\"\n"
     "ShowMessage n & s & t & Sum3() & Sum3() & \"|\" & VarToStr(Null + 1) & \"|\" & VarToStr(<frxDBDataset1.\"none\"> + 1)\n",
     "empty|1xy6-36-3||"},
    {"Dim counts(2), grid(1, 1), i\n"
     "Sub Tally()\n"
     "  Dim local(1)\n"
     "  local(1) = local(1) + 1 : counts(0) = counts(0) + local(1)\n"
     "End Sub\n"
     "For i = 1 To 3 : counts(i Mod 2) = counts(i Mod 2) + i : grid(1, 0) = grid(1, 0) & i : Tally : Next\n"
     "ShowMessage counts(0) & \" \" & counts(1) & \" \" & counts(2) & \"|\" & grid(1, 0) & grid(0, 1) & \"|\"\n",
     "5 4 |123|"},
    {"Dim e, s\n"
     "s = \"a-b-c\"\n"
     "ShowMessage Left(s, 2) & Right(s, 2) & Left(s, -1) & Right(s, 99) & InStr(s, \"b\") & InStr(4, s, \"b\") & \"|\" & _\n"
     "  Replace(s, \"-\", \"+\") & \"[\" & Space(2) & LTrim(\" x\") & RTrim(\"y \") & \"]\" & Asc(\"A\") & \"|\" & _\n"
     "  (CInt(\"12\") + CLng(2.5)) & CDbl(\"1.5\") & CBool(1) & IsEmpty(e) & IsNull(e) & IsNull(Null) & Len(\"四个汉字\")\n",
     "a--ca-b-c30|a+b+c[  xy]65|141.5TrueTrueFalseTrue4"},
    {"Dim a\r\na = 1 + _\r\n  2 ' lines may end in CR LF\r\nREM\r\nShowMessage a\r\n", "3"},
    {"Dim i, s\n"
     "s = \"\"\n"
     "For i = 1 To 4\n"
     "  If i = 1 Then\n"
     "    s = s & \"a\"\n"
     "  ElseIf i = 2 Then\n"
     "    s = s & \"b\"\n"
     "  ElseIf i = 3 Then\n"
     "    If s = \"ab\" Then s = s & \"c\" Else s = s & \"?\"\n"
     "  Else\n"
     "    s = s & \"d\"\n"
     "  End If\n"
     "Next\n"
     "If s = \"abcd\" Then ShowMessage \"ok\" Else ShowMessage s\n"
     "If False Then ShowMessage \"no\"\n",
     "ok"},
    // Bounds and steps are taken once; after the loop its variable is one step past the end.
    {"Dim i, x As Double, s, n, k, c, stp\n"
     "s = \"\" : n = 0 : k = 0 : c = \"\"\n"
     "For i = 10 To 1 Step -3 : s = s & i & \",\" : Next\n"
     "s = s & \"|\" & i\n"
     "For x = 0 To 1 Step 0.25 : n = n + 1 : Next\n"
     "Do While k < 3 : k = k + 1 : Loop\n"
     "Do Until k = 0 : k = k - 1 : Loop\n"
     "Do : k = k + 2 : Loop While k < 5\n"
     "stp = 2\n"
     "For i = 1 To 6 Step stp : c = c & i : stp = 100 : Next\n"
     "stp = -2\n"
     "For i = 5 To 1 Step stp : c = c & i : Next\n"
     "Dim last : last = 3\n"
     "For i = 1 To last : last = 1 : c = c & \"+\" : Next\n"
     "ShowMessage s & \" \" & n & \" \" & k & \" \" & c\n",
     "10,7,4,1,|-2 5 6 135531+++"},
    // Exit and Continue aimed at an enclosing loop leave the loops between; the loop runs
    // again as new.
    {"Dim i, j, t, s\n"
     "s = \"\"\n"
     "For i = 1 To 3\n"
     "  j = 0\n"
     "  Do\n"
     "    j = j + 1\n"
     "    If j = 2 And i = 2 Then Continue For\n"
     "    If j = 3 Then Exit Do\n"
     "    If i = 3 Then Exit For\n"
     "    s = s & i & j & \" \"\n"
     "  Loop\n"
     "  s = s & \"/\"\n"
     "Next\n"
     "s = s & i & \" \"\n"
     "For t = 1 To 2\n"
     "  For i = 1 To 3\n"
     "    While True\n"
     "      Select Case i\n"
     "        Case 2: Exit For\n"
     "      End Select\n"
     "      Exit While\n"
     "    Wend\n"
     "    s = s & i\n"
     "  Next\n"
     "Next\n"
     "ShowMessage s\n",
     "11 12 /21 3 11"},
    {"Function Kind(v)\n"
     "  Select Case v\n"
     "    Case Is < 0: Kind = \"neg\"\n"
     "    Case 0: Kind = \"zero\"\n"
     "    Case 1 To 9, 11: Kind = \"small\"\n"
     "    Case Else: Kind = \"big\"\n"
     "  End Select\n"
     "End Function\n"
     "ShowMessage Kind(-5) & Kind(0) & Kind(5) & Kind(11) & Kind(10)\n"
     "Select Case \"y\"\n"
     "  Case \"x\", \"y\"\n"
     "    ShowMessage \"letter\"\n"
     "  Case \"y\"\n"
     "    ShowMessage \"only the first case that holds\"\n"
     "End Select\n",
     "negzerosmallsmallbig|letter"},
    {"ShowMessage (7 \\ 2) & \" \" & (7 Mod 3) & \" \" & 2 ^ 3 & \" \" & -2 ^ 2 & \" \" & \"a\" & 1 & True\n"
     "Dim o\n"
     "o = Nothing\n"
     "If o Is Nothing And Not (1 <> 1) And (True Xor False) And (1 < 2 Or 1 > 2) Then ShowMessage \"logic\"\n"
     "If Memo1 Is Nothing Then ShowMessage \"none\" Else ShowMessage \"memo\"\n",
     "3 1 8 -4 a1True|logic|memo"},
    {"Dim log\n"
     "log = \"\"\n"
     "Main\n"
     "Sub Main()\n"
     "  Note \"a\" : Note(\"b\") : Call Note(\"c\")\n"
     "  log = log & Twice(3) & Pick(True) & Pick(False)\n"
     "  Dim v : v = 1 : Bump v : log = log & v\n"
     "  Dim w : w = 1 : Keep w : log = log & w\n"
     "End Sub\n"
     "Sub Note(t)\n"
     "  log = log & t\n"
     "  If t = \"b\" Then Exit Sub\n"
     "  log = log & \".\"\n"
     "End Sub\n"
     "Function Twice(n)\n"
     "  Twice = n\n"
     "  Twice = Twice * 2\n"
     "End Function\n"
     "Function Pick(flag As Boolean) As String\n"
     "  Pick = \"y\"\n"
     "  If flag Then Exit Function\n"
     "  Pick = \"n\"\n"
     "End Function\n"
     "Sub Bump(ByRef x) : x = x + 1 : End Sub\n"
     "Sub Keep(x) : x = x + 1 : End Sub\n"
     "Sub SetLater() : later = 5 : End Sub\n"
     "Dim later\n"
     "SetLater\n"
     "ShowMessage log & later\n",
     "a.bc.6yn215"},
    {"Dim a(1 To 3) As Integer, i, s, e, d()\n"
     "For i = LBound(a) To UBound(a) : a(i) = i * i : Next\n"
     "s = \"\"\n"
     "For Each e In a : s = s & e & \" \" : Next\n"
     "ReDim d(1) : d(0) = \"p\" : d(1) = \"q\"\n"
     "ReDim Preserve d(2) : d(2) = \"r\"\n"
     "For Each e In d : s = s & e : Next e\n"
     "ReDim d(0)\n"
     "s = s & UBound(d) & \"[\" & d(0) & \"]\"\n"
     "For Each e In Array(1, \"two\") : s = s & e : Next\n"
     "ShowMessage s\n",
     "1 4 9 pqr0[]1two"},
    {"Const Rate = 2, Label As String = \"r\"\n"
     "Private count As Integer\n"
     "Public Sub Add2() : count = count + Rate : End Sub\n"
     "Add2 : add2 : ADD2\n"
     "ShowMessage Label & count\n",
     "r6"},
    {"Memo1.Text = \"t\"\n"
     "Memo1.Font.Color = clRed\n"
     "ShowMessage Memo1.Describe(\"n\", 2) & Memo1.Font.Color\n"
     "Memo1.Clear\n"
     "With Memo2\n"
     "  .Text = \"w\" : .Font.Name = .Text & \"f\"\n"
     "  With Memo1.Font : .Color = .Color + 1 : End With\n"
     "  ShowMessage .Describe(.Font.Name, Memo1.Font.Color)\n"
     "End With\n"
     "ShowMessage \"[\" & Memo1.Text & \"]\" & <frxDBDataset1.\"项目类型\"> & frxDBDataset1.\"Expr1001\" & <title>\n",
     "n2t255|wf256w|[]挂号12.5收费统计"},
    // Set before an assignment is the keyword; before a name and a value, the built-in (which
    // this host refuses).
    {"Dim nm, o\n"
     "nm = \"title\"\n"
     "Try : Set nm, \"x\" : Catch e : ShowMessage e.Message : End Try\n"
     "Set o = Memo1 : Set o.Font.Color = 2\n"
     "ShowMessage Get(nm) & o.Tag & Memo1.Font.Color\n",
     "Undeclared identifier: 'title'|收费统计72"},
};

// C++Script names types with typedef and fills arrays and structs from nested lists.
const Case cppCases[] = {
    {"typedef int Money; typedef Money TRow[3]; typedef struct { int x, y; string name; } TPoint;\n"
     "typedef struct TSize { int w, h; } TBox; typedef enum { Lo, Hi } TLevel; typedef struct TSize TOther;\n"
     "TRow r = {1, 2}; TPoint p = {1, 2, \"p\"}; TSize s = {3}; TBox b; TOther o; TLevel lv = Hi;\n"
     "{ b = s; o = b; ShowMessage(IntToStr(r[0] + r[1] + r[2]) + p.name + IntToStr(p.x + p.y) + IntToStr(o.w) +\n"
     "  IntToStr(o.h) + IntToStr(lv) + IntToStr(Length(r))); }",
     "3p33013"},
    {"int m[2][3] = {{1, 2, 3}, {4}}; struct P { int x; string n; int v[2]; };\n"
     "P ps[2] = {{1, \"a\", {5, 6}}, {2}}; int d[][2] = {{7, 8}}; double f[2] = {1, 2.5};\n"
     "{ ShowMessage(IntToStr(m[0][2]) + IntToStr(m[1][0]) + IntToStr(m[1][2]) + ps[0].n + IntToStr(ps[0].v[1]) +\n"
     "  IntToStr(ps[1].x) + ps[1].n + IntToStr(ps[1].v[0]) + IntToStr(Length(d)) + IntToStr(d[0][1]) + FloatToStr(f[0] + f[1])); }",
     "340a620183.5"},
    {"struct P { int x; string n; }; struct TW { P p[2]; P q; int k; };\n"
     "TW w = {{{1, \"a\"}, {2, \"b\"}}, {3, \"c\"}, 4};\n"
     "{ ShowMessage(w.p[1].n + IntToStr(w.p[0].x) + w.q.n + IntToStr(w.k)); }",
     "b1c4"},
    {"typedef int T2[2];\n"
     "int Sum(int k) { typedef struct { int a, b; } AB; AB v = {k, k + 1}; T2 w = {v.a, v.b}; return w[0] * w[1]; }\n"
     "{ ShowMessage(IntToStr(Sum(3)) + IntToStr(Sum(4))); }",
     "1220"},
};

// The hoisting cases call functions above their declaration: Outer sets k to 2, and Inner,
// declared after the return, gives 2 * 10, so the result is 21. In Shadow the later "var k" makes
// k local from the first line, so the global keeps its value. The method case also fixes that a
// nested function sees the object of the enclosing method: Mark, called without an object inside
// o.h, reads this.f(0) and gives "1hi!".
TEST(ScriptFrontEnds, JScriptHoistingAndValues)
{
    // In the array case a grows from [1] to two elements, to five by writing a[4], to seven by
    // b.push on the same array and to eight by length. That gives 8, b[6] = 7, 9 from the next
    // push and an empty text for the unset a[3], hence "879". Cutting a to 2 is then visible
    // through b as well. Strings, unlike arrays, are indexed from 1: s[2] = 'X' turns 'abc' into
    // 'aXc'.
    expectMessages(ScriptLanguage::JScript, jscriptCases);
}

// Covers names made by typedef, for arrays, structs, enumerations and other typedefs, both at
// script level and inside a function. Two names of one struct must stay assignable to each other:
// s is a TSize, b a TBox and o a TOther, and b = s; o = b carries w = 3 through to the end.
TEST(ScriptFrontEnds, CppScriptTypesAndInitialisers)
{
    // Short initialiser lists leave the rest at zero or empty. With m = {{1, 2, 3}, {4}}, m[1][0]
    // is 4 and m[1][2] is 0; ps[1] = {2} has x = 2, an empty n and v[0] = 0. An empty first
    // dimension takes its length from the list, so d[][2] = {{7, 8}} has length 1. The local
    // typedef case multiplies 3 * 4 and 4 * 5, giving "1220".
    expectMessages(ScriptLanguage::CppScript, cppCases);
}

// Several cases hinge on values and conversions. Sum3 shows "6-3" twice because its result and its
// local k start as Empty at each call; if they kept their values the second call would differ.
// CInt("12") + CLng(2.5) is 14, so 2.5 goes to the even neighbour 2, and -2 ^ 2 is -4 because the
// power binds tighter than the sign. Keep leaves w at 1 while Bump makes v 2, which separates
// parameters by value from ByRef ones.
TEST(ScriptFrontEnds, BasicScriptLinesBlocksAndCalls)
{
    // The loop cases fix when a bound or step is read. "For i = 10 To 1 Step -3" visits 10, 7, 4,
    // 1 and leaves i at -2; changing stp or last inside the body has no effect, so three '+'
    // appear although last drops to 1. After Exit For the variable keeps its current value, which
    // is why the case with nested loops shows 3 and not 4 after its first loop.
    expectMessages(ScriptLanguage::BasicScript, basicCases);
}

// Covers the ways into a program other than its main statements: calling a routine by name and
// compiling a separate expression. Both must follow the syntax the program was compiled with.
TEST(ScriptFrontEnds, HandlersAndExpressionsUseTheScriptsLanguage)
{
    TestHost host;
    // The handler is followed by a main block with nothing but line breaks in it, the case that
    // the next check depends on.
    Program p = compileScript(QStringLiteral("void Memo1OnBeforePrint(TfrxComponent Sender) { Memo1.Text = \"set\"; }\n"
                                             "{\n\n}"),
                              host, ScriptLanguage::CppScript);
    // An empty main block must count as no main statements, not as a program with something to
    // run.
    EXPECT_FALSE(p.hasMainStatements());
    // Argument count has to match the declared Sender parameter. An empty Value is enough, since
    // the handler never reads Sender.
    p.call(QStringLiteral("Memo1OnBeforePrint"), {Value()});
    // Looks at the host's own object, which proves that the script's assignment reached it and did
    // not stop at a copy.
    EXPECT_EQ(host.memo1.text().toStdString(), "set");
    // "==", "&&" and "!=" are the C++ spellings, so this passes only if the expression is read in
    // the language of p. Pascal writes the same test with "=", "and" and "<>".
    EXPECT_TRUE(p.compileExpression(QStringLiteral("1 == 1 && 2 != 3")).evaluate().toBool());
    // The remainder operator in C++ form: 7 = 1 * 4 + 3.
    EXPECT_EQ(p.compileExpression(QStringLiteral("7 % 4")).evaluate().toInt(), 3);
}

// The same entry points for BASIC, whose handlers are Subs and whose operators are partly words.
TEST(ScriptFrontEnds, BasicHandlersAndExpressions)
{
    TestHost host;
    // This script consists of a Sub alone. In BASIC, main statements are those written outside the
    // routines, so there is no block to mark where they would begin.
    Program p = compileScript(QStringLiteral("Sub Memo1OnBeforePrint(Sender)\n"
                                             "  Memo1.Text = \"set \" & Sender\n"
                                             "End Sub\n"),
                              host, ScriptLanguage::BasicScript);
    // Declaring a Sub must not count as a statement to run.
    EXPECT_FALSE(p.hasMainStatements());
    // Routine names are matched without regard to case, so an event name from a report finds its
    // handler however it is spelled.
    EXPECT_TRUE(p.hasProcedure(QStringLiteral("memo1onbeforeprint")));
    // The argument is used this time: '&' turns the number 1 into text and joins it to "set ".
    p.call(QStringLiteral("Memo1OnBeforePrint"), {Value(1)});
    EXPECT_EQ(host.memo1.text().toStdString(), "set 1");
    // Checks the word operators together with "=" as a comparison; in a statement the same sign
    // would assign.
    EXPECT_TRUE(p.compileExpression(QStringLiteral("1 = 1 And 2 <> 3 And Not False")).evaluate().toBool());
    EXPECT_EQ(p.compileExpression(QStringLiteral("7 Mod 4 & \"|\" & 7 \\ 2\n")).evaluate().toString().toStdString(),
              "3|3");
    // A dataset field with a quoted name works in an expression as it does in a script, without
    // the angle brackets that other cases put around it.
    EXPECT_EQ(p.compileExpression(QStringLiteral("frxDBDataset1.\"项目类型\"")).evaluate().toString().toStdString(),
              "挂号");
}

// Nesting past the limit is a compile error, at any size of input; long flat programs compile.
TEST(ScriptFrontEnds, BasicDeepNestingAndHugeInputAreErrorsNotCrashes)
{
    // Used by the lambda and by the flat program at the end.
    TestHost host;
    // Reduces a compilation to one text that can be compared. Nothing is run, so a "Stack
    // overflow" seen through it comes from compiling; the table of errors further down gets the
    // same message from scripts that recurse while running.
    auto message = [&](const QString &text) -> std::string {
        try {
            compileScript(text, host, ScriptLanguage::BasicScript);
            // No expectation below asks for this word, so an input that is accepted by mistake
            // fails with a readable difference.
            return "compiled";
        } catch (const ScriptError &e) {
            return e.message().toStdString();
        }
    };
    // Each string drives one kind of nesting far past the limit, because blocks, one-line
    // statements, brackets, prefix operators and loops can each nest on their own.
    QString blocks, lines, parens, signs, loops;
    for (int i = 0; i < 10000; ++i) {
        // These blocks are never closed. The limit has to be hit on the way in; otherwise the
        // compiler would reach the end of the text and report "Unexpected end of file" instead.
        blocks += QStringLiteral("If True Then\n");
        // Without line breaks, each If becomes the single statement governed by the one before it,
        // so the nesting grows along one line.
        lines += QStringLiteral("If True Then ");
        // Two prefix operators per round, 20000 in all, each taking the rest of the expression as
        // its operand.
        signs += QStringLiteral("Not -");
        // Loops without a closing Loop, so that again only the depth can be what stops the
        // compiler.
        loops += QStringLiteral("Do\n");
    }
    // The brackets are balanced, which makes this text well formed apart from its depth of 100000.
    parens = QStringLiteral("Dim x\nx = ") + QString(100000, QLatin1Char('(')) + QStringLiteral("1") +
             QString(100000, QLatin1Char(')'));
    EXPECT_EQ(message(blocks + QStringLiteral("ShowMessage 1\n")), "Stack overflow");
    EXPECT_EQ(message(lines + QStringLiteral("ShowMessage 1\n")), "Stack overflow");
    EXPECT_EQ(message(QStringLiteral("Dim x\nx = ") + signs + QStringLiteral("1")), "Stack overflow");
    EXPECT_EQ(message(loops), "Stack overflow");
    EXPECT_EQ(message(parens), "Stack overflow");
    // A chain of 5000 '&' has no brackets and no nested statements, yet it makes one very large
    // expression. It has a message of its own, distinct from that for nesting.
    EXPECT_EQ(message(QStringLiteral("Dim s\ns = \"a\"") + QStringLiteral(" & s").repeated(5000)),
              "Expression too complex");
    // The text is two characters longer than MaxSourceLength and is nothing but a comment, so the
    // size is refused whatever the content is.
    EXPECT_EQ(message(QStringLiteral("' ").append(QString(MaxSourceLength, QLatin1Char('x')))), "Program too large");

    // The opposite check: a program that is long but not nested must compile and run, so the
    // limits may not count statements one after another as depth.
    QString flat = QStringLiteral("Dim n\nn = 0\n");
    // Each round is one statement spread over two lines by the '_' continuation, then a colon and
    // an empty Rem, which keeps the small line rules in play 50000 times over. It adds 1 + 0 to n.
    for (int i = 0; i < 50000; ++i)
        flat += QStringLiteral("n = n + 1 _\n  + 0 : Rem \n");
    // Compiled directly and not through the lambda, which drops the program it compiles; this one
    // has to be run.
    Program p = compileScript(flat + QStringLiteral("ShowMessage n\n"), host, ScriptLanguage::BasicScript);
    host.messages.clear();
    p.runMain();
    // The sum equals the number of rounds, so a statement skipped or run twice anywhere in the
    // long text would show.
    EXPECT_EQ(host.messages.join(QLatin1Char('|')).toStdString(), "50000");
}

// Checks the exact wording and place of errors. Compile errors and run-time errors share the
// table, as both carry a position in the source.
TEST(ScriptFrontEnds, ErrorsCarryPositions)
{
    struct Err {
        ScriptLanguage language;
        // Written so that the intended error is the first one met, since the first exception ends
        // the case.
        const char *text;
        // Line and column, both counted from 1. It names the token at which the error was noticed:
        // in "{ int i; i = 1 }" the missing ';' is reported at the '}' in column 16. At the end of
        // the text it is the column just past the last character, as in "x = 1 +", seven
        // characters long and reported at 2:8.
        const char *position;
        // Compared in full. Names appear as spelled at the place of the error, so "Dim a" followed
        // by "Dim A" complains about 'A'.
        const char *message;
    };
    // Some entries only make sense in pairs. "If 1 = 1" is tried with LF and with CR LF and must
    // give 1:9 both times, so the CR does not move the column. For array growth, a.length =
    // 1048576 is accepted and the push after it fails, while a[1048576] fails at once because it
    // would need one element more; together they place the limit at exactly 1048576 elements.
    const Err cases[] = {
        {ScriptLanguage::CppScript, "{ int i; i = 1 }", "1:16", "';' expected"},
        {ScriptLanguage::CppScript, "{ x = 1; }", "1:3", "Undeclared identifier: 'x'"},
        {ScriptLanguage::JScript, "if (1 == 1 { }", "1:12", "')' expected"},
        {ScriptLanguage::JScript, "break;", "1:1", "BREAK or CONTINUE outside of loop"},
        {ScriptLanguage::JScript, "var s = 'abc;", "1:9", "Unterminated string"},
        {ScriptLanguage::CppScript, "{ /* never closed ", "1:3", "Unterminated comment"},
        {ScriptLanguage::CppScript, "int a[0];", "1:6", "Data type too large"},
        {ScriptLanguage::CppScript, "int a[2] = {1, 2, 3};", "1:19", "Too many initializers"},
        {ScriptLanguage::CppScript, "struct P { int x; int x; };", "1:23", "Identifier redeclared: 'x'"},
        {ScriptLanguage::CppScript, "set<double> s;", "1:5", "Ordinal type required"},
        {ScriptLanguage::CppScript, "struct TP { int x; };\nTP p;\n{ p.z = 1; }", "3:5", "Undeclared identifier: 'z'"},
        {ScriptLanguage::CppScript, "void F(int &x) { }\n{ F(3); }", "2:5", "Variable required"},
        {ScriptLanguage::CppScript, "void F() { while (true) { void G() { break; } } }", "1:38",
         "BREAK or CONTINUE outside of loop"},
        {ScriptLanguage::JScript, "f();\nfunction g() { }", "1:1", "Undeclared identifier: 'f'"},
        {ScriptLanguage::JScript, "function f(a, a) { }", "1:15", "Identifier redeclared: 'a'"},
        {ScriptLanguage::JScript, "function F() { var k = 1; }\nShowMessage(k);", "2:13", "Undeclared identifier: 'k'"},
        {ScriptLanguage::JScript, "var p = {x: 1, x: 2};", "1:16", "Identifier redeclared: 'x'"},
        {ScriptLanguage::JScript, "var a = [1, 2;", "1:14", "']' expected"},
        {ScriptLanguage::JScript, "function f() { }\nfunction f() { }", "2:10", "Identifier redeclared: 'f'"},
        {ScriptLanguage::CppScript, "typedef int T[2];\nT x = {1, 2, 3};", "2:14", "Too many initializers"},
        {ScriptLanguage::CppScript, "int m[2][2] = {{1, 2}, {3, 4, 5}};", "1:31", "Too many initializers"},
        {ScriptLanguage::CppScript, "struct P { int x; };\nP v = {1, 2};", "2:11", "Too many initializers"},
        {ScriptLanguage::CppScript, "struct P { int x; };\nP v = {\"a\"};", "2:8",
         "Incompatible types: 'Integer' and 'String'"},
        {ScriptLanguage::CppScript, "int a[2] = {{1}, 2};", "1:13", "Expression expected"},
        {ScriptLanguage::CppScript, "struct Q { int y; }; struct P { int x; };\nQ a; P v = {a};", "2:13",
         "Incompatible types: 'Integer' and 'Record'"},
        {ScriptLanguage::CppScript, "typedef struct TP { int x; } TP;", "1:30", "Identifier redeclared: 'TP'"},
        {ScriptLanguage::CppScript, "typedef nosuch T;", "1:9", "Type expected"},
        {ScriptLanguage::CppScript, "typedef struct Nowhere T;", "1:16", "Undeclared identifier: 'Nowhere'"},
        {ScriptLanguage::JScript, "function f(a, &b) { }", "1:15", "Identifier expected"},
        {ScriptLanguage::JScript, "f(1, 2);\nfunction f(a, &b) { }", "2:15", "Identifier expected"},
        {ScriptLanguage::JScript, "function f() { return [1]; }\nf()[0] = 2;", "2:1",
         "Left side cannot be assigned to"},
        {ScriptLanguage::JScript, "function F() { var local = 1; return {f: function() { return local; }}; }", "1:62",
         "Undeclared identifier: 'local'"},
        {ScriptLanguage::JScript, "var o = {};\no.f = function() { var inner = 1; return inner; };\ninner = 2;", "3:1",
         "Undeclared identifier: 'inner'"},
        {ScriptLanguage::JScript, "var n = this;", "1:9", "Undeclared identifier: 'this'"},
        {ScriptLanguage::JScript, "var o = {f: function(&a) { }};", "1:22", "Identifier expected"},
        {ScriptLanguage::JScript, "var o = {f: function() { break; }};", "1:26", "BREAK or CONTINUE outside of loop"},
        // Run-time errors: only arrays take a length, and growth stops at the limit on an
        // array's length.
        {ScriptLanguage::JScript, "var s = 'ab'; s.length = 1;", "1:15", "Array type required"},
        {ScriptLanguage::JScript, "var a = [];\na[1048576] = 1;", "2:1", "Out of memory"},
        {ScriptLanguage::JScript, "var a = [];\na.length = 1048576; a.push(0);", "2:23", "Out of memory"},
        {ScriptLanguage::JScript, "var a = [];\na.length = -1;", "2:1", "Range check error"},
        {ScriptLanguage::JScript, "var a = [];\na[-1] = 1;", "2:1", "Range check error"},
        {ScriptLanguage::JScript, "var o = {n: 1};\no.n(2);", "2:3", "Function expected"},
        {ScriptLanguage::JScript, "var o = {f: function(a) { return a; }};\no.f();", "2:3",
         "Not enough actual parameters"},
        {ScriptLanguage::JScript, "var o = {f: function() { return this.f(); }};\no.f();", "1:38", "Stack overflow"},
        {ScriptLanguage::BasicScript, "Dim x\nx = 1 +", "2:8", "Unexpected end of file"},
        {ScriptLanguage::BasicScript, "x = 1", "1:1", "Undeclared identifier: 'x'"},
        {ScriptLanguage::BasicScript, "If True Then\nShowMessage \"a\"", "2:16", "Unexpected end of file"},
        {ScriptLanguage::BasicScript, "For i = 1 To 3\nNext", "1:5", "Undeclared identifier: 'i'"},
        {ScriptLanguage::BasicScript, "Dim i\nFor i = 1 To 2\nNext j", "3:6",
         "Next control variable does not match For loop control variable"},
        {ScriptLanguage::BasicScript, "Sub A()\nEnd Function", "2:5", "'Sub' expected"},
        {ScriptLanguage::BasicScript, "Sub A()\nSub B()\nEnd Sub\nEnd Sub", "2:1", "Statement expected"},
        {ScriptLanguage::BasicScript, "Exit For", "1:6", "'Exit For' outside of For loop"},
        {ScriptLanguage::BasicScript, "Sub A()\nExit Function\nEnd Sub", "2:6", "'Exit Function' outside of Function"},
        {ScriptLanguage::BasicScript, "Dim s\ns = \"abc", "2:5", "Unterminated string"},
        {ScriptLanguage::BasicScript, "ShowMessage 1 2", "1:15", "End of statement expected"},
        {ScriptLanguage::BasicScript, "If 1 = 1\nEnd If", "1:9", "'Then' expected"},
        {ScriptLanguage::BasicScript, "If 1 = 1\r\nEnd If", "1:9", "'Then' expected"},
        {ScriptLanguage::BasicScript, "Sub F(a)\nEnd Sub\nF", "3:1", "Not enough actual parameters"},
        {ScriptLanguage::BasicScript, "Dim a\nDim A", "2:5", "Identifier redeclared: 'A'"},
        {ScriptLanguage::BasicScript, "Sub F()\nEnd Sub\nSub f()\nEnd Sub", "3:5", "Identifier redeclared: 'f'"},
        {ScriptLanguage::BasicScript, "Select Case 1\nCase Is\nEnd Select", "2:8", "Relational operator expected"},
        {ScriptLanguage::BasicScript, "Dim a(-1)", "1:7", "Low bound exceeds high bound"},
        {ScriptLanguage::BasicScript, "Dim x As Nosuch", "1:10", "Undeclared identifier: 'Nosuch'"},
        {ScriptLanguage::BasicScript, "Try\nEnd Try", "2:1", "'Catch' expected"},
        {ScriptLanguage::BasicScript, ".Text = 1", "1:1", "Statement expected"},
        {ScriptLanguage::BasicScript, "With Memo1\n  .Text = 1\nEnd Sub", "3:5", "'With' expected"},
        {ScriptLanguage::BasicScript, "With 1\nEnd With", "1:6", "Record, object or class type required"},
        {ScriptLanguage::BasicScript, "Throw", "1:6", "Re-raising an exception only allowed in exception handler"},
        {ScriptLanguage::BasicScript, "Dim x\nx = 1 #", "2:7", "Illegal character in input file: '#' ($23)"},
        {ScriptLanguage::BasicScript, "Dim s As String\nIf s Then s = 1", "2:4", "Type of expression must be BOOLEAN"},
        {ScriptLanguage::BasicScript, "Dim a(2)\na(3) = 1", "2:2", "Range check error"},
        {ScriptLanguage::BasicScript, "Sub R()\n  R\nEnd Sub\nR", "2:3", "Stack overflow"},
        {ScriptLanguage::BasicScript, "Dim d\nd = 1 \\ 0", "2:7", "Division by zero"},
        {ScriptLanguage::BasicScript, "Enum E\n  a = 9223372036854775807\n  b\nEnd Enum", "2:3",
         "Integer constant too large"},
    };
    // Its messages are not looked at here, so the loop does not clear them, though some scripts
    // may show one before they fail.
    TestHost host;
    for (const Err &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Compiling and running share one expression because the error may come from either
            // step. The temporary Program lives until the end of the full expression, so it
            // outlasts runMain.
            compileScript(QString::fromUtf8(c.text), host, c.language).runMain();
            // Only reached when neither step threw; without it, a faulty script that is accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ScriptError &e) {
            // Both parts are checked without stopping at the first mismatch, so a change that
            // alters the message and shifts the position shows up as two failures at once.
            EXPECT_EQ(e.message().toStdString(), c.message);
            EXPECT_EQ(e.position().toStdString(), c.position);
        }
    }
}

// Feeds altered copies of the programs above to the compiler. There is no expected output: an
// alteration may leave a program valid or break it, and either is fine as long as it ends normally
// or with an exception of the library.
TEST(ScriptFrontEnds, MangledProgramsNeverCrash)
{
    // Besides brackets, quotes and operators, the characters include the letters of "if", "for"
    // and "var", the hexadecimal form 0x1a, and '_', '\' and '^', which BASIC uses for continued
    // lines, integer division and powers.
    Mangler m(777, "(){}[]<>'\"=!&|+-*/%?:;,. \nifforvar0x1a_\\^#");
    // Kept for the whole run, so the compiler meets a host that thousands of earlier programs have
    // already been bound to.
    TestHost host;
    // Every program of the C-like languages and BasicScript above.
    std::vector<std::pair<ScriptLanguage, const char *>> programs;
    // Takes three of the four columns. The language is stored with each text, because the altered
    // copy must go to the same front end as its source.
    for (const Construct &c : constructs) {
        programs.emplace_back(ScriptLanguage::CppScript, c.cpp);
        programs.emplace_back(ScriptLanguage::JScript, c.js);
        programs.emplace_back(ScriptLanguage::BasicScript, c.basic);
    }
    // Only the program half of each Case is used; the expected messages mean nothing once the text
    // has been altered.
    for (const Case &c : jscriptCases)
        programs.emplace_back(ScriptLanguage::JScript, c.first);
    for (const Case &c : cppCases)
        programs.emplace_back(ScriptLanguage::CppScript, c.first);
    for (const Case &c : basicCases)
        programs.emplace_back(ScriptLanguage::BasicScript, c.first);
    // Each round alters one table program afresh, so the changes do not build up from round to
    // round.
    for (int iter = 0; iter < 3000; ++iter) {
        // The remainder keeps the index inside the vector, which must not be empty here. Binding
        // by reference is sound because the vector no longer changes once the loop starts.
        const auto &[language, program] = programs[m.next() % programs.size()];
        // Decoded before it is altered, so the changes work on characters and cannot split the
        // UTF-8 bytes of the Chinese texts.
        const QString text = m.mangled(QString::fromUtf8(program));
        try {
            Program p = compileScript(text, host, language);
            // Has to come before runMain, which does not return until the script ends; on this
            // single thread there would be no later moment to ask for it.
            p.requestCancel(); // compile only; a mangled loop could run forever
            // Its result is not checked. An exception from here that is an mzsf::Exception is
            // accepted just as one from compiling is; one of another type leaves the loop and
            // fails the test.
            p.runMain();
        } catch (const mzsf::Exception &) {
        }
    }
}

// Fixes how a language name is turned into a ScriptLanguage, including the two cases without a
// proper name.
TEST(ScriptFrontEnds, LanguageNames)
{
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("PascalScript")), ScriptLanguage::PascalScript);
    // A missing name means PascalScript and is not an error.
    EXPECT_EQ(scriptLanguageNamed(QString()), ScriptLanguage::PascalScript);
    // Lower case on purpose: together with "basicscript" below, it fixes that the lookup ignores
    // case.
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("c++script")), ScriptLanguage::CppScript);
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("JScript")), ScriptLanguage::JScript);
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("basicscript")), ScriptLanguage::BasicScript);
    // An unknown name must give an empty result and not fall back to Pascal as a missing one does,
    // so the two cases stay distinguishable. "VBScript" is a fitting probe, since it is close to a
    // name that is known.
    EXPECT_FALSE(scriptLanguageNamed(QStringLiteral("VBScript")));
}

} // namespace
