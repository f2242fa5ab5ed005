"""The marker tables the fault tests judge a run by: in each database a table T with one row for
every batch of a script that ran there, so that its rows say what ran and how often. Written
and read with pytds, a client the project did not write, straight on the server (never through
a fault relay)."""

import pytds


def sql(port, password, database, text):
    """Runs a batch on the server as sa; the rows of its result."""
    with pytds.connect("127.0.0.1", database=database, user="sa", password=password, port=port,
                       autocommit=True, login_timeout=30) as c:
        with c.cursor() as cur:
            cur.execute(text)
            try:
                return cur.fetchall()
            except pytds.ProgrammingError:
                return []


class MarkerTables:
    """The table T of each of the databases, on the server at port."""

    def __init__(self, port, password, databases):
        self.port, self.password, self.databases = port, password, list(databases)

    def create(self):
        """Each database, new, with an empty T."""
        for db in self.databases:
            sql(self.port, self.password, "master", f"CREATE DATABASE [{db}]")
            sql(self.port, self.password, db, "CREATE TABLE T (n INTEGER PRIMARY KEY "
                                              "AUTOINCREMENT, v nvarchar(10))")

    def clear(self):
        for db in self.databases:
            sql(self.port, self.password, db, "DELETE FROM T")

    def rows(self):
        """Every database's marker rows, in the order they were inserted."""
        return {db: [r[0] for r in sql(self.port, self.password, db,
                                       "SELECT v FROM T ORDER BY n")]
                for db in self.databases}
