/*
 * Runs small scripts through the Pascal, C++ and JScript front ends and compares what they do with
 * fixed expectations. Each script is compiled by compileScript against a TestHost, which collects
 * the ShowMessage texts and supplies Memo1, and the resulting Program is then run, called or asked
 * to evaluate an expression. Because a host is reused for many scripts, its messages have to be
 * cleared before each run whose output is compared. Further tests cover error texts with their
 * positions, randomly damaged programs and the lookup of languages by name.
 */
#include "TestHost.h"

#include "core/Exceptions.h"
#include "script/Script.h"

#include <gtest/gtest.h>

using namespace mzsf::script;

namespace {

// One program per construct, written in each front end; all three give the same messages.
struct Construct {
    // Used only to label failures.
    const char *name;
    const char *pascal;
    const char *cpp;
    // JScript has no by-reference parameters here, so the row with Twice computes k * 2 inline to
    // reach the same output.
    const char *js;
    // Compared with all messages of a run joined by '|'; each row shows a single message, so none
    // contains that character.
    const char *messages;
};

// The expected texts can be traced by hand. In the first row the for loop skips 3 and stops at 6,
// giving "1245", while n climbs 0, 3, 6, 9 and then counts down to 5. In the switch row 0 gives z,
// 1 and 2 give a, 3 and 4 give e, and the string 'b' adds B. In the exception row "f" precedes
// "boom" because the finally block runs before the outer handler. String indexes start at 1, so
// s[1] of 'abc' is 'a' and Copy(s, 2, 2) is 'bc'.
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
     "BC!a4.5"},
    {"string lists in memory",
     "var L: TStringList;\n"
     "begin L := TStringList.Create; L.Add('b'); L.Add('a'); L.Sort; ShowMessage(L[0] + IntToStr(L.Count)); L.Free; end.",
     "TStringList L;\n"
     "{ L = TStringList.Create(); L.Add(\"b\"); L.Add(\"a\"); L.Sort(); ShowMessage(L[0] + IntToStr(L.Count)); L.Free(); }",
     "var L = new TStringList(); L.Add('b'); L.Add('a'); L.Sort(); ShowMessage(L[0] + IntToStr(L.Count)); L.Free();\n",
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
     "abcd6"},
};

TEST(ScriptFrontEnds, EachConstructRunsTheSameInEachLanguage)
{
    // One host serves all rows, so Memo1 keeps its text from one script to the next; the rows that
    // read it assign it first.
    TestHost host;
    for (const Construct &c : constructs) {
        const std::pair<ScriptLanguage, const char *> variants[] = {
            {ScriptLanguage::PascalScript, c.pascal}, {ScriptLanguage::CppScript, c.cpp}, {ScriptLanguage::JScript, c.js}};
        for (const auto &[language, text] : variants) {
            // Adds the row and the numeric language to any failure below, since the same checks
            // run for every variant.
            SCOPED_TRACE(std::string(c.name) + " / language " + std::to_string(int(language)));
            // Without this, the second variant would be compared with the output of the first one
            // as well, such as "1245 5|1245 5".
            host.messages.clear();
            try {
                Program p = compileScript(QString::fromUtf8(text), host, language);
                p.runMain();
                EXPECT_EQ(host.messages.join(QLatin1Char('|')).toStdString(), c.messages);
            } catch (const ScriptError &e) {
                // Catching inside the inner loop lets the remaining variants run after one fails
                // to compile or throws while running.
                ADD_FAILURE() << e.position().toStdString() << ": " << e.message().toStdString();
            }
        }
    }
}

TEST(ScriptFrontEnds, HandlersAndExpressionsUseTheScriptsLanguage)
{
    TestHost host;
    // The handler is followed by a main block holding only blank lines, which must count as having
    // no main statements.
    Program p = compileScript(QStringLiteral("void Memo1OnBeforePrint(TfrxComponent Sender) { Memo1.Text = \"set\"; }\n"
                                             "{\n\n}"),
                              host, ScriptLanguage::CppScript);
    EXPECT_FALSE(p.hasMainStatements());
    // The handler is called by name without runMain having run first; the single Value fills its
    // Sender parameter.
    p.call(QStringLiteral("Memo1OnBeforePrint"), {Value()});
    EXPECT_EQ(host.memo1.text().toStdString(), "set");
    // The operators ==, && and != show that the expression is parsed by the front end the program
    // was compiled with, not as Pascal.
    EXPECT_TRUE(p.compileExpression(QStringLiteral("1 == 1 && 2 != 3")).evaluate().toBool());
    EXPECT_EQ(p.compileExpression(QStringLiteral("7 % 4")).evaluate().toInt(), 3);
}

