"""kotelix from Python: read a file of tables, join it as the tool does, sum
the result by city with pandas, and write the sums as a file of their own.

Usage: python3 examples/python/orders.py [INPUT] [OUTPUT]
       (by default examples/orders.txt and orders_by_city.txt)
"""
import pathlib
import sys

import kotelix

here = pathlib.Path(__file__).resolve().parent
source = sys.argv[1] if len(sys.argv) > 1 else here.parent / "orders.txt"
target = sys.argv[2] if len(sys.argv) > 2 else "orders_by_city.txt"

tables = kotelix.read(source)
for name, frame in tables.items():
    print(f"{name}: {len(frame)} rows, {frame.attrs['kotelix_types']}")

result = kotelix.join(source)
result["amount"] = result["qty"] * result["price"]
by_city = result.groupby("city", as_index=False).agg(
    orders=("order_id", "count"), amount=("amount", "sum"))
print(by_city.to_string(index=False))

kotelix.write(target, {"by_city": by_city})
print(f"written: {target}")
