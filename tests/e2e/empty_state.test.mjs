// The views before their first snapshot, and with a home that holds no logs at all.
// The first state is made deterministic by holding the page's two ways to a snapshot (the
// cached read and the event stream) until it has been checked, then letting them through.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { expectations } from './fixture.mjs';
import { axeViolations, missingPrerequisite, saveScreenshot, setUpWorld } from './harness.mjs';

const skip = missingPrerequisite();

// Routes that hold the snapshot read and the event stream until `release` is called.
function snapshotGate() {
    let release;
    const open = new Promise((resolve) => (release = resolve));
    const prepare = async (context) => {
        await context.route('**/events?**', async (route) => {
            await open;
            await route.continue();
        });
        await context.route('**/bridge?**', async (route) => {
            const body = route.request().postData() ?? '';
            if (body.includes('"store_get"') && body.includes('"key":"data"')) await open;
            await route.continue();
        });
    };
    return { prepare, release };
}

async function popoverFigures(page) {
    return page.evaluate(() => ({
        today: document.querySelector('[data-figure="today"]').textContent,
        month: document.querySelector('[data-figure="month"]').textContent,
        status: document.querySelector('.status-text').textContent,
        tools: [...document.querySelectorAll('.tool-row')].map((row) =>
            [...row.children].slice(1).map((c) => c.textContent.trim()).filter(Boolean),
        ),
        columns: [...document.querySelectorAll('.bar-col')].map((c) => [c.title, c.children.length]),
        labels: [...document.querySelectorAll('.bar-labels span')].map((s) => s.textContent),
    }));
}

const tableBody = (page, section) =>
    page.locator(`.${section} tbody tr`).evaluateAll((rows) => rows.map((r) => r.textContent.trim()));

describe('before the first snapshot', { skip: skip ?? false }, () => {
    let world;
    let want;

    before(async () => {
        world = await setUpWorld();
        want = expectations(world.cal);
    });

    after(async () => {
        await world?.tearDown();
    });

    test('the popover shows zeros and "Scanning…", then the first snapshot', async () => {
        const gate = snapshotGate();
        const page = await world.open('popover', { prepare: gate.prepare });
        await page.locator('.status-text', { hasText: 'Scanning…' }).waitFor();
        const k = world.cal.dayKey;
        assert.deepEqual(await popoverFigures(page), {
            today: '$0.00',
            month: '$0.00',
            status: 'Scanning…',
            tools: [
                ['Claude Code', '0 tok', '$0.00'],
                ['Codex', '0 tok', '$0.00'],
                ['Cursor', 'Connect →'],
            ],
            columns: Array.from({ length: 14 }, (_, i) => [`${k(13 - i)}: $0.00`, 0]),
            labels: [k(13).slice(5), k(0).slice(5)],
        });
        // zelk has published by now; letting the page through shows it.
        await world.zelk.waitForLine((l) => l === `title ${want.today}`, 'the first title');
        gate.release();
        await page.locator('[data-figure="today"]', { hasText: want.today }).waitFor();
        assert.match(await page.locator('.status-text').textContent(), /^Updated (just now|\d+ min ago)$/);
        assert.equal(await page.locator('[data-figure="month"]').textContent(), want.month);
    });

    test('the dashboard shows one quiet slot and empty tables, then the first snapshot', async () => {
        const gate = snapshotGate();
        const page = await world.open('dashboard', { prepare: gate.prepare });
        await page.locator('.range-summary', { hasText: 'Last 30 days · $0.00' }).waitFor();
        await page.locator('.gap-pill').waitFor();
        assert.deepEqual(await page.locator('.gap-pill').evaluateAll((gs) => gs.map((g) => g.dataset.label)), ['30 quiet days']);
        assert.equal(await page.locator('.chart-bars rect').count(), 0);
        assert.deepEqual(await tableBody(page, 'by-model'), []);
        assert.deepEqual(await tableBody(page, 'by-project'), []);
        for (const section of ['by-model', 'by-project']) {
            assert.equal(await page.locator(`.${section} tfoot`).textContent(), 'Total$0.00');
        }
        assert.equal(await page.locator('.cursor-status').textContent(), 'Not connected yet.');
        await page.locator('.dash-header .seg[data-range="90"]').click();
        await page.locator('.gap-pill[data-label="90 quiet days"]').waitFor();
        assert.equal(await page.locator('.range-summary').textContent(), 'Last 90 days · $0.00');

        gate.release();
        await page.locator('.range-summary', { hasText: `Last 90 days · ${want.range90}` }).waitFor();
        assert.equal(await page.locator('.by-model tfoot').textContent(), `Total${want.range90}`);
    });

    test('no script errors on the pages', () => {
        assert.deepEqual(world.pageErrors, []);
    });
});

