/*
 * Runs small programs in the report script language, most of them Pascal, and checks what they
 * show, how they fail and that they can be stopped. In most tests a text goes through
 * compileScript with a TestHost, and the Program that comes back is started with runMain or
 * entered by name with call. What a script shows is collected in host.messages, and its effects on
 * report objects can be read back from the host. Failures come out as ScriptError, at compile time
 * or at run time, with a line and column the tests pin down exactly, while cancellation comes out
 * as mzsf::EAbort. The last test feeds damaged texts through the same path and asks only that
 * nothing but the library's own exceptions comes out.
 */
#include "Mangler.h"
#include "TestHost.h"

#include "core/Exceptions.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace mzsf::script;

namespace {

// One row of the table in the Scripts test: the name only labels a failure, and the script is a
// whole program.
struct ScriptCase {
    const char *name;
    const char *script;
    const char *messages; // ShowMessage texts joined by "|"
};

// Googletest builds a new fixture for each TEST_F, so no test sees the host of another. Within one
// test the host is shared by every script it compiles.
class ScriptTest : public ::testing::Test {
protected:
    // Compiles and runs one program and returns its messages joined by "|". Errors are not caught
    // here, so the caller decides whether an exception is a failure.
    QString runScript(const QString &text)
    {
        // Without this a second call in the same test would also return the messages of the first.
        // Only the messages are cleared: the host is the same object from call to call, so a
        // script should set what it reads from the memos.
        host.messages.clear();
        Program p = compileScript(text, host);
        p.runMain();
        return host.messages.join(QLatin1Char('|'));
    }
    TestHost host;
};

// A program with nothing between begin and end, and even an empty text, must compile, and
// hasMainStatements must say there is nothing to run.
TEST_F(ScriptTest, DefaultScriptRunsNothing)
{
    Program p = compileScript(QStringLiteral("begin\n\nend."), host);
    EXPECT_FALSE(p.hasMainStatements());
    // Running a program without main statements is allowed and must not throw.
    p.runMain();
    Program empty = compileScript(QString(), host);
    EXPECT_FALSE(empty.hasMainStatements());
    // Nested blocks of nothing run nothing either, as in the other languages.
    Program nested = compileScript(QStringLiteral("begin ; begin end; end."), host);
    EXPECT_FALSE(nested.hasMainStatements());
    // The counterpart: a single statement, even without a semicolon after it, is enough to turn
    // the answer to true.
    Program one = compileScript(QStringLiteral("begin ShowMessage('x') end."), host);
    EXPECT_TRUE(one.hasMainStatements());
}

// Table of language features, each checked through its messages alone. A new feature needs only a
// new row whose script makes the difference visible in a message.
TEST_F(ScriptTest, Scripts)
{
    // Expected texts are worked out by hand. In the loop case, i runs 5, 4, 3, 2: 4 is skipped by
    // continue and 2 breaks, leaving "53"; n climbs 3, 6, 9, 12, then falls to 7, where repeat
    // stops, so the text is "53 7". In the with case, Text inside the block means the memo's
    // property and not the variable of that name, so the memo ends as "x" and the variable stays
    // empty: "x5[]".
    const ScriptCase cases[] = {
        {"if-else chain",
         "var i: Integer;\n"
         "begin\n"
         "  for i := 1 to 3 do\n"
         "    if i = 1 then ShowMessage('one') else if i = 2 then ShowMessage('two') else ShowMessage('many');\n"
         "end.",
         "one|two|many"},
        {"case with ranges and else",
         "var i: Integer; s: String;\n"
         "begin\n"
         "  s := '';\n"
         "  for i := 0 to 6 do\n"
         "    case i of\n"
         "      0: s := s + 'z';\n"
         "      1, 2: s := s + 'a';\n"
         "      3..4: s := s + 'b';\n"
         "    else\n"
         "      s := s + 'e';\n"
         "    end;\n"
         "  ShowMessage(s);\n"
         "end.",
         "zaabbee"},
        {"case on strings",
         "var s: String;\n"
         "begin s := 'b'; case s of 'a': ShowMessage('A'); 'b': ShowMessage('B'); end; end.",
         "B"},
        {"downto, while, repeat, break, continue",
         "var i, n: Integer; s: String;\n"
         "begin\n"
         "  s := '';\n"
         "  for i := 5 downto 1 do begin if i = 4 then continue; if i = 2 then break; s := s + IntToStr(i); end;\n"
         "  n := 0; while n < 10 do begin Inc(n, 3); end;\n"
         "  repeat Dec(n) until n <= 7;\n"
         "  ShowMessage(s + ' ' + IntToStr(n));\n"
         "end.",
         "53 7"},
        {"for loop over an empty range runs nothing",
         "var i: Integer; begin for i := 3 to 1 do ShowMessage('x'); ShowMessage('done'); end.", "done"},
        {"procedures with var parameters",
         "procedure Swap(var a, b: Integer);\n"
         "var t: Integer;\n"
         "begin t := a; a := b; b := t; end;\n"
         "procedure Twice(var s: String); begin s := s + s; end;\n"
         "var x, y: Integer; s: String;\n"
         "begin x := 1; y := 2; Swap(x, y); s := 'ab'; Twice(s); Twice(s);\n"
         "  ShowMessage(IntToStr(x) + IntToStr(y) + s); end.",
         "21abababab"},
        {"var parameter passed on",
         "procedure AddOne(var n: Integer); begin n := n + 1; end;\n"
         "procedure AddTwo(var n: Integer); begin AddOne(n); AddOne(n); end;\n"
         "var k: Integer; begin k := 5; AddTwo(k); ShowMessage(IntToStr(k)); end.",
         "7"},
        {"recursion and function results",
         "function Fact(n: Integer): Integer;\n"
         "begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\n"
         "function Fib(n: Integer): Integer;\n"
         "begin if n < 2 then Fib := n else Fib := Fib(n - 1) + Fib(n - 2); end;\n"
         "begin ShowMessage(IntToStr(Fact(10)) + ' ' + IntToStr(Fib(15))); end.",
         "3628800 610"},
        {"exit with and without value",
         "function Sign(x: Integer): String;\n"
         "begin if x < 0 then Exit('neg'); if x = 0 then begin Result := 'zero'; Exit; end; Result := 'pos'; end;\n"
         "begin ShowMessage(Sign(-5) + Sign(0) + Sign(3)); end.",
         "negzeropos"},
        {"forward declarations",
         "function IsOdd(n: Integer): Boolean; forward;\n"
         "function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1); end;\n"
         "function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1); end;\n"
         "begin if IsEven(10) and IsOdd(7) then ShowMessage('ok'); end.",
         "ok"},
        {"constants and typed constants",
         "const Rate = 0.5; Name = 'x' + 'y'; Limit: Integer = 3;\n"
         "var v: Double = 4;\n"
         "begin Limit := Limit + 1; ShowMessage(FloatToStr(v * Rate) + Name + IntToStr(Limit)); end.",
         "2xy4"},
        {"local variables are fresh for each call",
         "function Count: Integer; var n: Integer; begin n := n + 1; Result := n; end;\n"
         "begin ShowMessage(IntToStr(Count) + IntToStr(Count())); end.",
         "11"},
        {"declared types convert on assignment",
         "var i: Integer; d: Double; s: String; c: Currency; b: Boolean; v: Variant;\n"
         "begin\n"
         "  v := '12'; i := v; d := 3; s := v; c := 2.345678; b := v = '12';\n"
         "  ShowMessage(IntToStr(i + 1) + ' ' + FloatToStr(d / 2) + ' ' + s + ' ' + CurrToStr(c) + ' ' + IIF(b, 'T', 'F'));\n"
         "end.",
         "13 1.5 12 2.3457 T"},
        {"try/except catches run-time errors",
         "var i: Integer;\n"
         "begin\n"
         "  try i := StrToInt('x'); ShowMessage('not here'); except ShowMessage('caught'); end;\n"
         "  try i := 0; i := 10 div i; except on E: Exception do ShowMessage(E.Message); end;\n"
         "  try raise Exception.Create('mine'); except on E: Exception do ShowMessage(E.ClassName + ':' + E.Message); end;\n"
         "end.",
         "caught|Division by zero|Exception:mine"},
        {"try/finally runs on the way out, raise re-raises",
         "procedure P;\n"
         "begin try raise Exception.Create('inner'); finally ShowMessage('finally'); end; end;\n"
         "begin\n"
         "  try try P; except ShowMessage('first'); raise; end; except on E: Exception do ShowMessage('outer ' + E.Message); end;\n"
         "end.",
         "finally|first|outer inner"},
        {"exit inside try/finally still runs finally",
         "procedure Q; begin try Exit; finally ShowMessage('f'); end; ShowMessage('not here'); end;\n"
         "begin Q; ShowMessage('after'); end.",
         "f|after"},
        {"host properties read and written by path",
         "begin\n"
         "  Memo1.Text := 'Total: ' + FormatFloat('0.00', <frxDBDataset1.\"Expr1001\">);\n"
         "  Memo1.Font.Color := clRed;\n"
         "  MasterData1.Visible := False;\n"
         "  Memo2.Left := Memo1.Font.Color / 5;\n"
         "  ShowMessage(Memo1.Text + ' ' + IntToStr(Memo1.Font.Color) + ' ' + IIF(MasterData1.Visible, 'v', 'h'));\n"
         "end.",
         "Total: 12.50 255 h"},
        {"indexed properties and methods",
         "begin\n"
         "  Memo1.Lines := 'a'#13#10'b';\n"
         "  Memo1.Lines[1] := 'c';\n"
         "  Memo1.Text := 'T';\n"
         "  ShowMessage(Memo1.Lines[0] + Memo1.Lines[1] + Memo1.Describe('n=', 5));\n"
         "  Memo1.Clear;\n"
         "  ShowMessage('[' + Memo1.Text + ']');\n"
         "end.",
         "acn=5T|[]"},
        {"string characters", "var s: String; begin s := 'abc'; s[2] := 'X'; ShowMessage(s + s[3]); end.", "aXcc"},
        {"objects in variables and casts",
         "var m: TfrxMemoView;\n"
         "begin m := Memo2; TfrxMemoView(m).Text := 'via var'; if m <> nil then ShowMessage(Memo2.Text); end.",
         "via var"},
        {"comments and letter case",
         "{ brace } (* paren *) // line\n"
         "VAR X: INTEGER;\n"
         "BEGIN x := 2; SHOWMESSAGE(inttostr(X * x)); END.",
         "4"},
        {"with on a report object",
         "var Text: String;\n"
         "begin with Memo1 do begin Text := 'w'; Font.Color := 5; Clear; Text := Text + 'x'; end;\n"
         "  ShowMessage(Memo1.Text + IntToStr(Memo1.Font.Color) + '[' + Text + ']'); end.",
         "x5[]"},
        {"program and uses headers", "program Report; uses Classes, SysUtils;\nbegin ShowMessage('h'); end.", "h"},
    };
    for (const ScriptCase &c : cases) {
        // The try is inside the loop so that a case that throws is reported under its name and the
        // remaining cases still run.
        try {
            EXPECT_EQ(runScript(QString::fromUtf8(c.script)).toStdString(), c.messages) << c.name;
        } catch (const mzsf::Exception &e) {
            ADD_FAILURE() << c.name << ": " << e.message().toStdString();
        }
    }
}

// Procedures are entered from outside by name, as a report does for its events, without runMain
// ever being called. The global Calls keeps its value from one call to the next, which the row
// numbers and the final expression depend on.
TEST_F(ScriptTest, EventHandlersCalledByName)
{
    Program p = compileScript(
        QStringLiteral("var Calls: Integer;\n"
                       "procedure Memo1OnBeforePrint(Sender: TfrxComponent);\n"
                       "begin\n"
                       "  Inc(Calls);\n"
                       "  TfrxMemoView(Sender).Text := 'row ' + IntToStr(Calls) + ' ' + <frxDBDataset1.\"项目类型\">;\n"
                       "end;\n"
                       "function Twice(x: Double): Double; begin Result := x * 2; end;\n"
                       "begin end."),
        host);
    // Lookup by name ignores letter case, and a global variable is not taken for a procedure.
    EXPECT_TRUE(p.hasProcedure(QStringLiteral("memo1onbeforeprint")));
    EXPECT_FALSE(p.hasProcedure(QStringLiteral("Calls")));
    p.call(QStringLiteral("Memo1OnBeforePrint"), {Value(static_cast<QObject *>(&host.memo1))});
    // The data field in the handler is read when the handler runs, so moving the host to another
    // row between the calls gives the second memo a different text from the first.
    host.row = 1;
    p.call(QStringLiteral("Memo1OnBeforePrint"), {Value(static_cast<QObject *>(&host.memo2))});
    EXPECT_EQ(host.memo1.text(), QStringLiteral("row 1 挂号"));
    EXPECT_EQ(host.memo2.text(), QStringLiteral("row 2 药费"));
    // A function's result comes back to the caller as a Value: 1.25 doubled is 2.5.
    EXPECT_EQ(p.call(QStringLiteral("Twice"), {Value(1.25)}).toDouble(), 2.5);
    // Both an unknown name and a call with too few arguments are refused with a ScriptError.
    EXPECT_THROW(p.call(QStringLiteral("Nope")), ScriptError);
    EXPECT_THROW(p.call(QStringLiteral("Twice")), ScriptError);

    // Expressions compiled in the script's scope see its globals and functions.
    Expression e = p.compileExpression(QStringLiteral("Twice(Calls)"));
    // Two handler calls have left Calls at 2, and Twice(2) gives 4. An expression that worked on
    // its own copy of the globals from before the calls would give 0.
    EXPECT_EQ(e.evaluate().toDouble(), 4.0);
}

// A program and the one error expected of it. Line and column both count from 1. The type needs a
// name other than ScriptError, since a type of that name in this namespace would hide the
// exception that the catch clauses below refer to.
struct ScriptError_ {
    const char *script;
    int line;
    int column;
    const char *message;
};

// Compiles each case without running it and compares message and position. The array is taken by
// reference so that its length N is deduced and the range loop works; as a pointer it would have
// lost its size.
template <size_t N> void expectCompileErrors(TestHost &host, const ScriptError_ (&cases)[N])
{
    for (const ScriptError_ &c : cases) {
        try {
            // The returned program is dropped: the error has to come from compilation itself.
            // Reaching the next line records a failure, and the loop goes on to the next case.
            compileScript(QString::fromUtf8(c.script), host);
            ADD_FAILURE() << "no error for " << c.script;
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message) << c.script;
            // Both sides are compared as "line:column" text, so a failure prints the two positions
            // in readable form.
            EXPECT_EQ(e.position().toStdString(), QStringLiteral("%1:%2").arg(c.line).arg(c.column).toStdString())
                << c.script;
        }
    }
}

