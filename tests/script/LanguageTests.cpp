/*
 * Compiles short Pascal scripts, runs them against a TestHost and compares what they show with
 * expected text, so the language is checked from outside, through its results. Most tests hand a
 * table of cases to expectMessages, which calls runScript for each row and turns a ScriptError
 * into a test failure. The tests of errors work the other way round: a script that gets through is
 * the failure, and the message and usually the position of the ScriptError are compared. A test
 * shares one host among its scripts, so the message list has to be emptied before each run, which
 * runScript does.
 */
#include "TestHost.h"

#include "script/Script.h"

#include <gtest/gtest.h>

#include <span>

using namespace mzsf::script;

namespace {

// One row of a table: the name appears in the trace of a failure, and the script must compile and
// run without a ScriptError for the row to pass.
struct Case {
    const char *name;
    const char *script;
    // A bar inside a shown text looks the same as the joint between two texts: "ab|cd|15 0.75
    // True" further down is two messages, the first being "ab|cd".
    const char *messages; // ShowMessage texts joined by "|"
};

// Returns everything one script showed, in order, as a single string; a script that shows nothing
// gives an empty one. Errors from compiling and from running both leave as ScriptError, so callers
// that must tell the two apart have to compile by themselves or ask the error.
QString runScript(TestHost &host, const char *text)
{
    // The host outlives the script, so without this the messages of the previous case would be
    // joined in front of this one's.
    host.messages.clear();
    // The literals hold UTF-8, including Chinese text in some cases, so they are decoded as such
    // before the compiler sees them.
    Program p = compileScript(QString::fromUtf8(text), host);
    p.runMain();
    return host.messages.join(QLatin1Char('|'));
}

// Each case runs in its own program and shows the expected messages.
void expectMessages(TestHost &host, std::span<const Case> cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The try sits inside the loop so that a script that throws fails its own row and the rows
        // after it still run.
        try {
            // Converting to std::string makes this a comparison of contents with the C string, and
            // lets a mismatch print as readable UTF-8. EXPECT rather than ASSERT keeps the loop
            // going.
            EXPECT_EQ(runScript(host, c.script).toStdString(), c.messages);
        } catch (const ScriptError &e) {
            ADD_FAILURE() << e.position().toStdString() << ": " << e.message().toStdString();
        }
    }
}