describe('a home without logs', { skip: skip ?? false }, () => {
    let world;

    before(async () => {
        world = await setUpWorld({ empty: true });
    });

    after(async () => {
        await world?.tearDown();
    });

    test('publishes zero figures, "$0.00" as the title', async () => {
        await world.zelk.waitForLine((l) => l.startsWith('title '), 'a title');
        assert.deepEqual(world.zelk.titles(), ['$0.00']);
        const page = await world.open('popover');
        await page.locator('.status-text', { hasText: 'Updated' }).waitFor();
        const figures = await popoverFigures(page);
        assert.equal(figures.today, '$0.00');
        assert.equal(figures.month, '$0.00');
        // No log folder found and no usage: of the tools, only Cursor, which offers to connect.
        assert.deepEqual(figures.tools, [['Cursor', 'Connect →']]);
        assert.equal(figures.columns.length, 14);
        assert.ok(figures.columns.every(([, segments]) => segments === 0));
        // Both views say where Zelk looked.
        const said =
            'No usage foundZelk looked for Claude Code logs in ~/.config/claude/projects and ~/.claude/projects, ' +
            'Codex logs in ~/.codex/sessions and ~/.codex/archived_sessions, ' +
            'Gemini CLI logs in ~/.gemini/tmp, ~/.qwen/tmp and ~/.qwen/projects, ' +
            // The harness moves the data folder (XDG_DATA_HOME), and OpenCode's and Kilo's with it.
            `OpenCode logs in ${world.dataDir}/opencode/storage, Kilo logs in ${world.dataDir}/kilo/storage, ` +
            'and Cline logs in ~/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks, ' +
            '~/.config/Code - Insiders/User/globalStorage/saoudrizwan.claude-dev/tasks, ' +
            '~/.config/VSCodium/User/globalStorage/saoudrizwan.claude-dev/tasks, ' +
            '~/.config/Cursor/User/globalStorage/saoudrizwan.claude-dev/tasks, ' +
            '~/.config/Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks, ~/.cline/data/tasks and ~/.cline/data/sessions.';
        await page.locator('.empty-note', { hasText: '~/.codex/sessions' }).waitFor();
        assert.equal(await page.locator('.empty-note').textContent(), said);
        const dash = await world.open('dashboard');
        await dash.locator('.gap-pill[data-label="30 quiet days"]').waitFor();
        assert.equal(await dash.locator('.range-summary').textContent(), 'Last 30 days · $0.00');
        await dash.locator('.empty-note', { hasText: '~/.codex/sessions' }).waitFor();
        assert.equal(await dash.locator('.empty-note').textContent(), said);
        for (const section of ['by-model', 'by-project']) {
            assert.deepEqual(await tableBody(dash, section), ['No usage in this range']);
            assert.equal(await dash.locator(`.${section} tfoot`).textContent(), 'Total$0.00');
        }
    });

    test('screenshots of the empty home in both palettes, no WCAG violation', async () => {
        for (const scheme of ['light', 'dark']) {
            const page = await world.open('popover', { colorScheme: scheme });
            await page.locator('.empty-note').waitFor();
            await saveScreenshot(page, `popover-empty-${scheme}`, { omitBackground: true });
            assert.deepEqual(await axeViolations(page), [], `popover, ${scheme}`);
            const dash = await world.open('dashboard', { colorScheme: scheme });
            await dash.locator('.empty-note').waitFor();
            await saveScreenshot(dash, `dashboard-empty-${scheme}`);
            assert.deepEqual(await axeViolations(dash), [], `dashboard, ${scheme}`);
            await page.context().close();
            await dash.context().close();
        }
        assert.deepEqual(world.pageErrors, []);
    });

    // With no page connected; a connected page may hold the loopback server for seconds.
    test('quits in order on SIGTERM', async () => {
        await world.browser.close();
        const { code, signal } = await world.zelk.stop();
        assert.deepEqual({ code, signal }, { code: 0, signal: null });
    });
});