// The position is part of what is promised: each error must point at the token a user would look
// at, not merely at the right line.
TEST_F(ScriptTest, CompileErrors)
{
    const ScriptError_ cases[] = {
        {"begin\n  x := 1;\nend.", 2, 3, "Undeclared identifier: 'x'"},
        {"var i: Integer\nbegin end.", 2, 1, "';' expected"},
        {"begin\n  ShowMessage('a')\n  ShowMessage('b');\nend.", 3, 3, "';' expected"},
        {"var : Integer; begin end.", 1, 5, "Identifier expected"},
        {"var i: Integer; begin i := 'x'; end.", 1, 28, "Incompatible types: 'Integer' and 'String'"},
        {"var s: String; begin s := 1 + 2; end.", 1, 27, "Incompatible types: 'String' and 'Integer'"},
        {"var i: Integer; begin if i then ; end.", 1, 26, "Type of expression must be BOOLEAN"},
        {"begin break; end.", 1, 7, "BREAK or CONTINUE outside of loop"},
        {"var i: Nothing; begin end.", 1, 8, "Undeclared identifier: 'Nothing'"},
        {"var i, i: Integer; begin end.", 1, 8, "Identifier redeclared: 'i'"},
        {"procedure P(var x: Integer); begin end;\nbegin P(3); end.", 2, 9, "Variable required"},
        {"procedure P(a: Integer); begin end;\nbegin P(1, 2); end.", 2, 12, "Too many actual parameters"},
        {"procedure P; forward;\nbegin end.", 1, 11, "Unsatisfied forward or external declaration: 'P'"},
        {"begin\n  ShowMessage('x');\nend", 3, 4, "'.' expected"},
        {"begin ShowMessage('x');", 1, 24, "Unexpected end of file"},
        {"const C = 1; begin C := 2; end.", 1, 20, "Left side cannot be assigned to"},
        {"var i: Integer; begin i; end.", 1, 23, "Statement expected"},
        {"begin raise; end.", 1, 12, "Re-raising an exception only allowed in exception handler"},
        {"begin Memo1.Text = 'x'; end.", 1, 18, "':=' expected"},
        {"var i: Integer; begin with i do ; end.", 1, 28, "Report object expected"},
    };
    expectCompileErrors(host, cases);
}

