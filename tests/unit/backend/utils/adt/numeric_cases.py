#!/usr/bin/env python3
"""Generates numeric test cases with their expected results.

Writes one case a line, tab-separated: operation, operand(s), expected text.
The expected results come from Python's decimal module with the result
scales of the numeric type: sums and differences exact at the larger
display scale, products exact at the sum of the display scales, quotients
rounded half away from zero at the chosen quotient scale, rounding at the
given scale, and the text form of the input at its own display scale;
then square roots, logarithms, exponentials and powers at the scales their
functions choose, rounded half away from zero.
A fixed seed makes every run produce the same cases.
"""
import math
import random
import sys
from decimal import Decimal, Context, ROUND_HALF_UP, localcontext, setcontext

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
        transcendental(count // 5)


def clamp(r, hi=1000):
    return min(max(r, 0), hi)


def dscale(t):
    return len(t.split('.')[1]) if '.' in t else 0


def exp_scale(x, scales):
    """16 minus the decimal exponent of e^x (estimated in floating point)."""
    v = max(min(float(x) * 0.434294481903252, 2000), -2000)
    return clamp(max([16 - int(v)] + scales))


def transcendental(count):
    rng = random.Random(20261227)
    setcontext(Context(prec=400, Emax=999999, Emin=-999999, rounding=ROUND_HALF_UP))
    for i in range(count):
        kind = i % 4
        if kind < 2:
            d = rng.randint(1, 30)
            digits = ''.join(rng.choice('0123456789') for _ in range(d)).lstrip('0') or '1'
            f = rng.randint(0, len(digits) - 1)
            t = digits[:len(digits) - f] + ('.' + digits[len(digits) - f:] if f else '')
            x = Decimal(t)
            w = x.adjusted() // 4
            if kind == 0:
                s = clamp(max(16 - ((w + 1) * 4 // 2 - 1), dscale(t)))
                print('numeric_sqrt', t, fmt(x.sqrt(), s), sep='\t')
            else:
                dd = (w + 1) * 4
                r = 16 - int(math.log10(dd - 1)) if dd > 1 else (16 - int(math.log10(1 - dd)) if dd < 1 else 16)
                print('numeric_ln', t, fmt(x.ln(), clamp(max(r, dscale(t)))), sep='\t')
        elif kind == 2:
            t = ('-' if rng.random() < 0.5 else '') + str(rng.randint(0, 300)) + '.' + str(rng.randint(0, 999))
            x = Decimal(t)
            print('numeric_exp', t, fmt(x.exp(), exp_scale(x, [dscale(t)])), sep='\t')
        else:
            b = str(rng.randint(1, 50)) + '.' + str(rng.randint(0, 99))
            e = str(rng.randint(-60, 60))
            if rng.random() < 0.5:
                e += '.' + str(rng.randint(1, 9))
            base, ex = Decimal(b), Decimal(e)
            if ex == ex.to_integral_value():
                s = clamp(max(16, dscale(b)))
            else:
                s = exp_scale(base.ln() * ex, [dscale(b), dscale(e)])
            print('numeric_power', b, e, fmt(base ** ex, s), sep='\t')


if __name__ == '__main__':
    main()
