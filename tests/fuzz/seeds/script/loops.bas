Rem Loops, cases and arrays of every kind
Type TLine
  Name As String
  Qty As Integer
End Type
Enum TKind
  kCash
  kCard = 5
End Enum
Const Limit = 10
Dim i, j, s, lines(1) As TLine, d(), k As TKind
s = ""
For i = Limit To 1 Step -2
  j = 0
  Do While j < i
    j = j + 3
    If j = 6 Then Continue Do
    If i = 4 Then Exit For
  Loop
  Select Case i
    Case Is > 8: s = s & "big"
    Case 5 To 7, 2: s = s & "mid"
    Case Else: s = s & i
  End Select
Next
While j > 0 : j = j - 1 : Wend
Do : j = j + 1 : Loop Until j >= 3
lines(0).Name = "a" : lines(0).Qty = 2
ReDim d(2) : ReDim Preserve d(3)
For Each i In Array(1, "x", True, 2.5)
  s = s & VarToStr(i)
Next
k = kCard
If k = kCard And Not (s = "") Or False Xor True Then Memo1.Font.Color = clRed Else Memo1.Visible = False
ShowMessage s & lines(0).Name & 2 ^ 3 & (7 \ 2) & UBound(d)