// Every routine the compiler builds itself counts its arguments the same way: too few are
// reported at the routine's name, the first one too many at that argument.
TEST_F(ScriptTest, IntrinsicRoutinesCountTheirArgumentsAlike)
{
    // In Inc(i, 1, 2) the third argument stands at column 33 and is the first one too many, while
    // a bare Inc is reported at its own name, column 7. Page# takes no arguments, so the 1 in
    // Page#(1) is already too many. The last two rows are not about counting: a name that does not
    // exist is undeclared, whatever arguments follow it.
    const ScriptError_ cases[] = {
        {"var i: Integer; begin Inc(i, 1, 2); end.", 1, 33, "Too many actual parameters"},
        {"begin Inc; end.", 1, 7, "Not enough actual parameters"},
        {"begin ShowMessage('a', 'b'); end.", 1, 24, "Too many actual parameters"},
        {"begin ShowMessage(IIF(True, 'a')); end.", 1, 19, "Not enough actual parameters"},
        {"var s: String; begin Delete(s, 1); end.", 1, 22, "Not enough actual parameters"},
        {"begin ShowMessage(Format('%d', [1], 2)); end.", 1, 37, "Too many actual parameters"},
        {"begin raise Exception.Create('a', 'b'); end.", 1, 35, "Too many actual parameters"},
        {"var L: TStringList; begin L := TStringList.Create(1); end.", 1, 51, "Too many actual parameters"},
        {"var a: array of Integer; begin SetLength(a); end.", 1, 32, "Not enough actual parameters"},
        {"var s: String; begin SetLength(s, 1, 2); end.", 1, 38, "Too many actual parameters"},
        {"begin ShowMessage(IntToStr(Length('ab', 1))); end.", 1, 41, "Too many actual parameters"},
        {"begin ShowMessage(Page#(1)); end.", 1, 25, "Too many actual parameters"},
        {"begin raise Exception.Make('a'); end.", 1, 23, "Undeclared identifier: 'Make'"},
        {"begin ShowMessage(Pages#); end.", 1, 19, "Undeclared identifier: 'Pages#'"},
    };
    expectCompileErrors(host, cases);
}

