const Greeting = '你好';
var d: TDateTime;
    t: String;
begin
  d := Now;
  t := FormatDateTime('yyyy-mm-dd hh:nn:ss', d) + FormatFloat('#,##0.00', 1234.5);
  t := Copy(t, 2, 5) + UpperCase(Greeting) + Trim('  x  ') + IntToStr(Length(t));
  t := t + FloatToStr(StrToFloat('3.25')) + VarToStr(<v1>) + <frxDBDataset1."项目类型">;
  if Pos('x', t) > 0 then t := StringReplace(t, 'x', 'y', [rfReplaceAll]);
  ShowMessage(Format('%d %s %.2f', [1, t, 2.5]));
  ShowMessage(FloatToStr(SUM(<frxDBDataset1."Expr1001">, MasterData1)) + IntToStr(clRed));
end.
