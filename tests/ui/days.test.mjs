// Runs in a zone with daylight saving so calendar arithmetic is tested against 24-hour steps.
process.env.TZ = 'America/New_York';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { localNoon, rollup, src, totals } from './helpers.mjs';

const { dayKeyDaysAgo, todayKey, lastDays, tokenTotal, monthToDateCost, compareCodePoints } = await import(
    src('model/days.js')
);

test('day keys count back by calendar days', () => {
    const table = [
        // now, n, expected
        [localNoon(2025, 12, 14), 0, '2025-12-14'],
        [localNoon(2025, 3, 1), 1, '2025-02-28'],
        [localNoon(2024, 3, 1), 1, '2024-02-29'],
        [localNoon(2025, 1, 1), 1, '2024-12-31'],
        [localNoon(2025, 12, 14), 89, '2025-09-16'],
        // Just after midnight on the day after spring-forward: 24 hours back is two dates back.
        [new Date(2025, 2, 10, 0, 30), 1, '2025-03-09'],
        // Just before midnight on the day after fall-back: 24 hours back stays on the same date.
        [new Date(2025, 10, 3, 23, 30), 1, '2025-11-02'],
        [new Date(2025, 0, 5, 0, 0, 0), 4, '2025-01-01'],
    ];
    for (const [now, n, expected] of table) assert.equal(dayKeyDaysAgo(n, now), expected, `${now} - ${n}`);
    assert.equal(todayKey(new Date(2025, 6, 4, 23, 59, 59)), '2025-07-04');
});

test('a 14-day window on 1 March starts on 16 or 17 February', () => {
    for (const [year, first] of [[2025, '2025-02-16'], [2024, '2024-02-17']]) {
        const days = lastDays([], 14, localNoon(year, 3, 1));
        assert.equal(days.length, 14);
        assert.equal(days[0].date, first);
        assert.equal(days[13].date, `${year}-03-01`);
        for (const day of days) {
            assert.deepEqual(day, { date: day.date, byTool: {}, byModel: {}, byProject: {}, totalCostUSD: 0, totalTokens: 0 });
        }
    }
});

test('lastDays keeps window rollups in place and leaves out the rest', () => {
    const now = localNoon(2025, 12, 14);
    const inside = rollup('2025-12-12', { tools: { claude: 1.5 } });
    const rollups = [rollup('2025-12-01', { tools: { codex: 9 } }), inside, rollup('2025-12-15', { tools: { claude: 7 } })];
    const days = lastDays(rollups, 3, now);
    assert.deepEqual(days.map((d) => d.date), ['2025-12-12', '2025-12-13', '2025-12-14']);
    assert.equal(days[0], inside);
    assert.equal(days[2].totalCostUSD, 0);
    assert.deepEqual(lastDays(null, 2, now).map((d) => d.date), ['2025-12-13', '2025-12-14']);
    const dates = lastDays([], 90, now).map((d) => d.date);
    assert.equal(new Set(dates).size, 90);
    assert.deepEqual([...dates].sort(), dates);
});

test('tokenTotal adds the four counts', () => {
    assert.equal(tokenTotal(undefined), 0);
    assert.equal(tokenTotal(null), 0);
    assert.equal(tokenTotal(totals(5, { input: 1000, output: 500, cacheWrite: 10000, cacheRead: 20000, unpriced: 3 })), 31500);
});

test('monthToDateCost adds every rollup of the current month', () => {
    const rollups = [
        rollup('2025-11-30', { tools: { claude: 100 } }),
        rollup('2025-12-01', { tools: { claude: 1.25 } }),
        rollup('2025-12-02', { tools: { codex: 2.5 } }),
        rollup('2025-12-20', { tools: { cursor: 0.25 } }),
        rollup('2024-12-02', { tools: { codex: 50 } }),
    ];
    const table = [
        // Every rollup of the month counts, even one dated after today.
        [localNoon(2025, 12, 1), 4.0],
        [localNoon(2025, 12, 14), 4.0],
        [localNoon(2025, 11, 30), 100],
        [localNoon(2026, 1, 1), 0],
    ];
    for (const [now, expected] of table) assert.equal(monthToDateCost(rollups, now), expected);
    assert.equal(monthToDateCost(rollups.slice(0, 2), localNoon(2025, 12, 1)), 1.25);
    assert.equal(monthToDateCost(undefined, localNoon(2025, 12, 1)), 0);
});

test('names compare by code point', () => {
    const names = ['\u{1F600}', '\uFF21', 'b', 'B', 'a', 'ab', ''];
    assert.deepEqual([...names].sort(compareCodePoints), ['', 'B', 'a', 'ab', 'b', '\uFF21', '\u{1F600}']);
});
