process.env.TZ = 'UTC';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { localNoon, rollup, src, totals } from './helpers.mjs';

const { popoverModel, statusText, ageMinutes, heroLabel, barColumns } = await import(src('model/popover.js'));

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
        model.tools.map((t) => [t.label, t.reconnect, t.tokensText, t.costText]),
        [['Claude Code', false, '0 tok', '$0.00'], ['Codex', false, '0 tok', '$0.00'], ['Cursor', true, '0 tok', '$0.00']],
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
        model.tools.map((t) => [t.tool, t.reconnect, t.tokensText, t.costText]),
        [['claude', false, '32K tok', '$3.13'], ['codex', false, '0 tok', '$0.00'], ['cursor', false, '2.5M tok', '$1.50']],
    );
});

test('Cursor shows Reconnect for every status but ok, even with costs today', () => {
    const snap = (status) => snapshot([rollup('2025-12-14', { tools: { cursor: 2 } })], status);
    for (const status of ['disabled', 'unauthorized', 'error', 'weird']) {
        const cursor = popoverModel(snap(status), NOW).tools[2];
        assert.equal(cursor.reconnect, true, status);
    }
    assert.equal(popoverModel(snap('ok'), NOW).tools[2].reconnect, false);
    assert.equal(popoverModel(snap('ok'), NOW).tools[0].reconnect, false);
});

test('bars scale to the costliest day with a 2-pixel floor', () => {
    const rollups = [
        rollup('2025-12-01', { tools: { claude: 8, codex: 0.001, cursor: 0 } }),
        rollup('2025-12-10', { tools: { codex: 2, claude: 2 } }),
        rollup('2025-12-14', { tools: { cursor: 4 } }),
        rollup('2025-11-30', { tools: { claude: 1000 } }),
    ];
    const columns = barColumns(rollups, NOW);
    assert.equal(columns.length, 14);
    const first = columns[0];
    assert.equal(first.title, '2025-12-01: $8.00');
    assert.equal(first.isToday, false);
    assert.deepEqual(first.segments.map((s) => [s.tool, s.height]), [['claude', 64 * 8 / 8.001], ['codex', 2]]);
    assert.deepEqual(columns[9].segments.map((s) => [s.tool, s.color]), [['claude', '#D97757'], ['codex', '#2A9D6F']]);
    assert.equal(columns[13].isToday, true);
    assert.deepEqual(columns[13].segments.map((s) => s.height), [(4 / 8.001) * 64]);
    assert.equal(columns[5].title, '2025-12-06: $0.00');
    assert.deepEqual(columns[5].segments, []);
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
