process.env.TZ = 'UTC';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { localNoon, rollup, src, totals } from './helpers.mjs';

const { popoverModel, statusText, ageMinutes, heroLabel, barColumns, stripFactor, isEmptyHome, BAR_HEIGHT } = await import(src('model/popover.js'));

const NOW = localNoon(2025, 12, 14);

function snapshot(rollups, cursorStatus = 'ok', lastRefresh = '2025-12-14T11:55:00.000Z') {
    return { cursorStatus, lastRefresh, rollups };
}

test('empty state before the first snapshot', () => {
    const model = popoverModel(null, NOW);
    assert.equal(model.heroLabel, 'TODAY · DEC 14');
    assert.equal(model.todayText, '$0.00');
    assert.equal(model.monthText, '$0.00');
    assert.deepEqual(
        model.tools.map((t) => [t.label, t.action?.text ?? null, t.tokensText, t.costText]),
        [['Claude Code', null, '0 tok', '$0.00'], ['Codex', null, '0 tok', '$0.00'], ['Cursor', 'Connect →', '0 tok', '$0.00'], ['Gemini CLI', null, '0 tok', '$0.00'], ['OpenCode', null, '0 tok', '$0.00'], ['Kilo', null, '0 tok', '$0.00'], ['Cline', null, '0 tok', '$0.00']],
    );
    assert.equal(model.columns.length, 14);
    assert.ok(model.columns.every((c) => c.segments.length === 0));
    assert.equal(model.firstLabel, '12-01');
    assert.equal(model.lastLabel, '12-14');
    assert.equal(statusText({ refreshing: false, snapshot: null, now: NOW }), 'Scanning…');
});

test('hero, month and tool figures of a snapshot', () => {
    const today = rollup('2025-12-14', {
        tools: { claude: totals(3.125, { input: 1000, output: 500, cacheWrite: 10000, cacheRead: 20000 }), cursor: totals(1.5, { input: 2500000 }) },
    });
    const snap = snapshot([rollup('2025-11-30', { tools: { claude: 50 } }), rollup('2025-12-02', { tools: { codex: 0.75 } }), today]);
    const model = popoverModel(snap, NOW);
    assert.equal(model.todayText, '$4.63');
    assert.equal(model.monthText, '$5.38');
    assert.deepEqual(
        model.tools.map((t) => [t.tool, t.action, t.tokensText, t.costText]),
        [['claude', null, '32K tok', '$3.13'], ['codex', null, '0 tok', '$0.00'], ['cursor', null, '2.5M tok', '$1.50'], ['gemini', null, '0 tok', '$0.00'], ['opencode', null, '0 tok', '$0.00'], ['kilo', null, '0 tok', '$0.00'], ['cline', null, '0 tok', '$0.00']],
    );
});

test('the popover lists tools used this month, tools with a found folder and Cursor', () => {
    const snap = snapshot([
        rollup('2025-11-28', { tools: { gemini: 4 } }),
        rollup('2025-12-03', { tools: { codex: totals(0, { input: 10 }) } }),
    ]);
    const listed = (found) => popoverModel(snap, NOW, BAR_HEIGHT, {}, found).tools.map((t) => t.tool);
    // Last month's Gemini CLI usage lists it no more; Codex used this month needs no folder.
    assert.deepEqual(listed(new Set()), ['codex', 'cursor']);
    assert.deepEqual(listed(new Set(['claude', 'gemini'])), ['claude', 'codex', 'cursor', 'gemini']);
    // Until the folders are known, every tool.
    assert.deepEqual(listed(null), ['claude', 'codex', 'cursor', 'gemini', 'opencode', 'kilo', 'cline']);
    assert.deepEqual(popoverModel(null, NOW, BAR_HEIGHT, {}, new Set()).tools.map((t) => t.tool), ['cursor']);
});

test('Cursor offers Connect until a cookie was saved and Reconnect only once the session ended', () => {
    const snap = (status) => snapshot([rollup('2025-12-14', { tools: { cursor: 2 } })], status);
    const table = [
        ['disabled', { kind: 'connect', text: 'Connect →' }],
        ['unauthorized', { kind: 'reconnect', text: 'Reconnect →' }],
        ['blocked', null],
        ['unsupported', null],
        ['error', null],
        ['weird', null],
        ['ok', null],
    ];
    for (const [status, action] of table) assert.deepEqual(popoverModel(snap(status), NOW).tools[2].action, action, status);
    assert.equal(popoverModel(snap('unauthorized'), NOW).tools[0].action, null);
});

