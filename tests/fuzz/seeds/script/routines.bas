' Subs and functions, called with and without parentheses, before their definitions
Dim total As Integer, names(2) As String
Main

Sub Main()
  Dim i
  For i = 0 To UBound(names) Step 1
    names(i) = "n" & i
    total = total + Fact(i + 2)
  Next i
  Note names(1), total
  Call Note("again", total)
End Sub

Function Fact(n As Integer) As Integer
  If n <= 1 Then Return 1
  Fact = n * Fact(n - 1)
End Function

Sub Note(ByVal text, ByRef n)
  Memo1.Text = text & ": " & n _
    & " " & <frxDBDataset1."Expr1001"> & <v1>
  If n > 100 Then Exit Sub
  n = n Mod 7 \ 2
End Sub

Sub Test()
  Try
    Throw Exception.Create("boom")
  Catch e As Exception
    ShowMessage e.Message
  Finally
    total = 0
  End Try
End Sub
