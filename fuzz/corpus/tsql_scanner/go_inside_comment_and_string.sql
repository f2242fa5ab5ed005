/* GO
GO */
INSERT INTO T VALUES ('it''s
GO
')
GO -- done
