import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rollup, src, totals } from './helpers.mjs';

const { emptyHomeNote, searchedFolders } = await import(src('model/home.js'));
const { parseTarget, targetHash } = await import(src('model/target.js'));
const { rovingIndex } = await import(src('model/roving.js'));
const { chartRows, chartSlots, compressQuietGaps, slotOfDate } = await import(src('model/chart.js'));
const { longDate } = await import(src('model/days.js'));
const { expandText } = await import(src('model/tables.js'));
const { dayDetail } = await import(src('model/day_detail.js'));

test('the empty home names the folders searched, per tool', () => {
    const roots = { claude: ['~/.claude/projects'], codex: ['~/.codex/sessions'], cursor: [] };
    assert.deepEqual(searchedFolders(roots).map((s) => [s.tool, s.label, s.folders]), [
        ['claude', 'Claude Code', ['~/.claude/projects']],
        ['codex', 'Codex', ['~/.codex/sessions']],
    ]);
    assert.deepEqual(emptyHomeNote(roots), {
        title: 'No usage found',
        detail: 'Zelk looked for Claude Code logs in ~/.claude/projects and Codex logs in ~/.codex/sessions.',
    });
    assert.equal(
        emptyHomeNote({ claude: ['~/.claude/projects', '~/.config/claude/projects'] }).detail,
        'Zelk looked for Claude Code logs in ~/.claude/projects and ~/.config/claude/projects.',
    );
    assert.equal(emptyHomeNote({}).detail, 'Zelk found no Claude Code, Codex, Gemini CLI, OpenCode, Kilo or Cline logs.');
    assert.equal(
        emptyHomeNote({
            claude: ['~/work/projects', '~/.config/claude/projects', '~/.claude/projects'],
            codex: ['~/.codex/sessions', '~/.codex/archived_sessions'],
        }).detail,
        'Zelk looked for Claude Code logs in ~/work/projects, ~/.config/claude/projects and ~/.claude/projects, ' +
            'and Codex logs in ~/.codex/sessions and ~/.codex/archived_sessions.',
    );
});

test('dashboard targets travel in the address fragment', () => {
    const table = [
        [{ kind: 'settings' }, '#settings'],
        [{ kind: 'day', date: '2025-12-10' }, '#day=2025-12-10'],
    ];
    for (const [target, hash] of table) {
        assert.equal(targetHash(target), hash);
        assert.deepEqual(parseTarget(hash), target);
    }
    for (const junk of ['', '#', '#day=', '#day=12-10', '#day=2025-12-10&x', '#other', undefined]) {
        assert.equal(parseTarget(junk), null, String(junk));
    }
    assert.equal(targetHash({ kind: 'day', date: 'x"><script>' }), '');
    assert.equal(targetHash(undefined), '');
});

test('arrow keys move along a row and stop at its ends', () => {
    const table = [
        ['ArrowRight', 0, 1], ['ArrowRight', 13, 13], ['ArrowDown', 3, 4], ['ArrowLeft', 0, 0],
        ['ArrowUp', 5, 4], ['Home', 9, 0], ['End', 2, 13], ['Enter', 2, null], ['a', 2, null],
    ];
    for (const [key, from, to] of table) assert.equal(rovingIndex(key, from, 14), to, `${key} from ${from}`);
});

test('chart slots: the days each covers and the name read for it', () => {
    const ALL = { claude: true, codex: true, cursor: true };
    const days = [
        rollup('2025-12-08'),
        rollup('2025-12-09'),
        rollup('2025-12-10', { tools: { claude: 15.9, codex: 0.57 } }),
        rollup('2025-12-11'),
        rollup('2025-12-12'),
        rollup('2025-12-13'),
        rollup('2025-12-14', { tools: { codex: 1 } }),
    ];
    const rows = compressQuietGaps(chartRows(days, ALL));
    const slots = chartSlots(days, rows);
    assert.deepEqual(slots, [
        { first: 0, count: 1, key: '2025-12-08', name: 'December 8: $0.00' },
        { first: 1, count: 1, key: '2025-12-09', name: 'December 9: $0.00' },
        { first: 2, count: 1, key: '2025-12-10', name: 'December 10: $16.47; Claude Code $15.90, Codex $0.57' },
        { first: 3, count: 3, key: '2025-12-11', name: 'December 11 – December 13: 3 quiet days, no activity' },
        { first: 6, count: 1, key: '2025-12-14', name: 'December 14: $1.00; Codex $1.00' },
    ]);
    assert.deepEqual(['2025-12-08', '2025-12-12', '2025-12-14', '2025-12-15'].map((d) => slotOfDate(slots, days, d)), [0, 3, 4, -1]);
});

test('counts the page shows take the singular for one', () => {
    assert.equal(expandText({ kind: 'expand', count: 1 }), 'Show 1 more project');
    assert.equal(expandText({ kind: 'expand', count: 4 }), 'Show 4 more projects');
    const tokens = (input) => dayDetail([rollup('2025-12-01', { tools: { codex: totals(0, { input }) } })], '2025-12-01').tokensText;
    assert.deepEqual([0, 1, 2, 1500].map(tokens), ['0 tokens', '1 token', '2 tokens', '2K tokens']);
    assert.deepEqual(['2025-01-01', '2025-09-30', '2024-02-29'].map(longDate), ['January 1', 'September 30', 'February 29']);
});
