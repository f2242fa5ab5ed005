SELECT N'şehir'
