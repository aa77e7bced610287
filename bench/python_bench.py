"""What one execution costs through the Python package (ctypes over
libtarvelin), a regenerating tree at 6, 10 and 13 levels and an empty one:
median wall time of execute() and the view of its list.

    PYTHONPATH=build/python python3 bench/python_bench.py
"""

import statistics
import time

import tarvelin


def median_ms(node, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        node.execute()
        times.append(time.perf_counter() - t0)
    return 1e3 * statistics.median(times)


def main():
    for levels in (6, 10, 13):
        node = tarvelin.Node(growDelay=3.0)  # above 2 the tree regenerates at every execution
        node.start()
        node.addLevel = True
        for _ in range(levels):
            node.execute()
        node.addLevel = False
        ms = median_ms(node, 41)
        assert node.regenerated and node.levels == levels
        print("%2d levels, %9d entries: %.3f ms an execution" % (levels, len(node.list), ms))
    node = tarvelin.Node()
    node.start()
    print("an empty list: %.4f ms an execution" % median_ms(node, 10001))


if __name__ == "__main__":
    main()
