DECLARE @i int = 0
again:
SET @i = @i + 1
IF @i < 3 GOTO again
ELSE
BEGIN
  GOTO done
END
SELECT 0
done: SELECT @i, x::y
