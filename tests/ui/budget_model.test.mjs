import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { src } from './helpers.mjs';

const budget = await import(src('model/budget.js'));
const vectors = JSON.parse(readFileSync(new URL('../vectors/budgets.json', import.meta.url), 'utf8'));

// The native side reads the same table, so the page and the menu-bar title cannot drift.
test('budget: the month’s pace matches the shared vectors, in their zones', () => {
    const zone = process.env.TZ;
    try {
        for (const c of vectors.pace) {
            process.env.TZ = c.tz;
            const pace = budget.monthPace(c.monthToDateUSD, new Date(c.now));
            assert.deepEqual(
                { daysElapsed: pace.daysElapsed, daysInMonth: pace.daysInMonth, text: pace.text },
                { daysElapsed: c.daysElapsed, daysInMonth: c.daysInMonth, text: c.text },
                c.name,
            );
        }
    } finally {
        if (zone === undefined) delete process.env.TZ;
        else process.env.TZ = zone;
    }
});

test('budget: levels, percentages and budget texts match the shared vectors', () => {
    for (const c of vectors.levels) {
        assert.equal(budget.budgetLevel(c.spentUSD, c.budgetUSD), c.level, JSON.stringify(c));
        assert.equal(budget.budgetPercent(c.spentUSD, c.budgetUSD), c.percent, JSON.stringify(c));
    }
    for (const c of vectors.budgetText) assert.equal(budget.formatBudget(c.budgetUSD), c.text);
});

test('budget: what a person types, read as a budget or a message', () => {
    const cases = [
        ['', null],
        ['   ', null],
        ['40', 40],
        ['$40', 40],
        [' $ 12.5 ', 12.5],
        ['12.50', 12.5],
        ['0.01', 0.01],
        ['.5', 0.5],
        ['1000000', 1_000_000],
        ['0', 'more than $0'],
        ['0.00', 'more than $0'],
        ['-5', 'more than $0'],
        ['$-5', 'more than $0'],
        ['12.345', 'at most two decimals'],
        ['1000000.01', 'at most $1000000'],
        ['forty', 'amount in dollars'],
        ['1e3', 'amount in dollars'],
        ['12,50', 'amount in dollars'],
        ['40 $', 'amount in dollars'],
    ];
    for (const [typed, want] of cases) {
        const got = budget.parseBudgetInput(typed);
        if (typeof want === 'string') {
            assert.equal(got.ok, false, typed);
            assert.match(got.error, new RegExp(want.replace(/[$.]/g, '\\$&')), typed);
        } else {
            assert.deepEqual(got, { ok: true, value: want }, typed);
        }
    }
});

test('budget: stored values that are no budget read as none; fields show the stored amount', () => {
    assert.deepEqual(budget.budgetsFrom({ dailyBudgetUSD: 40, monthlyBudgetUSD: 12.5 }), { dailyUSD: 40, monthlyUSD: 12.5 });
    for (const bad of [0, -1, '40', null, true, 12.345, 2_000_000, NaN]) {
        assert.deepEqual(budget.budgetsFrom({ dailyBudgetUSD: bad }), { dailyUSD: null, monthlyUSD: null }, String(bad));
    }
    assert.deepEqual([40, 12.5, 0.01, null].map(budget.budgetInputText), ['40', '12.50', '0.01', '']);
});

test('budget: the bar of a figure against its budget', () => {
    const cases = [
        // spent, budget, level, fill, tick, words
        [0, 40, 'under', 0, 1, '$0.00 of $40 daily budget (0%)'],
        [20, 40, 'under', 0.5, 1, '$20.00 of $40 daily budget (50%)'],
        [32, 40, 'warning', 0.8, 1, '$32.00 of $40 daily budget (80%)'],
        [40, 40, 'reached', 1, 1, '$40.00 of $40 daily budget (100%)'],
        [50, 40, 'reached', 1, 0.8, '$50.00 of $40 daily budget (125%)'],
    ];
    for (const [spent, amount, level, fill, tick, text] of cases) {
        assert.deepEqual(budget.budgetBar(spent, amount, 'daily'), { level, percent: budget.budgetPercent(spent, amount), fill, tick, text });
    }
    assert.equal(budget.budgetBar(10, null, 'daily'), null);
});
