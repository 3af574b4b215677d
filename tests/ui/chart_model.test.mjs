import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rollup, src } from './helpers.mjs';

const chartModel = await import(src('model/chart.js'));
const { chartRows, compressQuietGaps, rangeTotal, tooltipLines, isQuietGap } = chartModel;
const { lastDays } = await import(src('model/days.js'));

const ALL = { claude: true, codex: true, cursor: true, gemini: true, opencode: true, kilo: true, cline: true };

// Day i (1-based) of December 2025 with the given tool costs.
const day = (i, tools = {}) => rollup(`2025-12-${String(i).padStart(2, '0')}`, { tools });

// Compresses days whose pattern is given as a string: "x" a day with cost, "." a quiet day.
function compressPattern(pattern) {
    const days = [...pattern].map((c, i) => day(i + 1, c === 'x' ? { claude: 1 } : {}));
    return compressQuietGaps(chartRows(days, ALL)).map((row) => (isQuietGap(row) ? `[${row.date}|${row.gapCount}]` : row.date));
}

test('chart rows round each shown tool to four decimals and zero hidden ones', () => {
    const days = [day(1, { claude: 1.23456, codex: 0.00004, cursor: 2 })];
    assert.deepEqual(chartRows(days, ALL), [
        { date: '12-01', claude: 1.2346, codex: 0, cursor: 2, gemini: 0, opencode: 0, kilo: 0, cline: 0, __total: 3.2346 },
    ]);
    assert.deepEqual(chartRows(days, { claude: true, codex: true, cursor: false }), [
        { date: '12-01', claude: 1.2346, codex: 0, cursor: 0, gemini: 0, opencode: 0, kilo: 0, cline: 0, __total: 1.2346 },
    ]);
});

test('quiet runs of three or more fold into one slot', () => {
    const table = [
        ['x..x', ['12-01', '12-02', '12-03', '12-04']],
        ['x...x', ['12-01', '[12-02 – 12-04|3]', '12-05']],
        ['...xx', ['[12-01 – 12-03|3]', '12-04', '12-05']],
        ['xx....', ['12-01', '12-02', '[12-03 – 12-06|4]']],
        ['.x.', ['12-01', '12-02', '12-03']],
        ['.....', ['[12-01 – 12-05|5]']],
        ['', []],
    ];
    for (const [pattern, expected] of table) assert.deepEqual(compressPattern(pattern), expected, pattern);
});

test('a gap row carries zeros and no total', () => {
    const [row] = compressQuietGaps(chartRows([day(1), day(2), day(3)], ALL));
    assert.deepEqual(row, {
        date: '12-01 – 12-03',
        gapCount: 3,
        claude: 0,
        codex: 0,
        cursor: 0,
        gemini: 0,
        opencode: 0,
        kilo: 0,
        cline: 0,
    });
});

test('quiet test uses shown cents: below one cent and hidden tools are quiet', () => {
    const days = [day(1, { claude: 0.004 }), day(2, { codex: 5 }), day(3, { claude: 0.0099 }), day(4, { claude: 0.01 })];
    const rows = compressQuietGaps(chartRows(days, { claude: true, codex: false, cursor: true }));
    assert.deepEqual(rows.map((r) => r.date), ['12-01 – 12-03', '12-04']);
});

test('no snapshot gives one quiet slot for the whole range', () => {
    const now = new Date(2025, 11, 14, 12);
    for (const n of [30, 90]) {
        const rows = compressQuietGaps(chartRows(lastDays([], n, now), ALL));
        assert.equal(rows.length, 1);
        assert.equal(rows[0].gapCount, n);
    }
});

test('range total follows the filter and is not rounded', () => {
    const days = [day(1, { claude: 0.00004, codex: 1.5, cursor: 2.25 }), day(2, { cursor: 1 })];
    assert.equal(rangeTotal(days, ALL), 0.00004 + 1.5 + 2.25 + 1);
    assert.equal(rangeTotal(days, { claude: true, codex: true, cursor: false }), 0.00004 + 1.5);
    assert.equal(rangeTotal(days, { claude: false, codex: false, cursor: false }), 0);
});

test('tooltip lines in tool order, skipping zero values', () => {
    assert.deepEqual(tooltipLines({ date: '12-01', claude: 0, codex: 1.25, cursor: 0.004, __total: 1.254 }), [
        { tool: 'codex', color: '#499894', text: 'Codex: $1.25' },
        { tool: 'cursor', color: '#A05BC2', text: 'Cursor: $0.00' },
    ]);
    assert.deepEqual(tooltipLines({ date: '12-01', claude: 0, codex: 0, cursor: 0, __total: 0 }), []);
    assert.deepEqual(tooltipLines({ date: '12-01 – 12-05', gapCount: 5, claude: 0, codex: 0, cursor: 0 }), [
        { text: '5 quiet days · no activity' },
    ]);
});

test('stacked rectangles bottom-up in tool order, zero values left out', () => {
    const { stackRects, bandAt } = chartModel;
    const plot = { left: 48, right: 448, top: 8, bottom: 208, width: 400, height: 200 };
    const slot = { start: 48, size: 100, centre: 98, barStart: 58, barWidth: 80 };
    const row = { date: '12-01', claude: 2, codex: 0, cursor: 1, __total: 3 };
    assert.deepEqual(stackRects(row, slot, 4, plot), [
        { tool: 'claude', x: 58, y: 108, width: 80, height: 100 },
        // One pixel of card between the two.
        { tool: 'cursor', x: 58, y: 58, width: 80, height: 49 },
    ]);
    assert.deepEqual(stackRects({ date: '12-02', claude: 0, codex: 0, cursor: 0, __total: 0 }, slot, 4, plot), []);
    const table = [
        [47.9, null],
        [48, 0],
        [147.9, 0],
        [148, 1],
        [447.9, 3],
        [448, null],
    ];
    for (const [x, band] of table) assert.equal(bandAt(x, plot, 4), band, `x ${x}`);
    assert.equal(bandAt(100, plot, 0), null);
});