// Worked results: the static array sums 20 + 30 + 40 = 90, with length 3 and low bound 2. Total
// sees d[5..7] as v[0..2], giving 1*1 + 2*2 + 3*3 = 14, and [4, 5] gives 4*1 + 5*2 = 14 too. In
// the dynamic array case b[0] := 'w' shows through a, hence "wyz"; an emptied array has High -1.
TEST(ScriptLanguage, TypesOfData)
{
    // The set case builds its text step by step: [kA, kC] with kD included and kA excluded is [kC,
    // kD], which adds "c", "a" and "s". Adding kB and removing kD leaves [kB, kC], which adds "=".
    // The letters a to f that are also vowels are a and e, so n gains 1 for 'e' and nothing for
    // 'b'.
    const Case cases[] = {
        {"static array with its own bounds",
         "var a: array[2..4] of Integer; i, s: Integer;\n"
         "begin\n"
         "  for i := Low(a) to High(a) do a[i] := i * 10;\n"
         "  s := 0; for i := 2 to 4 do s := s + a[i];\n"
         "  ShowMessage(IntToStr(s) + ' ' + IntToStr(Length(a)) + ' ' + IntToStr(Low(a)));\n"
         "end.",
         "90 3 2"},
        {"two dimensions, and copies of static arrays are values",
         "var m, n: array[1..2, 1..3] of Integer;\n"
         "begin\n"
         "  m[2, 3] := 5; n := m; n[2][3] := 6;\n"
         "  ShowMessage(IntToStr(m[2, 3]) + IntToStr(n[2, 3]));\n"
         "end.",
         "56"},
        {"dynamic array: SetLength keeps what fits, copies share",
         "var a, b: array of String; i: Integer;\n"
         "begin\n"
         "  SetLength(a, 2); a[0] := 'x'; a[1] := 'y';\n"
         "  SetLength(a, 3); a[2] := 'z';\n"
         "  b := a; b[0] := 'w';\n"
         "  ShowMessage(a[0] + a[1] + a[2] + IntToStr(High(a)) + IntToStr(Length(b)));\n"
         "  SetLength(a, 0); ShowMessage(IntToStr(Length(a)) + IntToStr(High(a)));\n"
         "end.",
         "wyz23|0-1"},
        {"open array parameter counts from zero",
         "type TDigits = array[5..7] of Integer;\n"
         "var d: TDigits;\n"
         "function Total(const v: array of Integer): Integer;\n"
         "var i: Integer;\n"
         "begin Result := 0; for i := Low(v) to High(v) do Result := Result + v[i] * (i + 1); end;\n"
         "begin d[5] := 1; d[6] := 2; d[7] := 3;\n"
         "  ShowMessage(IntToStr(Total(d)) + ' ' + IntToStr(Total([4, 5])));\n"
         "end.",
         "14 14"},
        {"typed constant array",
         "const Names: array[0..2] of String = ('一', '二', '三');\n"
         "begin ShowMessage(Names[1] + Names[2]); end.",
         "二三"},
        {"records, nested in arrays, copied by value",
         "type TLine = record Name: String; Qty: Integer; Price: Double; end;\n"
         "var l: array[1..2] of TLine; r: TLine;\n"
         "begin\n"
         "  l[1].Name := 'a'; l[1].Qty := 2; l[1].Price := 1.5;\n"
         "  r := l[1]; r.Qty := 9;\n"
         "  ShowMessage(l[1].Name + IntToStr(l[1].Qty) + FloatToStr(l[1].Qty * l[1].Price) + IntToStr(r.Qty));\n"
         "end.",
         "a239"},
        {"enumerations: ordinals, bounds, case",
         "type TKind = (kCash, kCard, kInsurance);\n"
         "var k: TKind; s: String;\n"
         "begin\n"
         "  s := '';\n"
         "  for k := Low(TKind) to High(TKind) do\n"
         "    case k of kCash: s := s + 'C'; kCard, kInsurance: s := s + IntToStr(Ord(k)); end;\n"
         "  ShowMessage(s);\n"
         "end.",
         "C12"},
        {"sets: in, union, difference, Include, Exclude, subsets",
         "type TKind = (kA, kB, kC, kD); TKinds = set of TKind;\n"
         "const Vowels = ['a', 'e', 'i', 'o', 'u'];\n"
         "var s: TKinds; c: set of Char; n: Integer; t: String;\n"
         "begin\n"
         "  s := [kA, kC]; Include(s, kD); Exclude(s, kA);\n"
         "  t := '';\n"
         "  if kC in s then t := t + 'c';\n"
         "  if not (kA in s) then t := t + 'a';\n"
         "  if [kC, kD] <= s then t := t + 's';\n"
         "  s := s + [kB] - [kD]; if s = [kB, kC] then t := t + '=';\n"
         "  c := ['a'..'f'] * Vowels; n := 0;\n"
         "  if 'e' in c then n := n + 1; if 'b' in c then n := n + 10;\n"
         "  ShowMessage(t + IntToStr(n));\n"
         "end.",
         "cas=1"},
        {"subrange type and type aliases",
         "type TMonth = 1..12; TText = String;\n"
         "var m: TMonth; t: TText;\n"
         "begin m := High(TMonth); t := 'm'; ShowMessage(t + IntToStr(m) + IntToStr(Low(TMonth))); end.",
         "m121"},
    };
    TestHost host;
    expectMessages(host, cases);
}

