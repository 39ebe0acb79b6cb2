// The memory budget of a program's scripts: what they hold in all, over every array, list,
// object and string, ends the run with "Out of memory" at the statement that went past it.

#include "TestHost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace mzsf::script;

namespace {

// Small enough that each script below goes far past it in a moment; without a budget each
// would go on to hold 30 to 200 times as much.
constexpr std::int64_t TestBudget = std::int64_t(4) * 1024 * 1024;
constexpr std::int64_t RoomyBudget = std::int64_t(2) * 1024 * 1024 * 1024;

struct Hostile {
    const char *name;
    ScriptLanguage language;
    const char *text;
    int line;           // of the statement that goes past the budget
    bool finite = true; // whether it ends at all, given room
};

const Hostile hostile[] = {
    // Lists, each within its own cap, kept alive by the program that made them.
    {"many lists", ScriptLanguage::PascalScript,
     "var L: TStringList; i, j: Integer;\n"
     "begin\n"
     "  for i := 1 to 100 do begin\n"
     "    L := TStringList.Create;\n"
     "    for j := 1 to 10000 do L.Add(IntToStr(j));\n"
     "  end;\n"
     "end.",
     5},
    {"many lists", ScriptLanguage::CppScript,
     "TStringList L; int i, j;\n"
     "{\n"
     "  for (i = 1; i <= 100; i++) {\n"
     "    L = TStringList.Create();\n"
     "    for (j = 1; j <= 10000; j++) L.Add(IntToStr(j));\n"
     "  }\n"
     "}",
     5},
    {"many lists", ScriptLanguage::JScript,
     "var L, i, j;\n"
     "for (i = 1; i <= 100; i++) {\n"
     "  L = new TStringList();\n"
     "  for (j = 1; j <= 10000; j++) L.Add(IntToStr(j));\n"
     "}",
     4},
    {"many TLists", ScriptLanguage::PascalScript,
     "var L: TList; i, j: Integer;\n"
     "begin\n"
     "  for i := 1 to 100 do begin\n"
     "    L := TList.Create;\n"
     "    for j := 1 to 10000 do L.Add(j);\n"
     "  end;\n"
     "end.",
     5},
    {"list text", ScriptLanguage::PascalScript,
     "var L: TStringList; S: String; i: Integer;\n"
     "begin\n"
     "  S := '';\n"
     "  for i := 1 to 20000 do S := S + 'line' + #13#10;\n"
     "  for i := 1 to 100 do begin\n"
     "    L := TStringList.Create;\n"
     "    L.Text := S;\n"
     "  end;\n"
     "end.",
     5},
    // Arrays, each within the cap on an array's length.
    {"arrays of arrays", ScriptLanguage::PascalScript,
     "var A: array of array of Integer; i: Integer;\n"
     "begin\n"
     "  SetLength(A, 40);\n"
     "  for i := 0 to 39 do SetLength(A[i], 100000);\n"
     "end.",
     4},
    {"arrays of arrays", ScriptLanguage::JScript,
     "var a = [], b, i;\n"
     "for (i = 0; i < 40; i++) {\n"
     "  b = [];\n"
     "  b.length = 100000;\n"
     "  a.push(b);\n"
     "}",
     4},
    {"arrays of arrays", ScriptLanguage::JScript,
     "var a = [], i;\n"
     "for (i = 0; i < 40; i++) a.push(new Array(100000));",
     2},
    {"copies of a fixed array", ScriptLanguage::PascalScript,
     "type TBig = array[0..99999] of Integer;\n"
     "var A: array of TBig; B: TBig; i: Integer;\n"
     "begin\n"
     "  SetLength(A, 40);\n"
     "  for i := 0 to 39 do begin A[i] := B; A[i][0] := i; end;\n"
     "end.",
     4},
    {"fixed arrays as elements", ScriptLanguage::PascalScript,
     "type TBig = array[0..99999] of Integer;\n"
     "var A: array of TBig;\n"
     "begin\n"
     "  SetLength(A, 100);\n"
     "end.",
     4},
    // Terabytes in one statement: refused before any of it is built.
    {"fixed arrays as a million elements", ScriptLanguage::PascalScript,
     "type TBig = array[0..99999] of Integer;\n"
     "var A: array of TBig;\n"
     "begin\n"
     "  SetLength(A, 1000000);\n"
     "end.",
     4, false},
    {"fixed arrays in every frame", ScriptLanguage::PascalScript,
     "type TBig = array[0..9999] of Integer;\n"
     "procedure Dive(n: Integer);\n"
     "var B: TBig;\n"
     "begin\n"
     "  B[0] := n;\n"
     "  if n > 0 then Dive(n - 1);\n"
     "end;\n"
     "begin Dive(400); end.",
     6},
    // Strings, each within the cap on a string's length, all different.
    {"distinct strings", ScriptLanguage::PascalScript,
     "var A: array of String; S: String; i: Integer;\n"
     "begin\n"
     "  S := StringOfChar('x', 100000);\n"
     "  SetLength(A, 1000);\n"
     "  for i := 0 to 999 do A[i] := S + IntToStr(i);\n"
     "end.",
     5},
    {"distinct strings", ScriptLanguage::CppScript,
     "string A[]; string S; int i;\n"
     "{\n"
     "  S = StringOfChar(\"x\", 100000);\n"
     "  SetLength(A, 1000);\n"
     "  for (i = 0; i < 1000; i++) A[i] = S + IntToStr(i);\n"
     "}",
     5},
    {"distinct strings", ScriptLanguage::JScript,
     "var a = [], s = StringOfChar('x', 100000), i;\n"
     "for (i = 0; i < 1000; i++) a.push(s + IntToStr(i));",
     2},
    {"strings from built-ins", ScriptLanguage::PascalScript,
     "var A: array of String; i: Integer;\n"
     "begin\n"
     "  SetLength(A, 1000);\n"
     "  for i := 0 to 999 do A[i] := StringOfChar('x', 100000 + i);\n"
     "end.",
     4},
    {"strings from Format", ScriptLanguage::PascalScript,
     "var A: array of String; S: String; i: Integer;\n"
     "begin\n"
     "  S := StringOfChar('x', 100000);\n"
     "  SetLength(A, 1000);\n"
     "  for i := 0 to 999 do A[i] := Format('%s%d', [S, i]);\n"
     "end.",
     5},
    {"strings edited in place", ScriptLanguage::PascalScript,
     "var A: array of String; S: String; i: Integer;\n"
     "begin\n"
     "  S := StringOfChar('x', 100000);\n"
     "  SetLength(A, 1000);\n"
     "  for i := 0 to 999 do begin A[i] := S; Insert('y', A[i], 1); end;\n"
     "end.",
     5},
    // Objects of the script, each with few fields.
    {"many objects", ScriptLanguage::JScript,
     "var a = [], i;\n"
     "for (i = 0; i < 100000; i++) a.push({x: i, name: 'row ' + IntToStr(i)});",
     2},
};

void PrintTo(const Hostile &h, std::ostream *os)
{
    *os << h.name;
}

class HostileMemory : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileMemory, EndsWithOutOfMemoryAtItsStatement)
{
    const Hostile &h = GetParam();
    TestHost host;
    Program p = compileScript(QString::fromUtf8(h.text), host, h.language);
    p.setMemoryBudget(TestBudget);
    try {
        p.runMain();
        ADD_FAILURE() << "no error";
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message().toStdString(), "Out of memory");
        // The column is the statement's or that of the operation in it whose charge went
        // past: which one depends on a few bytes of the estimate.
        EXPECT_EQ(e.line(), h.line);
        EXPECT_GT(e.column(), 0);
    }
    // The budget ends it, no other limit: with room the same script runs to its end.
    if (!h.finite)
        return;
    Program roomy = compileScript(QString::fromUtf8(h.text), host, h.language);
    roomy.setMemoryBudget(RoomyBudget);
    EXPECT_NO_THROW(roomy.runMain());
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileMemory, ::testing::ValuesIn(hostile), [](const auto &test) {
    std::string n = std::to_string(test.index) + "_";
    for (char ch : std::string(test.param.name))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

// A script's try/except cannot go on past the budget.
TEST(MemoryBudget, ExceptCannotCatchIt)
{
    TestHost host;
    Program p =
        compileScript(QStringLiteral("var L: TStringList; i: Integer;\n"
                                     "begin\n"
                                     "  L := TStringList.Create;\n"
                                     "  try\n"
                                     "    for i := 1 to 1000000 do L.Add(StringOfChar('x', 100) + IntToStr(i));\n"
                                     "  except\n"
                                     "    ShowMessage('caught');\n"
                                     "  end;\n"
                                     "end."),
                      host);
    p.setMemoryBudget(TestBudget);
    EXPECT_THROW(p.runMain(), ScriptError);
    EXPECT_TRUE(host.messages.isEmpty());
}

// What goes away stops counting: strings replaced, lists freed, arrays shrunk. These build
// many times the budget over the run while holding little of it at any moment.
TEST(MemoryBudget, WhatGoesAwayNoLongerCounts)
{
    const char *scripts[] = {
        "var S: String; i: Integer;\n"
        "begin for i := 1 to 200 do S := StringOfChar('x', 100000) + IntToStr(i); end.",
        "var L: TStringList; i, j: Integer;\n"
        "begin\n"
        "  for i := 1 to 100 do begin\n"
        "    L := TStringList.Create;\n"
        "    for j := 1 to 5000 do L.Add(IntToStr(j));\n"
        "    L.Free;\n"
        "  end;\n"
        "end.",
        "var A: array of Integer; i: Integer;\n"
        "begin for i := 1 to 100 do begin SetLength(A, 50000); SetLength(A, 0); end; end.",
        "procedure Work; var B: array[0..49999] of Integer; begin B[1] := 1; end;\n"
        "var i: Integer; begin for i := 1 to 100 do Work; end.",
    };
    TestHost host;
    for (const char *s : scripts) {
        SCOPED_TRACE(s);
        Program p = compileScript(QString::fromUtf8(s), host);
        p.setMemoryBudget(TestBudget);
        EXPECT_NO_THROW(p.runMain());
        // The same program runs again with what its first run left.
        EXPECT_NO_THROW(p.runMain());
    }
}

// Big structures a report may well build stay far within the default budget.
TEST(MemoryBudget, ReportSizedWorkRunsUnderTheDefault)
{
    TestHost host;
    Program p = compileScript(QStringLiteral("var L: TStringList; A: array of Integer; S: String; i: Integer;\n"
                                             "begin\n"
                                             "  L := TStringList.Create;\n"
                                             "  for i := 1 to 200000 do L.Add('row ' + IntToStr(i));\n"
                                             "  SetLength(A, 1000000);\n"
                                             "  for i := 0 to 999999 do A[i] := i;\n"
                                             "  S := '';\n"
                                             "  for i := 1 to 100000 do S := S + IntToStr(i mod 10) + ';';\n"
                                             "  ShowMessage(IntToStr(L.Count + Length(A) + Length(S)));\n"
                                             "end."),
                              host);
    EXPECT_NO_THROW(p.runMain());
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], QStringLiteral("1400000"));
}