// These programs compile and fail only as they run. An unknown property of a report object belongs
// here, whereas an undeclared variable is already a compile error.
TEST_F(ScriptTest, RunTimeErrorsEndTheRunWithPosition)
{
    // An error inside an expression points at the operation: in 10 div i that is the div, at
    // column 27. The other rows point at the start of their statement, as with the assignment of
    // <Title> to an Integer, reported at 3:3.
    const ScriptError_ cases[] = {
        {"var i: Integer;\nbegin\n  i := 0;\n  ShowMessage(IntToStr(10 div i));\nend.", 4, 27, "Division by zero"},
        {"begin\n  raise Exception.Create('boom');\nend.", 2, 3, "boom"},
        {"begin\n  Memo1.Nothing := 1;\nend.", 2, 3, "Unknown property: 'Nothing'"},
        {"var i: Integer;\nbegin\n  i := <Title>;\nend.", 3, 3,
         "Could not convert variant of type (String) into type (Integer)"},
        {"begin\n  Memo1.Tag := 3;\nend.", 2, 3, "Cannot assign to a read-only property: 'Tag'"},
    };
    for (const ScriptError_ &c : cases) {
        // Compiled outside the try, so a case that wrongly fails to compile ends the test instead
        // of passing for a run-time error.
        Program p = compileScript(QString::fromUtf8(c.script), host);
        try {
            p.runMain();
            ADD_FAILURE() << "no error for " << c.script;
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message) << c.script;
            EXPECT_EQ(e.position().toStdString(), QStringLiteral("%1:%2").arg(c.line).arg(c.column).toStdString())
                << c.script;
            // Tells the two kinds of ScriptError apart, since message and position alone do not
            // say when the error arose.
            EXPECT_TRUE(e.isRuntime());
        }
    }
}