// In the nested case Outer(1) adds each letter once and Outer(2) goes through Twice, giving "<ab>"
// and "<aabb>". Twice is two levels below the variable acc it changes, so the access has to pass
// through the frames of both enclosing routines.
TEST(ScriptLanguage, Routines)
{
    // The case about replacing the array expects "10": Put makes a share b's array and then writes
    // 7 through v, which still refers to the element of the old array. Length(a) is 1 and b[0]
    // stays 0; a 7 there would mean that the reference had followed the variable to its new array.
    const Case cases[] = {
        {"nested routines reach the locals of the routines around them",
         "function Outer(n: Integer): String;\n"
         "var acc: String;\n"
         "  procedure Add(const s: String);\n"
         "    procedure Twice; begin acc := acc + s + s; end;\n"
         "  begin if n > 1 then Twice else acc := acc + s; end;\n"
         "begin acc := '<'; Add('a'); Add('b'); Result := acc + '>'; end;\n"
         "begin ShowMessage(Outer(1) + Outer(2)); end.",
         "<ab><aabb>"},
        {"nested recursion keeps each activation's own locals",
         "function Fact(n: Integer): Integer;\n"
         "  function Step(k: Integer): Integer;\n"
         "  begin if k <= 1 then Result := 1 else Result := k * Step(k - 1); end;\n"
         "begin Result := Step(n); end;\n"
         "begin ShowMessage(IntToStr(Fact(5))); end.",
         "120"},
        {"var parameters: elements and fields, swapped in place",
         "type TPair = record a, b: Integer; end;\n"
         "var x: array[0..1] of Integer; p: TPair;\n"
         "procedure Swap(var l, r: Integer); var t: Integer; begin t := l; l := r; r := t; end;\n"
         "begin x[0] := 1; x[1] := 2; Swap(x[0], x[1]); p.a := 3; p.b := 4; Swap(p.a, p.b);\n"
         "  ShowMessage(IntToStr(x[0]) + IntToStr(x[1]) + IntToStr(p.a) + IntToStr(p.b)); end.",
         "2143"},
        {"a var argument stays valid while the callee replaces the array",
         "var a, b: array of Integer;\n"
         "procedure Put(var v: Integer); begin a := b; v := 7; end;\n"
         "begin SetLength(a, 1); SetLength(b, 1); Put(a[0]); ShowMessage(IntToStr(Length(a)) + IntToStr(b[0])); end.",
         "10"},
        {"function returning a record",
         "type TP = record x, y: Integer; end;\n"
         "function Make(a: Integer): TP; begin Result.x := a; Result.y := a * 2; end;\n"
         "var p: TP;\n"
         "begin p := Make(4); ShowMessage(IntToStr(p.x + p.y)); end.",
         "12"},
    };
    TestHost host;
    expectMessages(host, cases);
}

// Covers the call from host to script: callInOut takes the arguments as a vector and leaves the
// final values of var parameters in that same vector.
TEST(ScriptLanguage, VarParametersOfHandlersReachTheHost)
{
    TestHost host;
    // The main block is empty and runMain is not called; the handler can be called by name
    // straight after compiling.
    Program p = compileScript(QStringLiteral("procedure GetValue(const VarName: String; var Value: Variant);\n"
                                             "begin if VarName = 'Total' then Value := 42; end;\n"
                                             "begin end."),
                              host);
    // The second argument starts as a default Value, so the 42 checked below can only have come
    // from the handler.
    std::vector<Value> args = {Value(QStringLiteral("Total")), Value()};
    p.callInOut(QStringLiteral("GetValue"), args);
    EXPECT_EQ(args[1].toInt(), 42);
    // 'Other' fails the handler's test, so Value is not assigned. Starting from a text shows that
    // the caller's value comes back unchanged, neither cleared nor left at 42 from the first call.
    args = {Value(QStringLiteral("Other")), Value(QStringLiteral("kept"))};
    p.callInOut(QStringLiteral("GetValue"), args);
    EXPECT_EQ(args[1].toString().toStdString(), "kept");
}