// Declared fixed arrays are built as the script compiles: past the budget they are a compile
// error, before any of it is built or runs.
TEST(MemoryBudget, DeclarationsPastTheBudgetDoNotCompile)
{
    QString many = QStringLiteral("var\n"), cppMany, record = QStringLiteral("type\n"), fields;
    for (int i = 0; i < 20; ++i) {
        many += QStringLiteral("  v%1: array[0..999999] of Integer;\n").arg(i);
        cppMany += QStringLiteral("int v%1[1000000];\n").arg(i);
        // Types of their own, so that no two fields share a default.
        record += QStringLiteral("  A%1 = array[0..%2] of Integer;\n").arg(i).arg(999999 - i);
        fields += QStringLiteral(" f%1: A%1;").arg(i);
    }
    many += QStringLiteral("begin end.");
    cppMany += QStringLiteral("{ }");
    record += QStringLiteral("  R = record") + fields + QStringLiteral(" end;\nvar r: R;\nbegin end.");
    const std::pair<ScriptLanguage, QString> scripts[] = {{ScriptLanguage::PascalScript, many},
                                                          {ScriptLanguage::CppScript, cppMany},
                                                          {ScriptLanguage::PascalScript, record}};
    TestHost host;
    for (const auto &[language, text] : scripts) {
        SCOPED_TRACE(text.left(60).toStdString());
        try {
            compileScript(text, host, language);
            ADD_FAILURE() << "compiled";
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Out of memory"));
            EXPECT_FALSE(e.isRuntime());
        }
    }
}

