function Fact(n: Integer): Integer;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

procedure Test;
var x: Variant;
begin
  x := Fact(10);
  try
    x := x div 0;
  except
    ShowMessage('caught');
  end;
end;

begin
  Test;
end.