// Scale turns 5, 3 and False into 15, 0.75 and True. In the last case the results are converted to
// the declared types: s becomes the text "12", and 10 / 4 = 2.5 is stored in the Integer i as 2.
// The Variant v keeps 2.5, since it has no fixed type to convert to.
TEST(ScriptLanguage, VarParametersOfHostMethodsWriteBack)
{
    // Memo1.Text is the separator SplitAt looks for; Scale triples, quarters and negates.
    const Case cases[] = {
        {"plain variables of each kind",
         "var h, t: String; n: Integer; x: Double; f: Boolean;\n"
         "begin Memo1.Text := '-'; h := 'old';\n"
         "  if Memo1.SplitAt('ab-cd', h, t) then ShowMessage(h + '|' + t);\n"
         "  n := 5; x := 3; f := False; Memo1.Scale(n, x, f);\n"
         "  ShowMessage(IntToStr(n) + ' ' + FloatToStr(x) + ' ' + VarToStr(f)); end.",
         "ab|cd|15 0.75 True"},
        {"nothing is written when the method leaves its var parameters alone",
         "var h, t: String;\n"
         "begin Memo1.Text := '#'; h := 'h'; t := 't';\n"
         "  if not Memo1.SplitAt('abc', h, t) then ShowMessage(h + t); end.",
         "ht"},
        {"array elements, record fields and fields of records in arrays",
         "type TR = record a: Integer; s: String; end;\n"
         "var st: array[1..2] of String; dyn: array of Integer; r: TR; rs: array[0..1] of TR;\n"
         "  x: Double; f: Boolean;\n"
         "begin Memo1.Text := ':'; SetLength(dyn, 2); dyn[1] := 2; r.a := 4; rs[1].a := 1; x := 1; f := True;\n"
         "  Memo1.SplitAt('k:v', st[1], st[2]); Memo1.Scale(dyn[1], x, f); Memo1.Scale(r.a, x, f);\n"
         "  Memo1.SplitAt('p:q', r.s, rs[1].s); Memo1.Scale(rs[1].a, x, f);\n"
         "  ShowMessage(st[1] + st[2] + IntToStr(dyn[1]) + IntToStr(r.a) + r.s + rs[1].s + IntToStr(rs[1].a) + IntToStr(rs[0].a)); end.",
         "kv612pq30"},
        {"a copy of a static array keeps what it had",
         "var a, b: array[0..0] of Integer; x: Double; f: Boolean;\n"
         "begin a[0] := 2; b := a; Memo1.Scale(a[0], x, f); ShowMessage(IntToStr(a[0]) + IntToStr(b[0])); end.",
         "62"},
        {"var and value parameters of the script's routines, and locals of enclosing routines",
         "procedure Outer(var n: Integer; v: Integer);\n"
         "var local: Integer; x: Double; f: Boolean;\n"
         "  procedure Inner; begin Memo1.Scale(local, x, f); end;\n"
         "begin local := 7; Memo1.Scale(n, x, f); Memo1.Scale(v, x, f); Inner;\n"
         "  ShowMessage(IntToStr(v) + ' ' + IntToStr(local)); end;\n"
         "var k: Integer;\n"
         "begin k := 2; Outer(k, 10); ShowMessage(IntToStr(k)); end.",
         "30 21|6"},
        {"what comes back takes the type of the variable",
         "var s: String; i: Integer; v, f: Variant;\n"
         "begin s := '4'; i := 10; f := 0; Memo1.Scale(s, i, f); ShowMessage(s + '.' + IntToStr(i) + VarToStr(f));\n"
         "  v := 10; Memo1.Scale(i, v, f); ShowMessage(FloatToStr(v) + VarToStr(f)); end.",
         "12.2True|2.5False"},
    };
    TestHost host;
    expectMessages(host, cases);
    // A var parameter needs a place to write to; the error names the call.
    const std::pair<const char *, const char *> errors[] = {
        {"var x: Double; f: Boolean;\nbegin Memo1.Scale(2 + 3, x, f); end.", "2:13"},
        {"var t: String;\nbegin Memo1.SplitAt('a', 'b', t); end.", "2:13"},
    };
    // Positions are line:column, counted from 1. In both scripts 2:13 is the method name after
    // "Memo1.", not the argument that cannot be written to.
    for (const auto &[script, position] : errors) {
        SCOPED_TRACE(script);
        try {
            runScript(host, script);
            // Reached when nothing was thrown; without it a script that wrongly ran through would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), "Variable required");
            EXPECT_EQ(e.position().toStdString(), position);
        }
    }
}