TEST(ScriptFrontEnds, CompileErrorsCarryPositions)
{
    struct Err {
        ScriptLanguage language;
        const char *text;
        // Line and column, both counted from 1. A missing token is reported where the next one
        // stands: in "{ int i; i = 1 }" the ';' is missed at the '}' in column 16. An unclosed
        // string or comment is reported where it opens.
        const char *position;
        const char *message;
    };
    const Err cases[] = {
        {ScriptLanguage::CppScript, "{ int i; i = 1 }", "1:16", "';' expected"},
        {ScriptLanguage::CppScript, "{ x = 1; }", "1:3", "Undeclared identifier: 'x'"},
        {ScriptLanguage::JScript, "if (1 == 1 { }", "1:12", "')' expected"},
        {ScriptLanguage::JScript, "break;", "1:1", "BREAK or CONTINUE outside of loop"},
        {ScriptLanguage::JScript, "var s = 'abc;", "1:9", "Unterminated string"},
        {ScriptLanguage::CppScript, "{ /* never closed ", "1:3", "Unterminated comment"},
    };
    TestHost host;
    for (const Err &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The program is never run, so every row has to fail during compilation.
            compileScript(QString::fromUtf8(c.text), host, c.language);
            // Reached only if the script compiled; without it a row that raised no error would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
            EXPECT_EQ(e.position().toStdString(), c.position);
        }
    }
}

TEST(ScriptFrontEnds, MangledProgramsNeverCrash)
{
    const char alphabet[] = "(){}[]<>'\"=!&|+-*/%?:;,. \nifforvar0x1a_";
    TestHost host;
    // The fixed start value makes every run produce the same damaged programs, so a failure can be
    // repeated. Adding or reordering calls to rnd changes all later programs.
    std::uint32_t seed = 777;
    auto rnd = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32, which this generator needs. The result uses the
        // upper bits, as the low bits of such a generator repeat with short periods, and lies
        // between 0 and 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int iter = 0; iter < 3000; ++iter) {
        const Construct &c = constructs[rnd() % std::size(constructs)];
        ScriptLanguage language = rnd() % 2 ? ScriptLanguage::CppScript : ScriptLanguage::JScript;
        QString text = QString::fromUtf8(language == ScriptLanguage::CppScript ? c.cpp : c.js);
        int edits = 1 + int(rnd() % 4);
        // A removal can empty the text, and the modulo by its size would then divide by zero.
        for (int k = 0; k < edits && !text.isEmpty(); ++k) {
            int pos = int(rnd() % unsigned(text.size()));
            switch (rnd() % 3) {
            // Removes one to five characters; QString::remove cuts off at the end of the text if
            // fewer are left.
            case 0: text.remove(pos, 1 + int(rnd() % 5)); break;
            // The array ends in a terminating null character, and the - 1 keeps it out of the
            // choice.
            case 1: text.insert(pos, QLatin1Char(alphabet[rnd() % (sizeof alphabet - 1)])); break;
            default: text[pos] = QLatin1Char(alphabet[rnd() % (sizeof alphabet - 1)]); break;
            }
        }
        try {
            Program p = compileScript(text, host, language);
            p.requestCancel(); // compile only; a mangled loop could run forever
            p.runMain();
        } catch (const mzsf::Exception &) {
        }
    }
}

TEST(ScriptFrontEnds, LanguageNames)
{
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("PascalScript")), ScriptLanguage::PascalScript);
    // An empty name selects Pascal, whereas an unknown one must yield no language instead of
    // falling back.
    EXPECT_EQ(scriptLanguageNamed(QString()), ScriptLanguage::PascalScript);
    // The lower-case spelling checks that the lookup ignores case.
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("c++script")), ScriptLanguage::CppScript);
    EXPECT_EQ(scriptLanguageNamed(QStringLiteral("JScript")), ScriptLanguage::JScript);
    EXPECT_FALSE(scriptLanguageNamed(QStringLiteral("BasicScript")));
}

} // namespace