test('the Cursor row says its figure is at API rates, how the sync stands and the on-demand spend', () => {
    const billing = { cycleStart: '2025-12-05T09:12:44.000Z', onDemandCents: 310 };
    const snap = (status, cursorBilling) => ({
        ...snapshot([rollup('2025-12-14', { tools: { cursor: totals(1.25, { input: 4000 }) } })], status),
        ...(cursorBilling ? { cursorBilling } : {}),
    });
    const table = [
        ['ok', billing, ['at API rates', 'billed this cycle: $3.10 on demand'], '$1.25'],
        ['ok', null, ['at API rates'], '$1.25'],
        ['ok', { onDemandCents: 0 }, ['at API rates', 'billed this cycle: $0.00 on demand'], '$1.25'],
        ['ok', { cycleStart: '2025-12-05' }, ['at API rates'], '$1.25'],
        ['blocked', billing, ['at API rates · Cursor sent a browser check; trying later', 'billed this cycle: $3.10 on demand'], '$1.25'],
        ['error', null, ['at API rates · sync failed; retrying'], '$1.25'],
        ['unsupported', billing, ['at API rates · not reported for this account yet', 'billed this cycle: $3.10 on demand'], '$1.25'],
        ['unauthorized', billing, [], '$1.25'],
        ['disabled', billing, [], '$1.25'],
    ];
    for (const [status, cursorBilling, notes, cost] of table) {
        const row = popoverModel(snap(status, cursorBilling), NOW).tools[2];
        assert.deepEqual(row.notes, notes, `${status} ${JSON.stringify(cursorBilling)}`);
        assert.equal(row.costText, cost);
        assert.equal(row.tokensText, '4K tok');
    }
    const model = popoverModel(snap('ok', billing), NOW);
    assert.deepEqual(model.tools[0].notes, []);
    assert.deepEqual(model.tools[1].notes, []);
    assert.deepEqual(popoverModel(null, NOW).tools[2].notes, []);
});