// Recursion without end must come back as a ScriptError instead of using up the stack of the
// process, and the script's own except must not get hold of it.
TEST_F(ScriptTest, RunawayRecursionIsStackOverflow)
{
    Program p = compileScript(QStringLiteral("procedure R; begin R; end;\n"
                                             "begin try R; except ShowMessage('swallowed'); end; end."),
                              host);
    try {
        p.runMain();
        FAIL();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stack overflow"));
        EXPECT_EQ(e.position(), QStringLiteral("1:20"));
    }
    EXPECT_TRUE(host.messages.isEmpty()); // scripts cannot catch it
    // The program stays usable.
    Program q = compileScript(
        QStringLiteral(
            "function F(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := F(n - 1) + 1; end; begin end."),
        host);
    // F adds 1 at each level and so returns n only if every level ran: 400 levels must fit.
    EXPECT_EQ(q.call(QStringLiteral("F"), {Value(400)}).toInt(), 400);
    // After the overflow the same program must take calls again, so the error has to leave no
    // trace of the levels it came out of. F(10) on the next line would fail otherwise.
    EXPECT_THROW(q.call(QStringLiteral("F"), {Value(100000)}), ScriptError);
    EXPECT_EQ(q.call(QStringLiteral("F"), {Value(10)}).toInt(), 10);
}

