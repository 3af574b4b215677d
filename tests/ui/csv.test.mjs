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