// Checks the wording and the place of errors, first those found while compiling, then those raised
// while running. The columns depend on the exact text of each script, so changing even a space
// before the marked spot means counting again.
TEST(ScriptLanguage, ErrorsOfTheNewConstructs)
{
    struct ErrorCase {
        const char *script;
        const char *position;
        const char *message;
    };
    // The position marks the part at fault, not the start of the statement: z in p.z, the low
    // bound in array[3..1], the right side of s := a, and the left side of kA := 1. Messages about
    // two types name the target first, then the source.
    const ErrorCase compile[] = {
        {"type TP = record x: Integer; end; var p: TP; begin p.z := 1; end.", "1:54", "Undeclared identifier: 'z'"},
        {"var a: array[3..1] of Integer; begin end.", "1:14", "Low bound exceeds high bound"},
        {"var a: array[0..100000000] of Integer; begin end.", "1:14", "Data type too large"},
        {"var a: array[0..2] of Integer; begin SetLength(a, 3); end.", "1:48", "Incompatible types"},
        {"var a: array of Integer; s: String; begin s := a; end.", "1:48", "Incompatible types: 'String' and 'Array'"},
        {"type TA = array[0..1] of Integer; TB = array[0..1] of String; var a: TA; b: TB; begin a := b; end.", "1:92",
         "Incompatible types: 'Array' and 'Array'"},
        {"type TK = (kA, kB); var k: TK; begin k := kA; kA := 1; end.", "1:47", "Left side cannot be assigned to"},
    };
    TestHost host;
    for (const ErrorCase &c : compile) {
        SCOPED_TRACE(c.script);
        try {
            // The program is dropped without being run, so the error has to come from the compiler
            // for the row to pass.
            compileScript(QString::fromUtf8(c.script), host);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
            EXPECT_EQ(e.position().toStdString(), c.position);
        }
    }
    // An index error is placed at the opening bracket: a[i] with i = 4 against the bounds 1..3
    // gives 2:16. A dynamic array starts empty, so even a[0] is out of range. Errors of SetLength
    // point at the length argument, and that of the set at the bracket opening its constructor.
    const ErrorCase runtime[] = {
        {"var a: array[1..3] of Integer; i: Integer;\nbegin i := 4; a[i] := 1; end.", "2:16", "Range check error"},
        {"var a: array of Integer;\nbegin ShowMessage(IntToStr(a[0])); end.", "2:29", "Range check error"},
        {"var a: array of Integer;\nbegin SetLength(a, -1); end.", "2:20", "Range check error"},
        {"var a: array of Integer;\nbegin SetLength(a, 2000000000); end.", "2:20", "Range check error"},
        {"var s: set of Integer;\nbegin s := [0..100000000]; end.", "2:12", "Set too large"},
    };
    for (const ErrorCase &c : runtime) {
        SCOPED_TRACE(c.script);
        try {
            runScript(host, c.script);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
            EXPECT_EQ(e.position().toStdString(), c.position);
        }
    }
}

