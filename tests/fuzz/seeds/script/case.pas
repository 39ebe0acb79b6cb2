var i: Integer;
procedure Main;
begin
  for i := 10 downto 0 do
    case i of
      0: ShowMessage('zero');
      1..5: ShowMessage('small');
    else
      ShowMessage(IntToStr(i));
    end;
end;
begin
  Main;
end.
