CREATE TABLE [a]]b] (x INT)
  go  
SELECT "q""x" FROM [a]]b]