// String positions count from 1 and count characters, not bytes: the three Chinese characters and
// 123 make length 6. After s[1] := 'X', deleting two characters at 2 leaves X123, and inserting
// gives X-123. At 99, past the end, Delete changes nothing while Insert appends.
TEST(ScriptLanguage, StringsDatesAndLocalLists)
{
    // 28 February 2024 plus two days is 1 March, because of the leap day. Sort and IndexOf ignore
    // case: Apple comes before fig, and 'FIG' is found at 1, while 'kiwi' gives -1. Setting Text
    // splits it at the line break into two entries. List indexes start at 0, unlike those of
    // strings.
    const Case cases[] = {
        {"string indexing, Copy, Pos, Delete, Insert",
         "var s: String; i: Integer; r: String;\n"
         "begin\n"
         "  s := '挂号费123'; r := '';\n"
         "  for i := Length(s) downto 1 do r := r + s[i];\n"
         "  s[1] := 'X';\n"
         "  Delete(s, 2, 2); Insert('-', s, 2); Delete(s, 99, 1); Insert('!', s, 99);\n"
         "  ShowMessage(r + ' ' + s + ' ' + Copy(s, 3, 2) + IntToStr(Pos('23', s)));\n"
         "end.",
         "321费号挂 X-123! 124"},
        {"conversions and dates",
         "var d: TDateTime;\n"
         "begin\n"
         "  d := EncodeDate(2024, 2, 28);\n"
         "  d := IncDay(d, 2);\n"
         "  ShowMessage(IntToStr(YearOf(d)) + '-' + IntToStr(MonthOf(d)) + '-' + IntToStr(DayOf(d)) + ' ' +\n"
         "    Chr(Ord('A') + 2) + UpperCase(Trim('  ab ')) + ' ' + FormatFloat('0.00', StrToFloat('2.5') * 2) + ' ' +\n"
         "    IntToStr(Succ(4)) + Pred('b'));\n"
         "end.",
         "2024-3-1 CAB 5.00 5a"},
        {"TStringList: Add, Count, Strings, Sort, IndexOf, Text, Free",
         "var L: TStringList; i: Integer; s: String;\n"
         "begin\n"
         "  L := TStringList.Create;\n"
         "  try\n"
         "    L.Add('pear'); L.Add('Apple'); L.Add('fig');\n"
         "    L.Sort;\n"
         "    s := '';\n"
         "    for i := 0 to L.Count - 1 do s := s + L.Strings[i] + ';';\n"
         "    L[0] := 'apricot';\n"
         "    ShowMessage(s + IntToStr(L.IndexOf('FIG')) + IntToStr(L.IndexOf('kiwi')));\n"
         "    L.Text := 'a' + #13#10 + 'b';\n"
         "    ShowMessage(IntToStr(L.Count) + L[1]);\n"
         "  finally\n"
         "    L.Free;\n"
         "  end;\n"
         "end.",
         "Apple;fig;pear;1-1|2b"},
        {"TList holds any values",
         "var L: TList;\n"
         "begin L := TList.Create; L.Add(Memo1); L.Add(3); ShowMessage(IntToStr(L.Count) + IntToStr(L.IndexOf(Memo1)) + IntToStr(L[1])); end.",
         "203"},
    };
    TestHost host;
    expectMessages(host, cases);
}

// The lists that scripts create have no methods for loading or saving files, so those names fail
// as undeclared. Using a list after Free, or reading an entry of an empty one, must end in a
// ScriptError as well.
TEST(ScriptLanguage, LocalListsReachNoFileAndFailCleanlyAfterFree)
{
    TestHost host;
    const char *scripts[] = {
        "var L: TStringList; begin L := TStringList.Create; L.SaveToFile('/tmp/x'); end.",
        "var L: TStringList; begin L := TStringList.Create; L.LoadFromFile('/etc/passwd'); end.",
        "var L: TStringList; begin L := TStringList.Create; L.Free; L.Add('x'); end.",
        "var L: TStringList; begin L := TStringList.Create; ShowMessage(L[0]); end.",
    };
    // Matched to the scripts by index, so both arrays need the same order and length; the loop
    // takes its count from the scripts.
    const char *messages[] = {"Undeclared identifier: 'SaveToFile'", "Undeclared identifier: 'LoadFromFile'",
                              "Invalid pointer operation", "List index out of bounds (0)"};
    for (size_t i = 0; i < std::size(scripts); ++i) {
        SCOPED_TRACE(scripts[i]);
        try {
            runScript(host, scripts[i]);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), messages[i]);
            // Holds for the undeclared names too: members of a list are looked up when the
            // statement runs, whereas an unknown record field such as p.z above is already refused
            // by the compiler.
            EXPECT_TRUE(e.isRuntime());
        }
    }
}

} // namespace