test('bars scale so the costliest day fills the strip, floors and gaps included', () => {
    const rollups = [
        rollup('2025-12-01', { tools: { claude: 8, codex: 0.001, cursor: 0 } }),
        rollup('2025-12-10', { tools: { codex: 2, claude: 2 } }),
        rollup('2025-12-14', { tools: { cursor: 4 } }),
        rollup('2025-11-30', { tools: { claude: 1000 } }),
    ];
    const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} ≠ ${b}`);
    const columns = barColumns(rollups, NOW);
    assert.equal(columns.length, 14);
    const first = columns[0];
    assert.equal(first.title, '2025-12-01: $8.00; Claude Code $8.00, Codex $0.00');
    assert.equal(first.name, 'December 1: $8.00; Claude Code $8.00, Codex $0.00');
    assert.equal(first.isToday, false);
    // 64 pixels: Codex's floor of 2 and one pixel of gap leave 61 for Claude Code.
    assert.deepEqual(first.segments.map((s) => s.tool), ['claude', 'codex']);
    close(first.segments[0].height, 61, 'claude');
    assert.equal(first.segments[1].height, 2);
    // The same factor everywhere: 2 of 8.001 is 15.25 pixels, 4 of 8.001 is 30.5.
    assert.deepEqual(columns[9].segments.map((s) => [s.tool, s.color]), [['claude', '#D97757'], ['codex', '#499894']]);
    columns[9].segments.forEach((s) => close(s.height, 15.25, s.tool));
    assert.equal(columns[13].isToday, true);
    close(columns[13].segments[0].height, 30.5, 'cursor');
    assert.equal(columns[5].title, '2025-12-06: $0.00');
    assert.equal(columns[5].name, 'December 6: $0.00');
    assert.deepEqual(columns[5].segments, []);
    // A taller strip: 120 - 3 = 117 for Claude Code.
    close(barColumns(rollups, NOW, 120)[0].segments[0].height, 117, 'claude at 120');
});

test('strip factor: every column, floors and gaps included, fits the height', () => {
    const table = [
        // share lists, height → factor
        [[[1]], 56, 56],
        [[[0.5, 0.5]], 56, 55],
        [[[1], [0.98, 0.01, 0.01]], 10, 4 / 0.98],
        [[[0.2], [0.1]], 40, 40],
        [[], 40, 40],
        [[[0.001, 0.001, 0.001]], 3, 0],
    ];
    for (const [lists, height, factor] of table) {
        assert.ok(Math.abs(stripFactor(lists, height) - factor) < 1e-6, `${JSON.stringify(lists)} in ${height}: ${stripFactor(lists, height)}`);
    }
});

test('a snapshot without any rollup is an empty home; no snapshot is not', () => {
    assert.equal(isEmptyHome(snapshot([])), true);
    assert.equal(isEmptyHome(snapshot([rollup('2025-12-01')])), false);
    assert.equal(isEmptyHome(null), false);
    assert.equal(popoverModel(snapshot([]), NOW).emptyHome, true);
});

test('a window without cost draws nothing and divides by nothing', () => {
    const columns = barColumns([rollup('2025-12-13', { tools: { claude: 0 } })], NOW);
    assert.ok(columns.every((c) => c.segments.length === 0));
});

test('data age and status text', () => {
    const at = (seconds) => new Date(Date.parse('2025-12-14T12:00:00.000Z') + seconds * 1000);
    const snap = snapshot([], 'ok', '2025-12-14T12:00:00.000Z');
    const table = [
        [0, 0, 'Updated just now'],
        [29, 0, 'Updated just now'],
        [30, 1, 'Updated 1 min ago'],
        [90, 2, 'Updated 2 min ago'],
        [89.9, 1, 'Updated 1 min ago'],
        [3600, 60, 'Updated 60 min ago'],
        [-120, 0, 'Updated just now'],
    ];
    for (const [seconds, minutes, text] of table) {
        assert.equal(ageMinutes(snap, at(seconds)), minutes, `${seconds}s`);
        assert.equal(statusText({ refreshing: false, snapshot: snap, now: at(seconds) }), text);
    }
    assert.equal(ageMinutes(null, NOW), null);
    assert.equal(statusText({ refreshing: true, snapshot: snap, now: at(600) }), 'Refreshing…');
    assert.equal(statusText({ refreshing: true, snapshot: null, now: NOW }), 'Refreshing…');
});

test('hero label uses the local date', () => {
    const table = [[new Date(2025, 0, 1, 0, 0), 'TODAY · JAN 1'], [new Date(2025, 8, 30, 23, 59), 'TODAY · SEP 30'], [NOW, 'TODAY · DEC 14']];
    for (const [now, text] of table) assert.equal(heroLabel(now), text);
});

test('after midnight the figures move to the new, empty day', () => {
    const snap = snapshot([rollup('2025-12-14', { tools: { claude: 3 } })]);
    const model = popoverModel(snap, new Date(2025, 11, 15, 0, 1));
    assert.equal(model.todayText, '$0.00');
    assert.equal(model.lastLabel, '12-15');
    assert.equal(model.columns[13].segments.length, 0);
    assert.equal(model.columns[12].segments.length, 1);
});

test('pace under the month, and a bar for each figure that has a budget', () => {
    // December 14th: $41.28 so far over 14 days of 31 → $91.41.
    const snap = snapshot([
        rollup('2025-11-30', { tools: { claude: 99 } }),
        rollup('2025-12-01', { tools: { claude: 10 } }),
        rollup('2025-12-13', { tools: { codex: 19.28 } }),
        rollup('2025-12-14', { tools: { claude: 10, codex: 2 } }),
    ]);
    const plain = popoverModel(snap, NOW);
    assert.equal(plain.paceText, 'on pace for $91.41');
    assert.deepEqual([plain.todayBar, plain.monthBar], [null, null]);

    const cases = [
        // daily, monthly → [today level, percent], [month level, percent]
        [15, null, ['warning', 80], null],
        [40, null, ['under', 30], null],
        [12, 50, ['reached', 100], ['warning', 82]],
        [12.01, 41.28, ['warning', 99], ['reached', 100]],
        [null, 41.29, null, ['warning', 99]],
    ];
    for (const [dailyUSD, monthlyUSD, today, month] of cases) {
        const model = popoverModel(snap, NOW, 64, { dailyUSD, monthlyUSD });
        const summary = (bar) => (bar ? [bar.level, bar.percent] : null);
        assert.deepEqual([summary(model.todayBar), summary(model.monthBar)], [today, month], `${dailyUSD} ${monthlyUSD}`);
    }
    assert.equal(popoverModel(snap, NOW, 64, { dailyUSD: 12 }).todayBar.text, '$12.00 of $12 daily budget (100%)');
    assert.equal(popoverModel(null, NOW).paceText, '', 'no pace before the first snapshot');
});
