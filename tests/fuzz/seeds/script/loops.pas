var
  i, n: Integer;
  s: String;
begin
  n := 0;
  for i := 1 to 100 do
    if i mod 3 = 0 then n := n + i else s := s + IntToStr(i);
  while n > 10 do n := n div 2;
  repeat n := n + 1 until n >= 20;
end.