// Fields of one record type share their default until written; each keeps its own value.
TEST(MemoryBudget, RecordFieldsOfOneTypeStayApart)
{
    TestHost host;
    Program p = compileScript(QStringLiteral("type TP = record x: Integer; a: array[0..2] of Integer; end;\n"
                                             "  TQ = record p, q: TP; end;\n"
                                             "var r: TQ;\n"
                                             "begin r.p.x := 1; r.p.a[1] := 2; r.q.a[2] := 3;\n"
                                             "  ShowMessage(IntToStr(r.p.x) + IntToStr(r.q.x) + IntToStr(r.p.a[1]) +\n"
                                             "    IntToStr(r.q.a[1]) + IntToStr(r.p.a[2]) + IntToStr(r.q.a[2])); end."),
                              host);
    p.runMain();
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], QStringLiteral("102003"));
}

} // namespace

namespace {

// Arrays inside arrays a million deep go away with their program, without running out of
// stack on the way.
TEST(MemoryBudget, ArraysNestedAMillionDeepGoAway)
{
    TestHost host;
    {
        Program p = compileScript(QStringLiteral("var a = 0, i;\nfor (i = 0; i < 1000000; i++) a = [a];\n"
                                                 "ShowMessage(IntToStr(a.length));"),
                                  host, ScriptLanguage::JScript);
        p.runMain();
        // Replaced while the program runs, as well as at its end.
        Program q = compileScript(QStringLiteral("var a = 0, i;\nfor (i = 0; i < 1000000; i++) a = [a];\na = 0;"), host,
                                  ScriptLanguage::JScript);
        q.runMain();
    }
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], QStringLiteral("1"));
}

} // namespace
