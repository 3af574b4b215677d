import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rollup, src, totals } from './helpers.mjs';

const { dayDetail, quietDetail, DETAIL_COLUMNS } = await import(src('model/day_detail.js'));

// One day as the native rollups give it: a Claude Code and a Codex model, two projects, one
// model without a price.
const DAY = rollup('2025-12-10', {
    tools: {
        claude: totals(15.9, { input: 1_200_000, output: 140_000, cacheWrite: 260_000, cacheRead: 2_000_000 }),
        codex: totals(0.57, { input: 2_000_000, output: 100_000, cacheRead: 1_600_000, unpriced: 2 }),
    },
    models: {
        'claude-opus-4-5': totals(10.9, { input: 200_000, output: 40_000, cacheWrite: 260_000, cacheRead: 2_000_000 }),
        'claude-sonnet-4-5': totals(5, { input: 1_000_000, output: 100_000 }),
        'gpt-5-codex': totals(0.57, { input: 1_990_000, output: 99_000, cacheRead: 1_600_000 }),
        unknown: totals(0, { input: 10_000, output: 1_000, unpriced: 2 }),
    },
    projects: {
        '/home/dev/work/site': totals(10.9, { input: 200_000, output: 40_000, cacheWrite: 260_000, cacheRead: 2_000_000 }),
        '/home/dev/work/zelk-app': totals(5.57, { input: 2_990_000, output: 199_000, cacheRead: 1_600_000 }),
        '(unknown)': totals(0, { input: 10_000, output: 1_000 }),
    },
});

test('a day: per tool, model and project, with the four token kinds and the total', () => {
    const detail = dayDetail([rollup('2025-12-09', { tools: { claude: 1 } }), DAY], '2025-12-10');
    assert.equal(detail.title, 'December 10');
    assert.equal(detail.totalText, '$16.47');
    assert.equal(detail.tokensText, '7.3M tokens');
    assert.deepEqual(detail.totalFigures, ['3.2M', '240K', '260K', '3.6M', '$16.47']);
    assert.equal(detail.empty, false);
    assert.deepEqual(DETAIL_COLUMNS, ['Input', 'Output', 'Cache write', 'Cache read', 'Cost']);
    const [tools, models, projects] = detail.sections;
    assert.deepEqual(tools.lines, [
        { key: 'claude', label: 'Claude Code', color: '#D97757', figures: ['1.2M', '140K', '260K', '2.0M', '$15.90'] },
        { key: 'codex', label: 'Codex', color: '#499894', figures: ['2.0M', '100K', '0', '1.6M', '$0.57'] },
    ]);
    assert.deepEqual(
        models.lines.map((l) => [l.label, l.unpriced, l.figures]),
        [
            ['claude-opus-4-5', false, ['200K', '40K', '260K', '2.0M', '$10.90']],
            ['claude-sonnet-4-5', false, ['1.0M', '100K', '0', '0', '$5.00']],
            ['gpt-5-codex', false, ['2.0M', '99K', '0', '1.6M', '$0.57']],
            ['unknown', true, ['10K', '1K', '0', '0', '$0.00']],
        ],
    );
    assert.deepEqual(
        projects.lines.map((l) => [l.label, l.title, l.figures[4]]),
        [
            ['work/site', '/home/dev/work/site', '$10.90'],
            ['work/zelk-app', '/home/dev/work/zelk-app', '$5.57'],
            ['(unknown)', '(unknown)', '$0.00'],
        ],
    );
    assert.deepEqual(detail.sections.map((s) => [s.title, s.nameHeader]), [['By tool', 'Tool'], ['By model', 'Model'], ['By project', 'Project']]);
});

test('a day without a rollup, and equal costs ordered by name', () => {
    const empty = dayDetail([DAY], '2025-12-11');
    assert.equal(empty.title, 'December 11');
    assert.equal(empty.totalText, '$0.00');
    assert.equal(empty.tokensText, '0 tokens');
    assert.equal(empty.empty, true);
    assert.deepEqual(empty.sections.map((s) => s.lines.length), [0, 0, 0]);
    const tie = rollup('2025-12-12', { tools: { claude: 1 }, models: { b: 1, a: 1, B: 1 } });
    assert.deepEqual(dayDetail([tie], '2025-12-12').sections[1].lines.map((l) => l.label), ['B', 'a', 'b']);
});

test('a quiet stretch: runs without activity, and the days that had some', () => {
    const days = [
        rollup('2025-11-29'),
        rollup('2025-11-30'),
        rollup('2025-12-01', { tools: { claude: 0.004 } }),
        rollup('2025-12-02'),
        rollup('2025-12-03', { tools: { codex: 2, cursor: 0.5 } }),
    ];
    const detail = quietDetail(days);
    assert.equal(detail.title, 'November 29 – December 3');
    assert.equal(detail.summary, '5 quiet days; no activity on 3 of them');
    assert.deepEqual(detail.idle.map((r) => r.text), ['November 29 – November 30', 'December 2']);
    assert.deepEqual(detail.active, [
        { date: '2025-12-01', text: 'December 1: $0.00; Claude Code $0.00' },
        { date: '2025-12-03', text: 'December 3: $2.50; Codex $2.00, Cursor $0.50' },
    ]);
    const idle = quietDetail([rollup('2025-12-01'), rollup('2025-12-02'), rollup('2025-12-03')]);
    assert.equal(idle.summary, '3 quiet days; no activity on any of them');
    assert.deepEqual(idle.idle.map((r) => r.text), ['December 1 – December 3']);
    assert.deepEqual(idle.active, []);
});
