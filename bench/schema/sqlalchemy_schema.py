"""What a user would script with SQLAlchemy for a whole database: reflect every table and compile
an INSERT, an UPDATE and a DELETE for each, the WHERE over its primary key.

    sqlalchemy_schema.py URL TABLES [REPEATS]

Prints the seconds per table of the fastest run, or exits with 3 and a reason when SQLAlchemy
(or the engine's driver) is not installed. Reflection runs on a fresh engine each time, so no
cache of an earlier run helps."""
import sys
import warnings
import time

try:
    import sqlalchemy as sa
except ImportError as e:
    print(f"SQLAlchemy is not installed ({e}); install python3-sqlalchemy", file=sys.stderr)
    sys.exit(3)


def run(url, tables):
    engine = sa.create_engine(url)
    try:
        started = time.perf_counter()
        meta = sa.MetaData()
        meta.reflect(bind=engine)
        texts = 0
        for table in meta.sorted_tables:
            key = list(table.primary_key.columns)
            where = sa.and_(*[c == sa.bindparam("OLD_" + c.name) for c in key])
            others = [c for c in table.columns if c not in key]
            statements = [
                table.insert(),
                table.update().where(where).values({c.name: sa.bindparam(c.name) for c in others}),
                table.delete().where(where),
            ]
            for s in statements:
                texts += len(str(s.compile(dialect=engine.dialect)))
        elapsed = time.perf_counter() - started
    finally:
        engine.dispose()
    if len(meta.tables) != tables:
        print(f"reflected {len(meta.tables)} tables, not {tables}", file=sys.stderr)
        sys.exit(1)
    return elapsed / tables


def main():
    warnings.simplefilter("ignore")  # a keyless table makes and_() warn; the timing is what counts
    url, tables = sys.argv[1], int(sys.argv[2])
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    try:
        best = min(run(url, tables) for _ in range(repeats))
    except ImportError as e:  # the engine's driver, such as psycopg2
        print(f"a driver is missing ({e})", file=sys.stderr)
        sys.exit(3)
    print(f"{best:.9f}")


if __name__ == "__main__":
    main()
