// The dashboard page against the real zelk and the fixture home: header, filter, chart slots,
// tables, projects expander and the CSV download.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { expectations } from './fixture.mjs';
import { missingPrerequisite, setUpWorld } from './harness.mjs';

const skip = missingPrerequisite();

describe('dashboard', { skip: skip ?? false }, () => {
    let world;
    let page;
    let want;
    let k;

    const header = () => page.locator('.range-summary').textContent();
    const filter = (tool) => page.locator(`.filter[data-tool="${tool}"] input`);

    const tableRows = (section, part = 'tbody') =>
        page.locator(`.${section} ${part} tr`).evaluateAll((rows) =>
            rows.map((row) => [...row.cells].map((cell) => cell.textContent.trim())),
        );

    // The chart box and the centres of its quiet-gap pills, each on the centre of its slot.
    async function chartSlots() {
        const box = await page.locator('.chart svg').boundingBox();
        const centres = await page
            .locator('.gap-pill rect')
            .evaluateAll((rects) => rects.map((r) => r.x.baseVal.value + r.width.baseVal.value / 2));
        return { box, centres };
    }

    async function tooltipAt(box, x) {
        await page.mouse.move(box.x + x, box.y + 120);
        const tip = page.locator('.chart-tooltip');
        await tip.waitFor();
        return tip.evaluate((t) => ({
            date: t.querySelector('.tooltip-date').textContent,
            items: [...t.querySelectorAll('.tooltip-item')].map((i) => i.textContent.trim()),
        }));
    }

    const gapLabel = (from, to) => `${k(from).slice(5)} – ${k(to).slice(5)}`;

    before(async () => {
        world = await setUpWorld();
        want = expectations(world.cal);
        k = world.cal.dayKey;
        page = await world.open('dashboard');
        await page.locator('.range-summary', { hasText: want.range30 }).waitFor();
    });

    after(async () => {
        await world?.tearDown();
    });

    test('header: title, range and total, range buttons', async () => {
        assert.equal(await page.locator('h1').textContent(), 'Token usage');
        assert.equal(await header(), `Last 30 days · ${want.range30}`);
        assert.deepEqual(await page.locator('.dash-header .controls .seg').allTextContents(), ['30d', '90d', 'Export CSV']);
        assert.equal(await page.locator('.dash-header .controls .seg.active').textContent(), '30d');
    });

    test('chart: quiet runs of three or more days fold into one slot each', async () => {
        const { box, centres } = await chartSlots();
        assert.deepEqual(await page.locator('.gap-label').allTextContents(), [
            '8 quiet days',
            '11 quiet days',
            '3 quiet days',
        ]);
        assert.deepEqual(await page.locator('.gap-ellipsis').allTextContents(), ['···', '···', '···']);
        // Slots 0, 2 and 7 are the pills; everything between is one slot per day.
        const slot = (centres[1] - centres[0]) / 2;
        assert.ok(Math.abs((centres[2] - centres[1]) / 5 - slot) < 0.5, `uneven slots ${centres}`);
        const expected = [
            [gapLabel(29, 22), ['8 quiet days · no activity']],
            [k(21).slice(5), ['Claude Code: $2.00']],
            [gapLabel(20, 10), ['11 quiet days · no activity']],
            [k(9).slice(5), ['Claude Code: $3.00']],
            [k(8).slice(5), []],
            [k(7).slice(5), ['Claude Code: $0.00']],
            [k(6).slice(5), ['Codex: $0.70']],
            [gapLabel(5, 3), ['3 quiet days · no activity']],
            [k(2).slice(5), ['Claude Code: $2.00']],
            [k(1).slice(5), ['Claude Code: $1.80']],
            [k(0).slice(5), ['Claude Code: $9.50', 'Codex: $1.70']],
        ];
        const seen = [];
        for (let i = 0; i < expected.length; i++) {
            const tip = await tooltipAt(box, centres[0] + i * slot);
            seen.push([tip.date, tip.items]);
        }
        assert.deepEqual(seen, expected);
        // Past the last slot lies nothing.
        assert.ok(box.width - (centres[0] + 10.5 * slot) < slot, 'more slots than expected');
        await page.mouse.move(0, 0);
        await page.locator('.chart-tooltip').waitFor({ state: 'detached' });
        assert.equal(await page.locator('.chart-bars rect[data-tool="claude"]').count(), 6);
        assert.equal(await page.locator('.chart-bars rect[data-tool="codex"]').count(), 2);
        assert.equal(await page.locator('.chart-bars rect[data-tool="cursor"]').count(), 0);
    });

    test('by model: all tools, costliest first, unpriced model marked', async () => {
        assert.deepEqual(await page.locator('.by-model h2').textContent(), 'By model');
        assert.deepEqual(await tableRows('by-model', 'thead'), [['Model', 'Cost']]);
        assert.deepEqual(await tableRows('by-model'), want.models30);
        assert.equal(
            await page.locator('.by-model .warn').getAttribute('title'),
            'No pricing for this model; cost not counted',
        );
        assert.deepEqual(await tableRows('by-model', 'tfoot'), [['Total', want.range30]]);
    });

    test('by project: the costliest row, then the expander, and back', async () => {
        const [first, ...rest] = want.projects30;
        assert.deepEqual(await tableRows('by-project', 'thead'), [['Project', 'Cost']]);
        assert.deepEqual(await tableRows('by-project'), [
            [first[0], first[2]],
            ['▸Show 4 more projects', '$9.50'],
        ]);
        assert.equal(await page.locator('.by-project tbody td[title]').first().getAttribute('title'), first[1]);
        assert.deepEqual(await tableRows('by-project', 'tfoot'), [['Total', want.range30]]);

        await page.locator('.expand-btn').click();
        await page.locator('.expand-btn .chevron.open').waitFor();
        assert.deepEqual(await tableRows('by-project'), [
            ...want.projects30.map(([label, , cost]) => [label, cost]),
            ['▸Hide projects', ''],
        ]);
        const titles = await page.locator('.by-project tbody td[title]').evaluateAll((cells) => cells.map((c) => c.title));
        assert.deepEqual(titles, want.projects30.map(([, title]) => title));
        assert.deepEqual(await tableRows('by-project', 'tfoot'), [['Total', want.range30]]);

        await page.locator('.expand-btn').click();
        await page.locator('.expand-btn .chevron:not(.open)').waitFor();
        assert.equal(await page.locator('.by-project tbody tr').count(), 2);
        assert.equal(rest.length, 4);
    });

    test('the tool filter changes the header and the chart, not the tables', async () => {
        await filter('claude').uncheck();
        await page.locator('.range-summary', { hasText: want.range30NoClaude }).waitFor();
        assert.deepEqual(await page.locator('.gap-label').allTextContents(), ['23 quiet days', '5 quiet days']);
        assert.equal(await page.locator('.chart-bars rect[data-tool="claude"]').count(), 0);
        assert.equal(await page.locator('.chart-bars rect[data-tool="codex"]').count(), 2);
        const { box, centres } = await chartSlots();
        assert.deepEqual((await tooltipAt(box, centres[0])).date, gapLabel(29, 7));
        assert.deepEqual((await tooltipAt(box, centres[1])).date, gapLabel(5, 1));
        await page.mouse.move(0, 0);
        assert.deepEqual(await tableRows('by-model'), want.models30);
        assert.deepEqual(await tableRows('by-model', 'tfoot'), [['Total', want.range30]]);
        assert.deepEqual(await tableRows('by-project', 'tfoot'), [['Total', want.range30]]);

        await filter('claude').check();
        await filter('codex').uncheck();
        await page.locator('.range-summary', { hasText: want.range30NoCodex }).waitFor();
        await filter('cursor').uncheck();
        await filter('claude').uncheck();
        await page.locator('.range-summary', { hasText: '$0.00' }).waitFor();
        assert.deepEqual(await page.locator('.gap-label').allTextContents(), ['30 quiet days']);
        assert.deepEqual(await tableRows('by-model', 'tfoot'), [['Total', want.range30]]);
        for (const tool of ['claude', 'codex', 'cursor']) await filter(tool).check();
        await page.locator('.range-summary', { hasText: want.range30 }).waitFor();
    });

    test('CSV export: the shown range, every tool, whatever the filter', async () => {
        await filter('codex').uncheck();
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.locator('.export-btn').click(),
        ]);
        assert.equal(download.suggestedFilename(), `token-usage-${k(29)}-to-${k(0)}.csv`);
        const bytes = await readFile(await download.path());
        assert.equal(bytes.toString('utf8'), want.csv30);
        assert.equal(bytes[0], 'd'.charCodeAt(0), 'no byte-order mark');
        assert.notEqual(bytes.at(-1), 0x0a, 'no line feed after the last line');
        await filter('codex').check();
    });

    test('90 days keeps the filter and the expansion; export names the longer range', async () => {
        await page.locator('.expand-btn').click();
        await filter('codex').uncheck();
        await page.locator('.dash-header .controls .seg[data-range="90"]').click();
        await page.locator('.dash-header .controls .seg.active', { hasText: '90d' }).waitFor();
        assert.equal(await header(), `Last 90 days · ${want.range30NoCodex}`);
        assert.equal(await filter('codex').isChecked(), false);
        assert.equal(await page.locator('.expand-btn .chevron.open').count(), 1);
        assert.deepEqual(await tableRows('by-model'), want.models90);
        assert.deepEqual(await tableRows('by-model', 'tfoot'), [['Total', want.range90]]);
        assert.deepEqual((await tableRows('by-project'))[0], ['work/zelk-app', '$16.20']);

        await filter('codex').check();
        await page.locator('.range-summary', { hasText: `Last 90 days · ${want.range90}` }).waitFor();
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.locator('.export-btn').click(),
        ]);
        assert.equal(download.suggestedFilename(), `token-usage-${k(89)}-to-${k(0)}.csv`);
        const lines = (await readFile(await download.path(), 'utf8')).split('\n');
        assert.equal(lines[1], `${k(40)},codex,4000000,0,0,0,5.0000`);
        assert.deepEqual(lines.slice(2), want.csv30.split('\n').slice(1));
    });

    test('no script errors on the page', () => {
        assert.deepEqual(world.pageErrors, []);
    });
});
