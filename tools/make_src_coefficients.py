#!/usr/bin/env python3
"""Makes the sample-rate converter's 125-point prototype low-pass
(gCoefficientTable in engine/sampler/SRConvert.cpp) and prints it as C++.

The table holds 25 points per input sample over 5 input samples, symmetric
about entry 62. Entries 0-9, 50, 55, 58, 60, 61 and 62 are fixed values of
the original design. The others are the smoothest curve through them (least
sum of squared second differences over the whole table) under the condition
that the five taps of each of the 25 phases add up to exactly 0.5: with the
converter's output factor of 2 every phase then passes DC at unity gain.

Plain Python, no packages: an equality-constrained least-squares problem
solved through its KKT system by Gaussian elimination.
"""
import math

FIXED = {0: -0.000543, 1: -0.000570, 2: -0.000868, 3: -0.001275, 4: -0.001764,
         5: -0.002361, 6: -0.003120, 7: -0.003989, 8: -0.005047, 9: -0.006268,
         50: 0.330822, 55: 0.435860, 58: 0.477755, 60: 0.493737, 61: 0.497808,
         62: 0.49916425347328186}


def make_table():
    free = [i for i in range(63) if i not in FIXED]
    col = {k: j for j, k in enumerate(free)}
    nf = len(free)

    def lin(i):  # entry i as (constant, {unknown: factor})
        i = i if i <= 62 else 124 - i
        return (FIXED[i], {}) if i in FIXED else (0.0, {col[i]: 1.0})

    q = [[0.0] * nf for _ in range(nf)]
    c = [0.0] * nf
    for k in range(123):  # second differences
        const, co = 0.0, {}
        for j, w in enumerate((1.0, -2.0, 1.0)):
            cc, d = lin(k + j)
            const += w * cc
            for a, b in d.items():
                co[a] = co.get(a, 0.0) + w * b
        for a, va in co.items():
            c[a] += 2 * va * const
            for b, vb in co.items():
                q[a][b] += 2 * va * vb
    rows, rhs = [], []
    for p in range(13):  # phases 13-24 mirror 0-11
        const, co = 0.0, {}
        for j in range(5):
            cc, d = lin(p + 25 * j)
            const += cc
            for a, b in d.items():
                co[a] = co.get(a, 0.0) + b
        rows.append(co)
        rhs.append(0.5 - const)
    n = nf + len(rows)
    k = [[0.0] * n for _ in range(n)]
    r = [0.0] * n
    for a in range(nf):
        k[a][:nf] = q[a][:]
        r[a] = -c[a]
    for i, co in enumerate(rows):
        for a, v in co.items():
            k[nf + i][a] = v
            k[a][nf + i] = v
        r[nf + i] = rhs[i]
    for i in range(n):
        p = max(range(i, n), key=lambda row: abs(k[row][i]))
        k[i], k[p] = k[p], k[i]
        r[i], r[p] = r[p], r[i]
        for row in range(i + 1, n):
            f = k[row][i] / k[i][i]
            if f:
                for m in range(i, n):
                    k[row][m] -= f * k[i][m]
                r[row] -= f * r[i]
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (r[i] - sum(k[i][m] * x[m] for m in range(i + 1, n))) / k[i][i]
    table = []
    for i in range(125):
        cc, d = lin(i)
        table.append(cc + sum(v * x[a] for a, v in d.items()))
    return table


if __name__ == "__main__":
    t = make_table()
    for i in range(0, 125, 5):
        print("    " + ", ".join("%.17g" % v for v in t[i:i + 5]) + ",")
