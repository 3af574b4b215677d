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

    test('one row per tool in display order, Cursor offers to connect', async () => {
        const rows = page.locator('.tool-row');
        assert.deepEqual(await rows.locator('.tool-name').allTextContents(), ['Claude Code', 'Codex', 'Cursor']);
        for (const tool of ['claude', 'codex']) {
            const row = page.locator(`.tool-row[data-tool="${tool}"]`);
            assert.equal(await row.locator('.muted.small').textContent(), want.tools[tool].tokens, tool);
            assert.equal(await row.locator('.tool-cost').textContent(), want.tools[tool].cost, tool);
        }
        // No cookie was ever saved: an offer in the muted colour, not an amber warning.
        const cursor = page.locator('.tool-row[data-tool="cursor"]');
        const link = cursor.locator('.reconnect-link');
        assert.equal((await link.textContent()).trim(), 'Connect →');
        const [linkColour, mutedColour] = await Promise.all([
            link.evaluate((e) => getComputedStyle(e).color),
            page.locator('.pop-hero .label').first().evaluate((e) => getComputedStyle(e).color),
        ]);
        assert.equal(linkColour, mutedColour);
        assert.equal(await cursor.locator('.tool-cost').count(), 0);
    });

    test('fourteen bars with titles, segment heights that fit the strip and the end dates', async () => {
        const k = world.cal.dayKey;
        const { columns, strip } = await page.evaluate(() => ({
            strip: (() => {
                const r = document.querySelector('.bars').getBoundingClientRect();
                return { top: r.top, bottom: r.bottom, height: r.height };
            })(),
            columns: [...document.querySelectorAll('.bars .bar-col')].map((c) => ({
                title: c.title,
                name: c.getAttribute('aria-label'),
                height: c.clientHeight,
                top: Math.min(...[...c.children].map((s) => s.getBoundingClientRect().top), Infinity),
                segments: [...c.children].map((s) => ({
                    tool: s.dataset.tool,
                    height: parseFloat(s.style.height),
                    opacity: s.style.opacity,
                    color: getComputedStyle(s).backgroundColor,
                })),
            })),
        }));
        assert.equal(columns.length, 14);
        const colour = { claude: 'rgb(217, 119, 87)', codex: 'rgb(73, 152, 148)' };
        const title = {
            0: '$11.20; Claude Code $9.50, Codex $1.70',
            1: '$1.80; Claude Code $1.80',
            2: '$2.00; Claude Code $2.00',
            6: '$0.70; Codex $0.70',
            7: '$0.00; Claude Code $0.00',
            9: '$3.00; Claude Code $3.00',
        };
        // The costliest day (today: $9.50 and $1.70 with one pixel between) fills the strip:
        // each share of $11.20 gets the strip's height less that pixel; 2 pixels at least.
        const room = columns[13].height - 1;
        const share = { 0: { claude: 9.5, codex: 1.7 }, 1: { claude: 1.8 }, 2: { claude: 2 }, 6: { codex: 0.7 }, 7: { claude: 0.004 }, 9: { claude: 3 } };
        columns.forEach((column, i) => {
            const daysAgo = 13 - i;
            assert.equal(column.title, `${k(daysAgo)}: ${title[daysAgo] ?? '$0.00'}`);
            assert.ok(column.name.endsWith(`: ${title[daysAgo] ?? '$0.00'}`), column.name);
            const expected = share[daysAgo] ?? {};
            assert.deepEqual(column.segments.map((s) => s.tool), Object.keys(expected), `segments ${daysAgo} days ago`);
            for (const segment of column.segments) {
                const height = Math.max(2, (expected[segment.tool] / 11.2) * room);
                assert.ok(Math.abs(segment.height - height) < 0.01, `${daysAgo} days ago ${segment.tool}: ${segment.height} ≠ ${height}`);
                assert.equal(segment.opacity, daysAgo === 0 ? '1' : '0.75');
                assert.equal(segment.color, colour[segment.tool]);
            }
            // No stack rises out of its box.
            if (column.segments.length) assert.ok(column.top >= strip.top - 0.5, `${daysAgo} days ago rises to ${column.top}, strip from ${strip.top}`);
        });
        assert.ok(Math.abs(columns[13].top - strip.top) < 1, 'the costliest day reaches the top of the strip');
        assert.deepEqual(await page.locator('.bar-labels span').allTextContents(), [k(13).slice(5), k(0).slice(5)]);
    });

    test('strip days: one tab stop, arrow keys move along, each day named', async () => {
        const k = world.cal.dayKey;
        const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
        const long = (daysAgo) => {
            const [y, m, d] = k(daysAgo).split('-').map(Number);
            return new Date(y, m - 1, d).toLocaleDateString('en-US', { month: 'long', day: 'numeric' });
        };
        assert.deepEqual(await page.locator('.bar-col[tabindex="0"]').evaluateAll((c) => c.map((e) => e.dataset.date)), [k(0)]);
        await page.locator('.bar-col[tabindex="0"]').focus();
        assert.equal(await focusedName(), `${long(0)}: $11.20; Claude Code $9.50, Codex $1.70`);
        await page.keyboard.press('ArrowLeft');
        assert.equal(await focusedName(), `${long(1)}: $1.80; Claude Code $1.80`);
        await page.keyboard.press('Home');
        assert.equal(await focusedName(), `${long(13)}: $0.00`);
        await page.keyboard.press('End');
        assert.equal(await focusedName(), `${long(0)}: $11.20; Claude Code $9.50, Codex $1.70`);
        const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
        assert.equal(ring, 'solid');
        await page.evaluate(() => document.activeElement.blur());
    });

    test('a strip day opens the dashboard on that day\'s detail', async () => {
        const k = world.cal.dayKey;
        const [dashboard] = await Promise.all([
            page.context().waitForEvent('page'),
            page.locator(`.bar-col[data-date="${k(2)}"]`).click(),
        ]);
        const detail = dashboard.locator('.day-detail');
        await detail.waitFor();
        // The detail opens at once and fills in when the new page has read the snapshot.
        await detail.locator('[data-figure="day-total"]', { hasText: '$2.00' }).waitFor();
        assert.equal(
            await dashboard.evaluate(() => document.activeElement?.classList.contains('day-detail')),
            true,
            'the detail has focus',
        );
        await dashboard.close();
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

    test('Escape closes the popover: its tab, in a browser', async () => {
        // Browsers let a page close only a tab a script opened.
        const opener = await world.open('popover');
        const [own] = await Promise.all([
            opener.context().waitForEvent('page'),
            opener.evaluate((url) => window.open(url, 'zelk-popover'), world.zelk.urls.popover),
        ]);
        await own.locator('.status-text', { hasText: 'Updated just now' }).waitFor();
        const closed = new Promise((resolve) => own.once('close', resolve));
        // The tab may close between the key's press and its release.
        await own.keyboard.press('Escape').catch((error) => {
            if (!own.isClosed()) throw error;
        });
        await Promise.race([
            closed,
            new Promise((_, reject) => setTimeout(() => reject(new Error('the tab stayed open')), 10_000)),
        ]);
        assert.equal(own.isClosed(), true);
        assert.equal(opener.isClosed(), false, 'only the tab that was hidden');
    });

    test('no script errors on the page', () => {
        assert.deepEqual(world.pageErrors, []);
    });
});
