SELECT N'ş', 1.5e3, @x, #t, $y -- note
/* a /* nested */ one */ FROM dbo.[MUHHAR]