// The compiler has to limit nesting as well, long before anything runs: thousands of statements
// inside one another must end in an error, not in a crash of the process.
TEST_F(ScriptTest, DeepStatementNestingIsAnError)
{
    // Apart from its depth this text is a correct program, as nested ifs need no closing end. The
    // error can therefore only come from the nesting.
    QString s = QStringLiteral("begin ");
    for (int i = 0; i < 10000; ++i)
        s += QStringLiteral("if True then ");
    s += QStringLiteral("ShowMessage('x') end.");
    try {
        compileScript(s, host);
        FAIL();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stack overflow"));
    }
    QString b = QStringLiteral("begin ") + QString(10000 * 6, QLatin1Char(' '));
    for (int i = 0; i < 10000; ++i)
        b += QStringLiteral("begin ");
    // None of these blocks is closed, so the message is left open here and only the kind of
    // exception is checked.
    EXPECT_THROW(compileScript(b, host), ScriptError);
}

// Doubling makes a string of 2 to the power k characters after k rounds, so thirty rounds would
// already pass a billion. The limit on length has to stop it after a few dozen steps at most.
TEST_F(ScriptTest, StringGrowthIsBounded)
{
    Program p = compileScript(QStringLiteral("var s: String; begin s := 'x'; while True do s := s + s; end."), host);
    try {
        p.runMain();
        FAIL();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("String too long"));
        // Column 53 is the plus sign: the concatenation is refused, not the assignment that would
        // have stored its result.
        EXPECT_EQ(e.position(), QStringLiteral("1:53"));
    }
    Program q =
        compileScript(QStringLiteral("begin ShowMessage(IntToStr(Length(StringOfChar('a', 1000000000)))); end."), host);
    // The limit also holds for a built-in that asks for a billion characters at once. The text has
    // compiled by now, so the error belongs to the run.
    EXPECT_THROW(q.runMain(), ScriptError);
}

// Different ways to keep running, each of which has to notice a request from another thread: an
// empty while, a repeat, nested for loops and repeated recursion. The for loops would end some
// day, but only after about two million million rounds.
TEST_F(ScriptTest, EndlessLoopStoppedByCancellation)
{
    for (const char *loop :
         {"begin while True do ; end.", "var i: Integer; begin repeat Inc(i) until False; end.",
          "var i, j: Integer; begin for i := 0 to 2147483647 do for j := 0 to 1000 do ; end.",
          "procedure P(n: Integer); begin if n > 0 then P(n - 1); end; begin while True do P(100); end."}) {
        Program p = compileScript(QString::fromUtf8(loop), host);
        // The thread holds p by reference, so it must be joined before p goes out of scope at the
        // end of the round. Should the request come before runMain has started, it still counts,
        // because it stays in force until reset.
        std::thread canceller([&p] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p.requestCancel();
        });
        auto start = std::chrono::steady_clock::now();
        // EXPECT and not ASSERT: an early return here would destroy a thread that has not been
        // joined, which terminates the whole process.
        EXPECT_THROW(p.runMain(), mzsf::EAbort) << loop;
        canceller.join();
        // Five seconds against a request after 50 milliseconds leaves room for a slow machine
        // while still catching a loop that seldom looks for the request.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << loop;
        // Cancellation stays in force until reset.
        EXPECT_THROW(p.runMain(), mzsf::EAbort);
        p.resetCancel();
    }
}

