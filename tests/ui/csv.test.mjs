import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rollup, src, totals } from './helpers.mjs';

const { csvText, csvFileName, CSV_HEADER } = await import(src('model/csv.js'));
const { lastDays } = await import(src('model/days.js'));

const HEADER = 'date,tool,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,cost_usd';

test('header alone, without a line feed, when nothing was used', () => {
    const days = lastDays([], 30, new Date(2025, 11, 14, 12));
    assert.equal(CSV_HEADER, HEADER);
    assert.equal(csvText(days), HEADER);
    assert.equal(csvFileName(days), 'token-usage-2025-11-15-to-2025-12-14.csv');
    assert.equal(csvFileName(lastDays([], 90, new Date(2025, 11, 14, 12))), 'token-usage-2025-09-16-to-2025-12-14.csv');
});

test('one line per day and tool in tool order, full digits and four decimals', () => {
    const days = [
        rollup('2025-12-13', {
            tools: {
                cursor: totals(3, { input: 12, output: 0 }),
                claude: totals(12.3456789, { input: 1234567890123, output: 5, cacheWrite: 10000, cacheRead: 20000 }),
            },
        }),
        rollup('2025-12-14'),
        rollup('2025-12-15', { tools: { codex: totals(0), claude: totals(0.00005, { input: 1 }) } }),
    ];
    assert.equal(
        csvText(days),
        [
            HEADER,
            '2025-12-13,claude,1234567890123,5,10000,20000,12.3457',
            '2025-12-13,cursor,12,0,0,0,3.0000',
            '2025-12-15,claude,1,0,0,0,0.0001',
            '2025-12-15,codex,0,0,0,0,0.0000',
        ].join('\n'),
    );
});

test('export hands the text over as a named text/csv download', async () => {
    const { exportCsv } = await import(src('views/csv_export.js'));
    const clicked = [];
    const body = { children: [], appendChild: (el) => body.children.push(el) };
    const doc = {
        body,
        createElement: (tag) => {
            const el = { tag, style: {}, click: () => clicked.push({ href: el.href, download: el.download }) };
            el.remove = () => body.children.splice(body.children.indexOf(el), 1);
            return el;
        },
    };
    const days = lastDays([rollup('2025-12-14', { tools: { codex: totals(1.5, { input: 10 }) } })], 2, new Date(2025, 11, 14, 12));
    const created = [];
    const released = [];
    const scheduled = [];
    const { createObjectURL, revokeObjectURL } = URL;
    URL.createObjectURL = (blob) => {
        created.push(blob);
        return 'blob:zelk/1';
    };
    URL.revokeObjectURL = (url) => released.push(url);
    try {
        exportCsv(days, doc, (fn, ms) => scheduled.push([fn, ms]));
        assert.deepEqual(released, []);
        scheduled.forEach(([fn]) => fn());
        assert.deepEqual(released, ['blob:zelk/1']);
    } finally {
        Object.assign(URL, { createObjectURL, revokeObjectURL });
    }
    assert.deepEqual(clicked, [{ href: 'blob:zelk/1', download: 'token-usage-2025-12-13-to-2025-12-14.csv' }]);
    assert.equal(body.children.length, 0);
    assert.equal(created[0].type, 'text/csv');
    assert.equal(await created[0].text(), `${HEADER}\n2025-12-14,codex,10,0,0,0,1.5000`);
});
