#!/usr/bin/env python3
"""Generates numeric test cases with their expected results.

Writes one case a line, tab-separated: operation, operand(s), expected text.
The expected results come from Python's decimal module with the result
scales of the numeric type: sums and differences exact at the larger
display scale, products exact at the sum of the display scales, quotients
rounded half away from zero at the chosen quotient scale, rounding at the
given scale, and the text form of the input at its own display scale.
A fixed seed makes every run produce the same cases.
"""
import random
import sys
from decimal import Decimal, Context, ROUND_HALF_UP, localcontext

CTX = Context(prec=6000, Emax=999999, Emin=-999999, rounding=ROUND_HALF_UP)


def random_number(rng):
    """A decimal literal and its display scale."""
    total = rng.choice([1, 2, 3, 5, 8, 13, 20, 40, 100, 300, 1000])
    total = rng.randint(1, total)
    frac = rng.randint(0, total) if rng.random() < 0.8 else 0
    digits = ''.join(rng.choice('0123456789') for _ in range(total))
    if rng.random() < 0.3:
        digits = '0' * rng.randint(1, 6) + digits.lstrip('0')
    intpart = digits[:total - frac] or '0'
    fracpart = digits[total - frac:]
    text = intpart + ('.' + fracpart if fracpart else '')
    if rng.random() < 0.4:
        text = '-' + text
    return text, len(fracpart)


def weight_and_first(v):
    """Base-10000 weight and first digit of a non-zero value."""
    v = abs(v)
    weight = v.adjusted() // 4
    first = int(v.scaleb(-4 * weight, CTX))
    return weight, first


def division_scale(x, dx, y, dy):
    w1, f1 = weight_and_first(x) if x else (0, 0)
    w2, f2 = weight_and_first(y) if y else (0, 0)
    qweight = w1 - w2
    if f1 <= f2:
        qweight -= 1
    rscale = 16 - 4 * qweight
    return min(max(rscale, dx, dy, 0), 1000)


def fmt(v, scale):
    q = v.quantize(Decimal(1).scaleb(-scale), context=CTX)
    s = format(q, 'f')
    if s.startswith('-') and q.is_zero():
        s = s[1:]
    return s


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1500
    rng = random.Random(20261226)
    with localcontext(CTX):
        for i in range(count):
            a, da = random_number(rng)
            b, db = random_number(rng)
            x, y = Decimal(a), Decimal(b)
            op = ['add', 'sub', 'mul', 'div', 'round', 'text'][i % 6]
            if op == 'add':
                print('numeric_add', a, b, fmt(x + y, max(da, db)), sep='\t')
            elif op == 'sub':
                print('numeric_sub', a, b, fmt(x - y, max(da, db)), sep='\t')
            elif op == 'mul':
                print('numeric_mul', a, b, fmt(x * y, da + db), sep='\t')
            elif op == 'div':
                if y.is_zero():
                    continue
                rscale = division_scale(x, da, y, db)
                print('numeric_div', a, b, fmt(x / y, rscale), sep='\t')
            elif op == 'round':
                s = rng.randint(-6, 40)
                print('numeric_round', a, s, fmt(x, s) if s >= 0 else fmt(x.quantize(Decimal(1).scaleb(-s)), 0), sep='\t')
            else:
                # an exponent form of the same value: mantissa shifted by e
                e = rng.randint(-20, 20)
                lit = a + 'e' + str(e) if rng.random() < 0.5 else ' ' + a + ' '
                scale = max(0, da - e) if 'e' in lit else da
                print('numeric_in', lit, fmt(x.scaleb(e) if 'e' in lit else x, scale), sep='\t')


if __name__ == '__main__':
    main()