// If the except clause could take the cancellation, the outer loop would enter the try again and
// the run would never end.
TEST_F(ScriptTest, CancellationCannotBeCaughtByTheScript)
{
    Program p = compileScript(
        QStringLiteral("begin while True do try while True do ; except ShowMessage('caught'); end; end."), host);
    // Requested before the run, so no second thread is needed.
    p.requestCancel();
    EXPECT_THROW(p.runMain(), mzsf::EAbort);
    EXPECT_TRUE(host.messages.isEmpty());
}

// Five calls and one type, all refused by the compiler, so no statement of such a script ever
// runs.
TEST_F(ScriptTest, ScriptReachesNothingOutsideTheReport)
{
    // Names that would reach the machine are simply not there.
    for (const char *s :
         {"begin DeleteFile('x'); end.", "begin Exec('ls'); end.", "begin GetEnvironmentVariable('HOME'); end.",
          "var f: TFileStream; begin end.", "begin WinExec('x', 0); end.", "begin LoadLibrary('x'); end."})
        EXPECT_THROW(compileScript(QString::fromUtf8(s), host), ScriptError) << s;
}

} // namespace

namespace {

// Mangled scripts and expressions must give errors, never crash or hang.
TEST(ScriptFuzz, MangledInputNeverCrashes)
{
    // One program, joined from adjacent literals, that touches many constructs at once: var
    // parameters, recursion, case, try, with, data fields and formatting. Damage to it can
    // therefore reach many parts of the compiler.
    const char *seeds[] = {
        "var i: Integer; s: String;\nprocedure P(var x: Integer); begin x := x + 1; end;\n"
        "function F(n: Integer): Integer; begin if n < 2 then Result := n else Result := F(n - 1) + F(n - 2); end;\n"
        "begin s := ''; for i := 1 to 3 do begin P(i); s := s + IntToStr(F(i)); end;\n"
        "case i of 1..3: s := s + 'a'; else s := 'b'; end;\n"
        "try raise Exception.Create('x'); except on E: Exception do s := E.Message; end;\n"
        "Memo1.Text := Format('%d %s', [i, s]) + FormatFloat('#,##0.00', <frxDBDataset1.\"Expr1001\">);\n"
        "with Memo1 do Font.Color := clRed; end.",
    };
    const char *exprs[] = {"<frxDBDataset1.\"Expr1001\"> * 2 + 1", "IIF(Page > 1, 'a' + #13#10, Copy('abc', 2, 1))",
                           "SUM(<frxDBDataset1.\"Expr1001\">, MasterData1) / COUNT(MasterData1)",
                           "FormatDateTime('yyyy-mm-dd', Date) + Memo1.Font.Name"};
    // The fixed seed makes every run use the same texts, so a failure can be repeated. Each draw
    // moves the generator on, so changing a seed text, the alphabet or the number of draws changes
    // the texts that follow.
    Mangler m(12345, "()[]<>'\"#$.,;:=+-*/ {}beginendif0129aZ_\n");
    TestHost host;
    // Even rounds take the script and odd rounds an expression, 1500 of each.
    for (int iter = 0; iter < 3000; ++iter) {
        bool script = iter % 2 == 0;
        // For an expression, the draw that picks it is made before mangled makes its own draws,
        // since an argument is evaluated before the function body runs.
        const QString text = m.mangled(QString::fromUtf8(script ? seeds[0] : exprs[m.next() % 4]));
        // A text may still be valid after the damage, so neither an error nor a success is
        // required. An exception of a type outside mzsf::Exception is not caught here and fails
        // the test.
        try {
            if (script) {
                Program p = compileScript(text, host);
                p.requestCancel(); // compile only; a mangled loop could run forever
                p.runMain();
            } else {
                // Expressions have no statements and so no loops, which is why they are evaluated
                // without a cancellation request.
                compileExpression(text, host).evaluate();
            }
        } catch (const mzsf::Exception &) {
        }
    }
}

} // namespace
