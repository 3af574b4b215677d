// The popover page against the real zelk and the fixture home.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { expectations } from './fixture.mjs';
import { missingPrerequisite, setUpWorld } from './harness.mjs';

const skip = missingPrerequisite();

describe('popover', { skip: skip ?? false }, () => {
    let world;
    let page;
    let want;

    before(async () => {
        world = await setUpWorld();
        want = expectations(world.cal);
        page = await world.open('popover');
        await page.locator('.status-text', { hasText: 'Updated just now' }).waitFor();
    });

    after(async () => {
        await world?.tearDown();
    });

    test('the menu-bar title is today’s total', async () => {
        await world.zelk.waitForLine((l) => l === `title ${want.today}`, `title ${want.today}`);
    });

    test('hero: today and this month', async () => {
        assert.equal(await page.locator('.pop-hero .label').first().textContent(), world.cal.heroLabel);
        assert.equal(await page.locator('[data-figure="today"]').textContent(), want.today);
        assert.equal(await page.locator('[data-figure="month"]').textContent(), want.month);
    });

    test('one row per tool in display order, Cursor asks to reconnect', async () => {
        const rows = page.locator('.tool-row');
        assert.deepEqual(await rows.locator('.tool-name').allTextContents(), ['Claude Code', 'Codex', 'Cursor']);
        for (const tool of ['claude', 'codex']) {
            const row = page.locator(`.tool-row[data-tool="${tool}"]`);
            assert.equal(await row.locator('.muted.small').textContent(), want.tools[tool].tokens, tool);
            assert.equal(await row.locator('.tool-cost').textContent(), want.tools[tool].cost, tool);
        }
        const cursor = page.locator('.tool-row[data-tool="cursor"]');
        assert.equal((await cursor.locator('.reconnect-link').textContent()).trim(), 'Reconnect →');
        assert.equal(await cursor.locator('.tool-cost').count(), 0);
    });

    test('fourteen bars with titles, segment heights and the end dates', async () => {
        const k = world.cal.dayKey;
        const columns = await page.locator('.bars .bar-col').evaluateAll((cols) =>
            cols.map((c) => ({
                title: c.title,
                segments: [...c.children].map((s) => ({
                    tool: s.dataset.tool,
                    height: parseFloat(s.style.height),
                    opacity: s.style.opacity,
                    color: getComputedStyle(s).backgroundColor,
                })),
            })),
        );
        assert.equal(columns.length, 14);
        const colour = { claude: 'rgb(217, 119, 87)', codex: 'rgb(42, 157, 111)' };
        const cost = { 0: '$11.20', 1: '$1.80', 2: '$2.00', 6: '$0.70', 7: '$0.00', 9: '$3.00' };
        columns.forEach((column, i) => {
            const daysAgo = 13 - i;
            assert.equal(column.title, `${k(daysAgo)}: ${cost[daysAgo] ?? '$0.00'}`);
            const expected = want.segments[daysAgo] ?? {};
            assert.deepEqual(
                column.segments.map((s) => s.tool),
                Object.keys(expected),
                `segments ${daysAgo} days ago`,
            );
            for (const segment of column.segments) {
                const height = expected[segment.tool];
                assert.ok(Math.abs(segment.height - height) < 0.01, `${daysAgo} days ago ${segment.tool}: ${segment.height} ≠ ${height}`);
                assert.equal(segment.opacity, daysAgo === 0 ? '1' : '0.75');
                assert.equal(segment.color, colour[segment.tool]);
            }
        });
        assert.deepEqual(await page.locator('.bar-labels span').allTextContents(), [k(13).slice(5), k(0).slice(5)]);
    });

    test('the refresh button spins until the next snapshot arrives', async () => {
        const button = page.locator('.icon-btn');
        assert.equal(await button.getAttribute('title'), 'Refresh now');
        // Hold the refresh request on its way to zelk so the spinning state can be seen.
        let release;
        const held = new Promise((resolve) => (release = resolve));
        let requests = 0;
        const hold = async (route) => {
            if ((route.request().postData() ?? '').includes('refresh-requested')) {
                requests++;
                await held;
            }
            await route.continue();
        };
        await page.route('**/bridge?**', hold);
        await button.click();
        await page.locator('.icon-btn.spinning').waitFor();
        assert.equal(await page.locator('.status-text').textContent(), 'Refreshing…');
        assert.equal(requests, 1);
        release();
        // The 15-second fallback would also stop the spinning; the pass must be much faster.
        await page.locator('.icon-btn:not(.spinning)').waitFor({ timeout: 10_000 });
        assert.equal(await page.locator('.status-text').textContent(), 'Updated just now');
        assert.equal(await page.locator('[data-figure="today"]').textContent(), want.today);
        await page.unroute('**/bridge?**', hold);
    });

    test('no script errors on the page', () => {
        assert.deepEqual(world.pageErrors, []);
    });
});
